#include "engine/effects/Strobe.h"

#include <cmath>

#include "engine/core/DenormalCheck.h"
#include "engine/core/EngineListener.h"

namespace {

constexpr const char* kStrobeGainPath = "/Constants/AdditionalGainStrobe";

/// The gate's note of a knob value: 1/4 of a bar below 0.2, then 1/8, 1/16, 1/32, 1/64 and 1/128 at
/// 1; in triplet mode the notes below a quarter are triplets (1.5 times as many to a bar).
struct Note {
  int division;
  bool triplet;
  double bars() const { return triplet ? 1.0 / (division * 3 / 2) : 1.0 / division; }
};

Note noteOf(double knob, bool tripletMode) {
  const int e = static_cast<int>(knob * -5.0);
  const int division = 1 << (2 - e);
  return Note{division, tripletMode && division > 4};
}

}  // namespace

Strobe::Strobe(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener, int tripletMode)
    : DualMonoEffect<DXEStrobe>(deckIndex, placeIndex, sampleRate, listener), _triplet(tripletMode != 0) {
  _states.observe(listener, kStrobeGainPath);
  // After the observation: the gain constant applies from its next change on.
  setOutputGain(1.0);
  setKnobLabel(QStringLiteral("Rate"));
  setKnobToolTip(QStringLiteral("Rate"));
  setButtonLabel(QStringLiteral("Invert"));
  setButtonToolTip(QStringLiteral("Invert"));
  updateValueText();
}

// ---- engine thread -----------------------------------------------------------------------------------

void Strobe::setSampleRate(double rate) {
  if (rate == sampleRate())
    return;
  DualMonoEffect<DXEStrobe>::setSampleRate(rate);
  // The units time the gate with the rate they were made for.
  publishUnits();
}

void Strobe::reset() {
  _resyncPending.store(true, std::memory_order_relaxed);
  markParametersChanged();
}

void Strobe::setTripletMode(int mode) {
  _triplet.store(mode != 0, std::memory_order_relaxed);
  markParametersChanged();
}

void Strobe::stateChanged(Property* property) {
  if (property->path() != kStrobeGainPath)
    return;
  if (const std::optional<double> gain = Velk::numberOf(property))
    setOutputGain(*gain);
}

void Strobe::updateValueText() {
  const Note note = noteOf(knobValue(), _triplet.load(std::memory_order_relaxed));
  setKnobValueText(QStringLiteral("Rate: 1/") + QString::number(note.division) +
                   (note.triplet ? QStringLiteral("T") : QString()));
}

// ---- audio thread ------------------------------------------------------------------------------------

void Strobe::applyParameters() {
  const Note note = noteOf(knobValue(), _triplet.load(std::memory_order_relaxed));
  _division = note.division;
  left().setLength(note.bars());
  right().setLength(note.bars());
}

void Strobe::setTempo(double bpm) {
  left().setTempo(bpm);
  right().setTempo(bpm);
}

void Strobe::setBeatPhase(double barPhase) {
  const bool resync = _resyncPending.exchange(false, std::memory_order_relaxed);
  // Inside a loop shorter than one cycle (two notes) the deck's phase would restart the gate
  // before it completed: it runs on by itself.
  if (!resync && inLoop() && 2.0 / _division > loopLength())
    return;
  const bool openFirst = !buttonState();
  left().setPhase(barPhase, openFirst);
  right().setPhase(barPhase, openFirst);
}

void Strobe::processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count) {
  left().process(inLeft, outLeft, count);
  right().process(inRight, outRight, count);
  VELK_DENORMAL_CHECK();
}
