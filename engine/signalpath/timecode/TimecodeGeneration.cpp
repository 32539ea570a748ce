/*
 * Holds one constant settings row per generation and derives the speed-1.0 carrier frequency from
 * a row. Rows are filled by position, so adding or moving a struct field means changing every row.
 * In each row the pilot bin is also one of the data carriers, and shorter carrier lists leave
 * zeros at the end, so loops must stop at carrierCount.
 */
#include "engine/signalpath/timecode/TimecodeGeneration.h"

namespace {

constexpr std::array<int, 11> kBins3 = {2, 5, 8, 11, 17, 20, 23, 26, 30, 33, 36};

// clang-format off
constexpr TimecodeGeneration kGenerations[TimecodeGeneration::kCount] = {
  // delay, stages, hop, smoothing, aligned, scale, corner, pilot, count, bins,
  // points, trellis, tail, bits, reverse, invert, deinterleave, parity, ratio, decimator, frame,
  // strict, loose, low, high, spread
  {256, 1, 16, 5, true, 1.0 / 8, 80, 17, 10, {17, 20, 23, 26, 29, 32, 35, 38, 41, 44},
   8, 3, 3, 17, false, false, true, false, -1, 1, 512, 0.2, 0.6, 0.25, 2.5, 2},
  {256, 1, 16, 5, true, 1.0 / 9, 80, 18, 10, {18, 21, 24, 27, 30, 33, 36, 39, 42, 45},
   8, 3, 3, 17, false, false, true, false, -1, 1, 512, 0.2, 0.6, 0.25, 2.5, 2},
  {256, 1, 16, 3, true, 1.0 / 12, 200, 16, 10, {2, 5, 8, 16, 19, 22, 25, 28, 31, 34},
   8, 3, 3, 17, false, false, true, false, -1, 1, 512, 0.2, 0.6, 0.25, 2.5, 2},
  {128, 0, 32, 3, false, 1.0 / 7, 400, 20, 11, kBins3,
   8, 4, 2, 18, false, false, true, true, -1, 1, 512, 0.35, 0.9, 0.25, 2.5, 2},
  {128, 0, 32, 3, false, 1.0 / 7, 400, 20, 11, kBins3,
   8, 4, 2, 18, true, false, true, true, -1, 1, 512, 0.35, 0.9, 0.25, 2.5, 2},
  {128, 0, 32, 5, false, 1.0 / 14, 200, 23, 8, {2, 5, 8, 11, 17, 20, 23, 26},
   16, 4, 2, 20, true, false, true, true, 1, 0, 256, 0.2, 0.6, 0.4, 2.0, 2},
  {128, 0, 32, 3, false, 1.0 / 7, 400, 20, 11, kBins3,
   8, 4, 2, 18, false, true, true, true, -1, 1, 512, 0.35, 0.9, 0.25, 2.5, 2},
  {128, 0, 32, 3, false, 2.0 / 15, 400, 21, 8, {27, 24, 21, 18, 12, 9, 6, 3},
   8, 5, 2, 18, true, false, false, true, 0, 1, 512, 0.35, 0.9, 0.25, 2.5, 3},
  {128, 0, 32, 3, false, 2.0 / 15, 400, 21, 8, {3, 6, 9, 12, 18, 21, 24, 27},
   8, 5, 2, 18, true, false, true, true, -1, 1, 512, 0.35, 0.9, 0.25, 2.5, 3},
};
// clang-format on

constexpr double kGenerationNominalRate = 44100.0;
// Has to equal the tracker's own 256-sample frame, because speedScale is speed per bin of that
// frame.
constexpr int kTrackerFrame = 256;

}  // namespace

const TimecodeGeneration& TimecodeGeneration::get(int generation) {
  return kGenerations[generation];
}

// 1/speedScale is the bin the carrier falls on at speed 1.0, and a bin is the decimated rate over
// 256. Generation 0: 44100 / (2 · 256 / 8) = 689.0625 Hz.
double TimecodeGeneration::speedCarrierHz() const {
  return kGenerationNominalRate / ((1 << trackerStages) * kTrackerFrame * speedScale);
}
