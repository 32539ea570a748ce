#pragma once
// The "Repeat" effect, a beat repeat: switching it on or pressing its button ("Capture") captures the
// deck's sound from the last sync boundary (a sixteenth of a bar by default) on and repeats it as a
// loop whose length the knob sets, from two bars down to 1/256 of a beat; switching it off fades back
// to the live sound within a millisecond. Loops follow the deck's tempo, with their pitch, once the
// capture has filled the longest loop; the master triplet mode turns the shorter lengths into
// triplets. A short recording ring holds the sound since the last sync boundary; the capture buffers
// hold up to 32 s. The effect is always processed (forced active), so the ring records while it is off.
//
// The large arrays live in a process-wide table, one entry per deck (0 to 3) and rack place (0 to 4):
// a later Repeat at the same deck and place reuses them. An entry is allocated and zeroed on the
// engine thread the first time a Repeat is used there, grows when a Repeat needs more, and is never
// freed; while another Repeat still holds an entry's arrays (it has been taken out of its place but a
// block may still run it), the new one gets arrays of its own, which then become the entry's. A
// Repeat outside the table's range always gets arrays of its own.
//
// Threads: as Effect. Captures (switch-on and button) and switch-off reach the audio thread as a
// request that its next block takes at the start; new arrays (setSampleRate) are published the same
// way and the old ones are freed on the engine thread once no block uses them. The constants come
// from the engine thread and take effect at the next block's parameters.

#include <QString>
#include <atomic>
#include <vector>

#include "common/state/Property.h"
#include "engine/effects/Effect.h"

/// The arrays of one Repeat: capture buffers and recording rings, left and right.
struct RepeatBuffers {
  double sampleRate = 0.0;
  std::vector<double> captureLeft, captureRight;
  std::vector<double> ringLeft, ringRight;
};

/// The loop size a knob value gives: the loop as a fraction of two bars, and its text.
struct RepeatLoopSize {
  double fraction = 1.0;
  int divisions = 1;  // h: two bars hold this many loops (without triplets)
  bool triplet = false;
  /// "2 bars", "1/2", "1/4T" ...
  QString text(double maximumSize) const;
};
RepeatLoopSize repeatLoopSize(double knob, bool triplet, double minimumSize, double maximumSize);

class Repeat : public PublishedUnitsEffect<RepeatBuffers>, public Property::Observer {
public:
  static constexpr int kTableDecks = 4;
  static constexpr int kTablePlaces = 5;

  Repeat(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener, int tripletMode);
  ~Repeat() override;

  /// Always renews the positions and takes arrays for the rate, also at the same rate.
  void setSampleRate(double rate) override;
  /// Captures (on) or fades out (off), on every call.
  void setEnabled(bool on) override;
  void setTripletMode(int mode) override;
  void setTempo(double bpm) override;
  void setBeatPhase(double barPhase) override;
  void stateChanged(Property* property) override;

protected:
  std::shared_ptr<RepeatBuffers> makeUnits() override;
  /// Switching on keeps the arrays: the capture needs the ring.
  void reset() override {}
  bool takePublishedUnits() override;
  void applyParameters() override;
  void processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count) override;
  /// The button: a new capture at the current tempo while on.
  void updateParameterNames() override;
  void updateValueText() override;

private:
  enum class _Mode { PassThrough, FadingIn, Looping, FadingOut };
  enum _Request : int { kNone = 0, kCaptureOnSwitch = 1, kCaptureOnButton = 2, kSwitchOff = 3 };
  void _capture(bool atCurrentTempo);
  void _updateLengths();
  void _loop(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count);
  /// Takes a constant's text as a size: a finite number in (0, limit], else keeps the old one.
  void _takeSize(Property* property, std::atomic<double>& size, double limit, const char* name);

  ilx::RefPtr<Property> _gainConstant, _maximumConstant, _minimumConstant, _syncConstant;

  // Written by the engine thread (the constants, setTripletMode), read by the audio thread in
  // applyParameters and by the engine thread for the value text, relaxed; markParametersChanged
  // announces each change.
  std::atomic<double> _maximumSize{2.0};
  std::atomic<double> _minimumSize{256.0};
  std::atomic<double> _loopStartSync{16.0};
  std::atomic<bool> _triplet;

  // Written by the engine thread (switch and button), exchanged by the audio thread at the start of
  // its block (acq_rel): the latest request wins.
  std::atomic<int> _request{kNone};

  // Audio thread only.
  _Mode _mode = _Mode::PassThrough;
  double _tempo = 100.0;
  double _capturedTempo = -1.0;
  double _rate = 1.0;
  int _capacity = 0;
  int _ringLength = 0;
  double _capturePosition = 0.0, _readPosition = 0.0, _loopPhase = 0.0;
  int _ringIndex = 0;
  double _loopLength = 1.0, _longestLoop = 1.0;
  double _fadeLength = 1.0;
  bool _crossfading = false;
  double _crossfadeTarget = 0.0, _crossfadeCounter = 0.0, _fadeCounter = 0.0;
  double _ringPhase = 0.0, _ringStep = 0.0;
  double _loopFraction = 1.0;
};
