#pragma once
// What a MIDI device calls on the engine's beat clock: the clock messages it receives, and the clock
// output it offers.
//
// Threads: onMidiClockEvent and onMidiClockTick on the MIDI input thread; setClockOutput on the
// thread that opens or closes the device (never the audio thread).

class MidiBeatClockSender;

class MidiBeatClockHandler {
public:
  /// The kinds of onMidiClockEvent: the MIDI messages start, stop and continue, and reset (the
  /// device stops using this handler).
  enum ClockEvent { kStart = 0, kStop = 1, kContinue = 2, kReset = 3 };

  virtual ~MidiBeatClockHandler() = default;
  /// One of ClockEvent; other kinds are ignored.
  virtual void onMidiClockEvent(int kind) = 0;
  /// One incoming timing clock (24 per quarter note) received at timeSeconds; the second value is
  /// not used.
  virtual void onMidiClockTick(double timeSeconds, double unused) = 0;
  /// Where the outgoing clock goes, null for nowhere. After a call with null returns, the previous
  /// output is never called again, so its device may be deleted.
  virtual void setClockOutput(MidiBeatClockSender* output) = 0;
};
