#pragma once
// The reverb model: eight parallel feedback combs with one-pole damping and four series all-passes
// per channel, the right channel's delays 23 samples longer than the left's, fed the sum of both
// inputs. It writes only the reverberated signal (no dry part). Delay lengths scale with the rate;
// setters change the internal values only when asked to apply (update). Freeze keeps the combs
// circulating with feedback 1 and no input.
//
// Threads: one at a time (its unit's block on the audio thread). The buffers are allocated once, in
// the constructor.

#include <array>
#include <memory>

class revmodel {
public:
  static constexpr int kCombs = 8;
  static constexpr int kAllPasses = 4;

  explicit revmodel(double sampleRate);

  void setRoomSize(float value, bool apply);
  void setDamping(float value, bool apply);
  void setWidth(float value, bool apply);
  /// 0.5 or more freezes the tail.
  void setMode(float value, bool apply);
  /// Derives the comb and output values from the settings.
  void update();
  /// Silences the buffers, unless frozen.
  void clear();
  /// Reverberates count frames; the outputs may not alias the inputs.
  void process(const float* inL, const float* inR, float* outL, float* outR, int count);

  /// The length of the first left comb, in samples.
  int firstCombLength() const { return _combsL[0].length; }

private:
  struct Comb {
    float feedback = 0.0f;
    float store = 0.0f;
    float damp1 = 0.0f;
    float damp2 = 1.0f;
    std::unique_ptr<float[]> buffer;
    int length = 0;
    int index = 0;
    inline float process(float input);
  };
  struct AllPass {
    float feedback = 0.5f;
    std::unique_ptr<float[]> buffer;
    int length = 0;
    int index = 0;
    inline float process(float input);
  };

  float _gain = 0.015f;
  float _roomSize = 0.84f;
  float _roomSizeInUse = 0.84f;
  float _damping = 0.2f;
  float _dampingInUse = 0.2f;
  float _wet = 1.0f;
  float _wet1 = 1.0f;
  float _wet2 = 0.0f;
  float _dry = 0.0f;
  float _width = 1.0f;
  float _mode = 0.0f;
  std::array<Comb, kCombs> _combsL, _combsR;
  std::array<AllPass, kAllPasses> _allPassesL, _allPassesR;
};
