#pragma once
// The MIDI ports as the controller layer meets them: lists of the input and output ports the
// system offers, an input opened with a callback, and an output that sends at once. Backed by the
// ALSA sequencer (through JUCE), by JACK MIDI, or in tests by an in-process fake. Messages are
// juce::MidiMessage with the time stamp in seconds.

#include <juce_audio_basics/juce_audio_basics.h>

#include <QString>
#include <QStringList>
#include <memory>

namespace Velk {

class MidiInputPort;

/// Receives the messages of an open input.
class MidiInputCallback {
public:
  virtual ~MidiInputCallback() = default;
  /// One complete message (partial system-exclusive messages are dropped), on an input thread of
  /// the port layer, never on a real-time thread. It must not open, close or rescan ports of the
  /// layer (sending is fine), nor wait for a thread that may be closing one of them.
  virtual void handleIncomingMidiMessage(MidiInputPort& source, const juce::MidiMessage& message) = 0;
};

/// An open input. Messages reach the callback between start and stop; destroying the port stops
/// it, and no call of the callback runs any more once the destructor has returned.
class MidiInputPort {
public:
  virtual ~MidiInputPort() = default;
  virtual QString name() const = 0;
  virtual void start() = 0;
  virtual void stop() = 0;
};

/// An open output.
class MidiOutputPort {
public:
  virtual ~MidiOutputPort() = default;
  virtual QString name() const = 0;
  /// Sends without blocking, from any thread but the audio thread; a message the port cannot take
  /// is dropped and counted, and reported later with a warning.
  virtual void sendMessageNow(const juce::MidiMessage& message) = 0;
};

/// The ports of one backend, or of several in a row.
class MidiPortSystem {
public:
  virtual ~MidiPortSystem() = default;
  /// The input ports' names, as of the last rescan; an index is a position in this list.
  virtual QStringList inputNames() const = 0;
  /// The output ports' names, as of the last rescan.
  virtual QStringList outputNames() const = 0;
  /// Looks for ports again; open ports stay open.
  virtual void rescan() = 0;
  /// Opens input `index` of inputNames (stopped), or null when it cannot be opened. The callback
  /// must outlive the port.
  virtual std::unique_ptr<MidiInputPort> openInput(int index, MidiInputCallback& callback) = 0;
  /// Opens output `index` of outputNames, or null when it cannot be opened.
  virtual std::unique_ptr<MidiOutputPort> openOutput(int index) = 0;
};

}  // namespace Velk
