#pragma once
// What the host's audio callback drives: one object that receives the sound card's blocks and the
// format they come in.

/// A consumer of the sound card's audio blocks: the host's audio callback (AudioDevice) forwards
/// every block to the current one and tells it the format before the device starts.
///
/// Threads: process runs on the audio thread; setAudioFormat on the thread that starts the device
/// or attaches the object (the JUCE message thread in this program); requestClose on whichever
/// thread ends the audio (the engine thread, or the main thread on a termination signal).
class iDSP {
public:
  virtual ~iDSP() = default;
  /// The audio device is about to deliver blocks of at most blockSize frames at this rate.
  virtual void setAudioFormat(double sampleRate, int blockSize) = 0;
  /// The audio device has stopped.
  virtual void audioStopped() = 0;
  /// Asks the object to shut down on its next idle tick; true when it will.
  virtual bool requestClose() = 0;
  /// One audio block; the channel arrays hold numInputs and numOutputs buffers of numFrames each.
  virtual void process(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                       int numFrames) = 0;
};
