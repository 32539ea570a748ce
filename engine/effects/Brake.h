#pragma once
// The "Brake" effect: a tape-stop. While its button is held the deck's sound slows down to a
// standstill within the brake time the knob sets (0.05 s to 10 s) and then fades out; releasing the
// button crossfades back to the live sound within a millisecond. It keeps the last ten seconds of its
// input in rings of its own and plays them back at the falling speed.
//
// Threads: as Effect. A press or release reaches the audio thread as the base's changed-button
// index, which the next block's applyParameters takes: the latest one wins. New rings (every
// setSampleRate, also at the same rate) are built and zeroed on the engine thread, published and
// taken by the next block, which also starts writing and reading them from their start; the old
// rings are freed on the engine thread once no block uses them.

#include <vector>

#include "common/state/Property.h"
#include "engine/effects/Effect.h"

/// The brake's recording rings, ten seconds each.
struct BrakeRings {
  std::vector<double> left, right;
};

class Brake : public PublishedUnitsEffect<BrakeRings>, public Property::Observer {
public:
  Brake(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener);
  ~Brake() override;

  /// Always empties the rings, also at the same rate.
  void setSampleRate(double rate) override;
  void stateChanged(Property* property) override;

protected:
  std::shared_ptr<BrakeRings> makeUnits() override;
  /// The rings stay when the effect is switched on.
  void reset() override {}
  bool takePublishedUnits() override;
  void applyParameters() override;
  void processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count) override;
  void updateValueText() override;

private:
  enum class _Mode { PassThrough, Braking, Releasing };
  void _play(double& left, double& right);

  ilx::RefPtr<Property> _gainConstant;

  // Audio thread only.
  _Mode _mode = _Mode::PassThrough;
  double _brakeTime = 1.0;  // seconds
  double _speed = 1.0;
  double _stopGain = 1.0;
  double _speedStep = 0.0;
  double _stopFadeStep = 0.0;
  double _crossfade = 0.0;
  double _crossfadeStep = 0.0;
  int _write = 0;
  double _read = 0.0;
  int _length = 0;  // frames of the block's rings; 0 while the rate is not valid
};
