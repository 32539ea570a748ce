#pragma once
// An effect that runs one VST plug-in in its own plug-in host process. These are the operations the
// mixer-channel forwarders reach through the VST place of a deck's effects rack.
//
// Threads: called on the engine thread.

#include "engine/effects/Effect.h"

#include <QList>
#include <QString>

class VstEffect : public Effect {
public:
  /// A VST effect sends no texts of its own to the GUI (place -1).
  VstEffect(int deckIndex, double sampleRate, EngineListener* listener) : Effect(deckIndex, -1, sampleRate, listener) {}

  /// Puts the plug-in host into learn mode 1 (learn a button); only while the host runs.
  virtual void learnButton() = 0;
  /// Puts the plug-in host into learn mode 2 (learn a knob); only while the host runs.
  virtual void learnKnob() = 0;
  /// Ends learning (learn mode 0); only while the host runs.
  virtual void stopLearning() = 0;
  /// Asks the plug-in host to quit and waits in a local event loop until its process has ended.
  virtual void shutdownHost() = 0;
  /// The number of parameters of the plug-in.
  virtual int parameterCount() = 0;
  /// The current value of one parameter of the plug-in.
  virtual double parameterValue(int index) = 0;
  /// The name of one parameter of the plug-in; empty for an index out of range.
  virtual QString parameterName(int index) = 0;
  /// Asks for the plug-in's window (shown only while also allowed).
  virtual void setVisible(bool visible) = 0;
  virtual void setWindowAllowed(bool allowed) = 0;
  virtual bool isWindowActive() = 0;
  /// The parameters whose changes the plug-in host reports; the first four count.
  virtual void setTrackedParameters(const QList<int>& indexes) = 0;
};
