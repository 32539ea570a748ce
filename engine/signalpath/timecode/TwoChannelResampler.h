#pragma once
// The face of a two-channel sample-rate converter driven by a step (input samples per output sample:
// below 1 raises the rate, above 1 lowers it). The state transfers let a converter's memory be copied
// into another; a converter without memory keeps the defaults.

class TwoChannelResampler {
public:
  virtual ~TwoChannelResampler() = default;

  /// Converts up to *inCount input pairs into at most *outCount output pairs; both counts come back as
  /// what was consumed and produced. Returns 0.
  virtual int process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int* inCount,
                      int* outCount, double step) = 0;
  /// Values of memory per channel.
  virtual int stateLength() const { return 0; }
  /// Copies a channel's memory out (room values available); returns the count or −1 when it does not fit.
  virtual int getLeftState(float* /*out*/, int /*room*/) const { return 0; }
  virtual int getRightState(float* /*out*/, int /*room*/) const { return 0; }
  /// Loads a channel's memory; returns the count used or −1 when count is too small.
  virtual int setLeftState(const float* /*in*/, int /*count*/) { return 0; }
  virtual int setRightState(const float* /*in*/, int /*count*/) { return 0; }
  /// Clears the signal memory and the phase.
  virtual void reset() {}
  /// Position of the next output between the two newest inputs.
  virtual int setPhase(double /*phase*/) { return 0; }
  virtual double getPhase() const { return 0.0; }
  /// Inputs needed for outputs output pairs at this step.
  virtual int inputFor(int /*outputs*/, double /*step*/) const { return 0; }
};
