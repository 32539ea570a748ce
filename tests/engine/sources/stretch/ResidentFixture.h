#pragma once
// A test suite over one loaded, resident track of the long fixture's signal (a 440 Hz sine left,
// the frame ramp right), loaded once for all the suite's tests.

#include <gtest/gtest.h>

#include "engine/sources/LoadedTrack.h"

template <int32_t Frames>
class ResidentFixture : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    track = loadResidentFixture(Frames);
    ASSERT_TRUE(track);
  }
  static void TearDownTestSuite() {
    delete track;
    track = nullptr;
  }
  static LoadedTrack* track;
};
template <int32_t Frames>
LoadedTrack* ResidentFixture<Frames>::track = nullptr;
