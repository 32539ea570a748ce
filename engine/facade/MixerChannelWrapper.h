#pragma once
// The facade's forwarder for one mixer channel (channel i is deck i): gain, equaliser and kills,
// fader, cue send and the deck's effects rack, including the plug-in effect in the rack's VST place.
// The gain and the equaliser bands arrive as control values 0 to 1 and leave as dB.
//
// Threads: see EngineWrapper. The VST operations run on the engine thread (shutdownVstHost waits for
// the plug-in host process to end).

#include <QList>
#include <QString>
#include <memory>

#include "engine/facade/DeviceForwarder.h"

class SignalPathInterface;
class VstEffect;

class MixerChannelWrapper : public DeviceForwarder {
public:
  explicit MixerChannelWrapper(int channel) : _channel(channel) {}

  int channelIndex() const { return _channel; }

  /// Control value 0 to 1 as a gain in dB: 0 is -12 dB, 0.5 is 0 dB, 1 is +12 dB.
  static double gainDb(double value);
  /// Control value 0 to 1 as an equaliser band in dB: 0 is -26 dB, 0.5 is 0 dB, 1 is +6 dB.
  static double bandDb(double value);

  // ---- channel strip -------------------------------------------------------------------------------
  /// Channel gain from a control value 0 to 1.
  void setEqGain(double value);
  void setVolume(double volume);
  /// Clock mode (line input) of the deck.
  void setLine(bool on);
  void setPfl(bool on);
  void setGainKill(bool on);
  /// Equaliser bands from control values 0 to 1.
  void setEqLow(double value);
  void setEqMid(double value);
  void setEqHigh(double value);
  void setEqLowKill(bool on);
  void setEqMidKill(bool on);
  void setEqHighKill(bool on);

  // ---- effects rack --------------------------------------------------------------------------------
  /// type is UTF-8.
  void setEffect(int place, const char* type);
  void setEffectKnob(int place, int knob, double value);
  void setEffectButton(int place, int button, int value);
  void setEffectTap(int place, double value);
  void setEffectLevel(int place, double value);
  void setEffectEnabled(int place, bool on);
  void setEffectSendMode(int place, bool send);
  void setEffectsChainMode(bool on);
  void setFxBypassed(bool on);

  // ---- plug-in effect in the VST place -------------------------------------------------------------
  /// 0 when the rack holds no VST effect.
  int vstParameterCount();
  QString effectParameterName(int index);
  /// 0 when the rack holds no VST effect.
  double vstParameterValue(int index);
  void isVstWindowActive(char* out);
  void setVstWindowAllowed(int allowed);
  void setVstVisible(bool visible);
  void setVstTrackedParameters(const QList<int>& indexes);
  void learnVstButton();
  void learnVstKnob();
  void stopVstLearning();
  /// Stops the plug-in host process and waits until it has ended.
  void shutdownVstHost();

private:
  template <class Call>
  void _forward(Call call) const {
    if (SignalPathInterface* path = lockSignalPath(_channel))
      call(*path);
  }
  /// The effect in the rack's VST place when it is a VstEffect, else null.
  std::shared_ptr<VstEffect> _vstEffect() const;

  const int _channel;
};
