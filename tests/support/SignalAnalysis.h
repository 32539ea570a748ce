#pragma once
// Measures of recorded audio for the tests that listen to the program: level, the level of one
// frequency band, silent gaps, and the tempo and phase of a beat found from its low onsets.
// Levels are in dB relative to full scale (a constant 1.0 is 0 dB, a full-scale sine −3 dB).

#include <utility>
#include <vector>

namespace TestSupport {

/// Level of a silent range: lower than any measure of real audio, and finite.
constexpr double kSilenceDb = -200.0;

/// RMS of samples [from, to) of x (to is clamped to x's size); 0 for an empty range.
double rms(const std::vector<float>& x, long from, long to);
/// A linear level in dB (kSilenceDb for 0).
double toDb(double level);
/// RMS of samples [from, to) in dB.
double rmsDb(const std::vector<float>& x, long from, long to);

/// Amplitude in dB of the sine at hz in samples [from, to) (Goertzel): a sine of amplitude a at
/// hz reads 20·log10(a), whatever else plays at frequencies well away from it.
double bandLevelDb(const std::vector<float>& x, long from, long to, double hz, double rate);
/// bandLevelDb over consecutive windows of windowSeconds from `from` (only whole windows).
std::vector<double> bandLevelsDb(const std::vector<float>& x, long from, long to, double hz, double rate,
                                 double windowSeconds = 0.5);
/// The level of the sine at hz in consecutive windows of windowSeconds, each the mean power of its
/// bandLevelDb in blocks of blockSeconds. A jump of the waveform (a cycle lost on the way to the
/// recording) costs only the block it falls in, where one window over all of it would cancel its
/// two parts against each other and read a level the sine never dropped to.
std::vector<double> bandPowerLevelsDb(const std::vector<float>& x, long from, long to, double hz, double rate,
                                      double windowSeconds = 0.5, double blockSeconds = 0.05);

/// The longest run, in ms, of consecutive samples in [from, to) whose magnitude is below levelDb.
/// Runs that touch one of the excused ranges [first, second) of x are left out.
double longestStretchBelowMs(const std::vector<float>& x, long from, long to, double levelDb, double rate,
                             const std::vector<std::pair<long, long>>& excused = {});

/// x through a 4th-order Butterworth low-pass (two 2nd-order sections) at cutoffHz.
std::vector<float> lowPass(const std::vector<float>& x, double cutoffHz, double rate);
/// x through a 4th-order Butterworth high-pass (two 2nd-order sections) at cutoffHz.
std::vector<float> highPass(const std::vector<float>& x, double cutoffHz, double rate);

/// The times (seconds from sample 0 of x) at which the envelope of x (its magnitude followed with
/// a 10 ms release) rises through `fraction` of its largest value, at most one per minGapSeconds.
std::vector<double> onsets(const std::vector<float>& x, double rate, double fraction = 0.5, double minGapSeconds = 0.1);

/// A steady beat fitted to onset times by least squares: onset k at phase + k·60/bpm, with k
/// counted from the first onset over the median interval (a missed beat leaves a gap in k).
struct BeatFit {
  bool valid = false;    // at least 16 onsets
  int onsets = 0;        // how many were fitted
  double bpm = 0.0;      // 60 / the fitted interval
  double phase = 0.0;    // the fitted time of the first onset, seconds
  double worstMs = 0.0;  // the largest distance of an onset from the line, ms
};
///
/// `breaks` are times (s) where the audio may have lost a cycle, e.g. a reported xrun: what follows
/// may be late by a cycle, so the line gets a free offset after each break and keeps one slope.
/// Onsets within 0.1 s of a break are left out (a report comes a few cycles after the loss).
BeatFit fitBeat(const std::vector<double>& onsetTimes, const std::vector<double>& breaks = {});

/// The low-pass (150 Hz), onset and fit steps in one, for the kicks of a recorded beat.
BeatFit beatOf(const std::vector<float>& x, double rate, const std::vector<double>& breaks = {});

}  // namespace TestSupport
