#pragma once
// The "Reverb" effect: a stereo reverb whose knob sets the reverb time (the room size) and whose
// button freezes the tail. Its output gain starts at 1.3; "/Constants/AdditionalGainReverb" replaces
// it from the constant's next change on.
//
// Threads: as Effect. The constant's handler runs on the engine thread and only stores the gain.

#include "common/state/Property.h"
#include "engine/effects/Effect.h"
#include "engine/effects/dsp/DXEReverb.h"

class Reverb : public StereoEffect<DXEReverb>, public Property::Observer {
public:
  Reverb(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener);
  ~Reverb() override;

  void stateChanged(Property* property) override;

protected:
  void applyParameters() override;
  void processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count) override;
  void updateValueText() override;

private:
  ilx::RefPtr<Property> _gainConstant;
};
