#pragma once
// Where a source that follows the master's bar phase must stand: the frame at the master's phase in
// the source's bar or in the bar before or after it, whichever is nearest, brought into the source
// by whole bars, and in beat mode moved to the nearest beat at the same phase within the beat. The
// synced decks and the looping samplers use the same arithmetic.
//
// Pure arithmetic; any thread (the audio thread's tempo sync uses it).

#include <cstdint>

namespace BarAlignment {

/// The sync modes: 0 bar, 1 beat (2, tempo only, aligns nothing).
constexpr int kBarMode = 0;

/// A periodic re-alignment leaves a phase error smaller than this (ms) alone. Two onsets closer than
/// about a millisecond are heard as one, and the error the periodic check measures is mostly the
/// rounding of positions to whole frames (a few frames, under 0.1 ms); each correction cross-fades
/// the sound between two positions of itself, which on a steady tone cancels part of it. A quarter
/// of a millisecond (11 frames at 44.1 kHz) is well inside what a listener could hear as out of
/// phase, and still catches a real drift long before it could be heard.
constexpr double kDeadBandMs = 0.25;

/// The frame to align a source at position to; false (no alignment) when the bar is shorter than
/// one frame, as before any beat information. beatLength in frames, barStart the start of the
/// bar holding position, phase the master's bar phase (0..1), length the source's length.
bool target(int32_t position, double beatLength, int32_t barStart, double phase, int mode, int32_t length,
            int32_t* result);

/// Whether the move from position to target is a phase error worth a periodic correction: at least
/// kDeadBandMs at the master's tempo (BPM), a beat being beatLength frames of the source. Without a
/// tempo or beat to measure it by, any move is.
bool beyondDeadBand(int32_t position, int32_t target, double beatLength, double tempo);

}  // namespace BarAlignment
