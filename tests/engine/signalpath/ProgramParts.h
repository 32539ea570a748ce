#pragma once
// The program's own deck sources (a real DeckSource with its track loader and scratch deck per load)
// without the program's equaliser and rack, so that a path renders its track sample for sample, for
// the rigs of SignalPathRig.h, with the analysis-file manager the program keeps beside them. Each source tells a
// graveyard when it ended and whether that was on the thread the graveyard forbids: the path gets a counted copy whose
// last release ends the real source on the releasing thread, exactly where the path's own last copy would have ended
// it.

#include <memory>
#include <thread>

#include "common/analysis/PeakFileManager.h"
#include "engine/device/VelkSignalPathParts.h"
#include "fakes/FakeTimeStretchableAudioSource.h"

class ObservedProgramParts : public VelkSignalPathParts {
public:
  explicit ObservedProgramParts(FakeSourceGraveyard& graveyard) : _graveyard(graveyard) {
    PeakFileManager::createInstance();
  }
  ~ObservedProgramParts() override { PeakFileManager::destroyInstance(); }

  std::shared_ptr<TimeStretchableAudioSource> createDeckSource(double sampleRate, int deck, bool timeStretch,
                                                               EngineListener* listener, Device* device) override {
    std::shared_ptr<TimeStretchableAudioSource> real =
        VelkSignalPathParts::createDeckSource(sampleRate, deck, timeStretch, listener, device);
    TimeStretchableAudioSource* source = real.get();
    FakeSourceGraveyard* graveyard = &_graveyard;
    return std::shared_ptr<TimeStretchableAudioSource>(source, [real, graveyard](TimeStretchableAudioSource*) mutable {
      real.reset();
      graveyard->destroyed.fetch_add(1);
      if (std::this_thread::get_id() == graveyard->forbiddenThread.load())
        graveyard->destroyedOnForbiddenThread.fetch_add(1);
    });
  }

  std::unique_ptr<Equalizer> createEqualizer() override { return nullptr; }
  std::unique_ptr<EffectsRack> createEffectsRack(int, EngineListener*, Device*, LocationControl*) override {
    return nullptr;
  }

private:
  FakeSourceGraveyard& _graveyard;
};
