#pragma once
// The effect in the VST place of a deck's rack: its audio and parameters live in a plug-in running
// in its own plug-in host process, driven by one Velk::VstHost. It starts the host when it is made,
// hands it every block, the tempo, transport and parameter changes, runs the state exchange on
// every engine tick and relays what the host reports to the engine listener.
//
// Threads. Engine thread: construction, destruction, the setters, idle and the relays (the host
// and the handler live there; the host's finished() reaches the handler through a queued
// connection, so the effect may be destroyed from that relay). Audio thread:
// the block, tempo and transport, inside the rack's block.

#include "engine/effects/VstEffect.h"

#include <QObject>

namespace Velk {
class VstHost;
}

class HostedVstEffect;

/// Carries the Qt slots for the host's reports, since the effect itself is no QObject.
class VstEffectHandler : public QObject {
  Q_OBJECT

public:
  explicit VstEffectHandler(HostedVstEffect* effect) : _effect(effect) {}

private slots:
  void _vstHostStarted();
  void _vstHostFinished();
  void _vstHostError();
  void _vstHostStateChanged();
  void _vstHostVisibilityChanged();
  void _vstHostWindowActiveStateChanged();
  void _vstHostLearned();
  void _vstHostTracked(int index, double value);
  void _vstHostKeyTriggered();
  void _vstHostCapsLockTriggered();

private:
  friend class HostedVstEffect;  // connects the slots
  HostedVstEffect* const _effect;
};

class HostedVstEffect : public VstEffect {
public:
  /// applicationFolder holds the plug-in host program, presetFolder the decks' session presets.
  HostedVstEffect(double sampleRate, const QString& pluginPath, const QString& applicationFolder,
                  const QString& presetFolder, int deck, EngineListener* listener);
  /// A running host is asked to quit and deletes itself once its process ended (at most 2 s).
  ~HostedVstEffect() override;

  // ---- Effect (engine thread) ------------------------------------------------------------------------
  void setSampleRate(double rate) override;
  void setEnabled(bool on) override;
  void setBypassed(bool bypassed) override;
  void setKnob(int index, double value) override;
  void setButton(int index, bool state) override;

  // ---- Effect (audio thread) -------------------------------------------------------------------------
  void setTempo(double bpm) override;
  void setTransport(double position, double beatPosition, double barStartBeat, bool playing) override;

  // ---- VstEffect (engine thread) ---------------------------------------------------------------------
  void learnButton() override;
  void learnKnob() override;
  void stopLearning() override;
  void shutdownHost() override;
  int parameterCount() override;
  double parameterValue(int index) override;
  QString parameterName(int index) override;
  void setVisible(bool visible) override;
  void setWindowAllowed(bool allowed) override;
  bool isWindowActive() override;
  void setTrackedParameters(const QList<int>& indexes) override;

  /// The host, for tests that watch its state.
  Velk::VstHost* host() const { return _host; }

protected:
  void reset() override {}
  void updateValueText() override {}
  void applyParameters() override {}
  void processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count) override;
  /// The state exchange, a keep-alive wake while no block runs, and the end of a run whose exchange
  /// failed.
  void idle() override;

private:
  friend class VstEffectHandler;

  const int _deck;
  Velk::VstHost* _host;  // engine thread; deleted (or left to delete itself) by the destructor
  VstEffectHandler _handler;
};
