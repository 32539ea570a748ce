#pragma once
// The clock output of a MIDI device: the one-byte real-time messages of MIDI beat clock, each sent
// through the device's MIDI output path. The device chosen for clock output hands this face to the
// sequencer (MidiBeatClockHandler::setClockOutput) and takes it back before it goes away.
//
// Threads: the sequencer's clock sender thread calls it, one message at a time.

class MidiBeatClockSender {
public:
  virtual ~MidiBeatClockSender() = default;
  /// MIDI timing clock (0xF8), 24 per quarter note.
  virtual void sendClock() = 0;
  /// MIDI start (0xFA).
  virtual void sendStart() = 0;
  /// MIDI stop (0xFC).
  virtual void sendStop() = 0;
};
