#pragma once
// Where a looping sampler must stand to follow the master's bar phase: the frame at the master's
// phase in the sample's bar (or one bar later when that is nearer), brought into the sample by
// whole bars, and in beat mode moved to the nearest beat at the same phase within the beat.
//
// Pure arithmetic; any thread (the audio thread's tempo sync uses it).

#include <cstdint>

namespace BarAlignment {

/// The sync modes: 0 bar, 1 beat (2, tempo only, aligns nothing).
constexpr int kBarMode = 0;

/// The frame to align a sample at position to; false (no alignment) when the bar is shorter than
/// one frame, as before any beat information. beatLength in frames, barStart the start of the
/// bar holding position, phase the master's bar phase (0..1), length the sample's length.
bool target(int32_t position, double beatLength, int32_t barStart, double phase, int mode, int32_t length,
            int32_t* result);

}  // namespace BarAlignment
