#pragma once
// First-order shelving filter: passes the band above its corner unchanged and scales the band below by
// the low gain (with invert, the other way round). A low gain of 0.0001 makes it a first-order
// high-pass. Holds one allpass state.

class ShelvingFilter {
public:
  explicit ShelvingFilter(bool invert);

  /// Filters count samples; out may equal in.
  void process(const float* in, float* out, int count);
  /// Sets the corner frequency for a sample rate.
  void setCorner(double frequencyHz, double sampleRate);
  void setLowGain(float gain) { _lowGain = gain; }
  float getLowGain() const { return _lowGain; }
  /// The allpass state; 0 clears the filter.
  void setState(float state) { _state = state; }
  float getState() const { return _state; }
  float getCoefficient() const { return _coefficient; }
  /// Takes a coefficient computed by another instance.
  void setCoefficient(float coefficient) { _coefficient = coefficient; }

private:
  float _coefficient;
  float _lowGain = 1.0f;
  float _state = 0.0f;
  bool _invert;
};
