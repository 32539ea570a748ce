#pragma once
// How a MIDI device's worker thread reaches its device: it takes the buffer that filled since the
// last pass and hands each message back for matching. A pass is one unit that the device may run
// on another thread (its engine thread); by default it runs at once on the worker.

#include <juce_audio_basics/juce_audio_basics.h>

class MIDIInputBuffer;

/// One pass of the worker: takeFilledBuffer, processBufferedMessage for each message, then
/// bufferDrained.
class MIDIWorkerPass {
public:
  /// Runs the pass on the calling thread and tells the waiting worker that it has ended.
  virtual void run() = 0;

protected:
  ~MIDIWorkerPass() = default;
};

class MIDIWorkerThreadListener {
public:
  virtual ~MIDIWorkerThreadListener() = default;
  /// Hands over the buffer that holds the messages received so far and starts a fresh one.
  virtual MIDIInputBuffer* takeFilledBuffer() = 0;
  /// Handles one message.
  virtual void processBufferedMessage(const juce::MidiMessage& message) = 0;
  /// The pass has handed on every message of the buffer; what the listener kept beside the buffer
  /// (and that came after it) may follow.
  virtual void bufferDrained() {}
  /// Runs a pass, here or on another thread; the worker waits until it has run or a stop is
  /// requested, so a pass handed elsewhere must run (or be dropped) before the worker is destroyed.
  virtual void runPass(MIDIWorkerPass& pass) { pass.run(); }
  /// Runs on the worker before each wait, outside its lock: the work besides messages that waits
  /// for the worker. Returns how long after this call began the worker calls again at the latest
  /// (ms), or 0 for no limit beyond the worker's own.
  virtual int serviceBetweenPasses() { return 0; }
};
