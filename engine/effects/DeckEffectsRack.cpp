/*
 * Holds one deck's effects in fixed places and runs them over the deck's audio. The engine thread
 * owns the effects in _owned and publishes raw pointers in _places; beginBlock copies these
 * pointers and the modes, and the rest of the block works on that copy. Inserts run in series in
 * process, while sends and the inserts chained behind them build a separate sum in
 * processSendEffects. A block has to run between beginBlock and endBlock, since the fence uses
 * these marks to decide when a removed effect may be freed.
 */
#include "engine/effects/DeckEffectsRack.h"

#include <QDebug>
#include <algorithm>

#include "common/assert/RealTimeAssert.h"
#include "engine/core/DenormalCheck.h"
#include "engine/core/EngineListener.h"
#include "engine/effects/Effect.h"
#include "engine/effects/EffectTypeName.h"
#include "engine/effects/VstEffect.h"

DeckEffectsRack::DeckEffectsRack(int deckIndex, EngineListener* listener, EffectFactory factory,
                                 VstEffectFactory vstFactory)
    : _deckIndex(deckIndex),
      _listener(listener),
      _factory(std::move(factory)),
      _vstFactory(std::move(vstFactory)),
      _sendInputLeft(Effect::kMaxFrames),
      _sendInputRight(Effect::kMaxFrames),
      _sendSumLeft(Effect::kMaxFrames),
      _sendSumRight(Effect::kMaxFrames) {
  Effect::acquireSharedBuffers();
}

DeckEffectsRack::~DeckEffectsRack() {
  // No block runs any more (the signal paths go with the Device): the effects go with the rack.
  for (std::atomic<Effect*>& place : _places)
    place.store(nullptr, std::memory_order_seq_cst);
  for (std::shared_ptr<Effect>& effect : _owned)
    effect.reset();
  _fence.collect();
  // Balances the acquire in the constructor, and comes after the rack has let go of its effects.
  Effect::releaseSharedBuffers();
}

// ---- set-up (engine thread) ------------------------------------------------------------------------

void DeckEffectsRack::setDeckSource(const std::shared_ptr<TimeStretchableAudioSource>& source) {
  // Kept as well as forwarded, because setEffect hands it to effects created later; the sample
  // rate, triplet mode and bypass flag are kept for the same reason.
  _deckSource = source;
  for (const std::shared_ptr<Effect>& effect : _owned)
    if (effect)
      effect->setDeckSource(source);
}

void DeckEffectsRack::setSampleRate(double rate) {
  _sampleRate = rate;
  for (const std::shared_ptr<Effect>& effect : _owned)
    if (effect)
      effect->setSampleRate(rate);
}

// Nothing to do: the send buffers have the fixed length kMaxFrames, and processSendEffects cuts
// longer blocks into pieces.
void DeckEffectsRack::setBlockSize(unsigned) {}

void DeckEffectsRack::idle() {
  _fence.collect();
  for (const std::shared_ptr<Effect>& effect : _owned)
    if (effect)
      effect->housekeep();
  // A source of bad samples may go on for a while: one report per kReportIdles ticks at most.
  if (_idlesSinceReport < kReportIdles)
    ++_idlesSinceReport;
  const uint64_t replaced = replacedSampleCount();
  // With 100 samples already reported and a total of 120, this logs 20. A difference found too
  // early is not lost: it stays in the total and goes into the next report.
  if (replaced != _reportedReplaced && _idlesSinceReport >= kReportIdles) {
    qWarning().noquote() << QStringLiteral("EffectsRack: deck %1 replaced %2 samples that were not finite numbers")
                                .arg(_deckIndex + 1)
                                .arg(replaced - _reportedReplaced);
    _reportedReplaced = replaced;
    _idlesSinceReport = 0;
  }
}

// Adds the rack's own count, those of the present effects and what removed effects had counted, so
// the total does not drop when an effect is replaced and idle's subtraction stays valid.
uint64_t DeckEffectsRack::replacedSampleCount() const {
  uint64_t total = _replaced.total();
  for (const std::shared_ptr<Effect>& effect : _owned)
    if (effect)
      total += effect->replacedSampleCount();
  return total + _retiredReplaced;
}

// ---- effect settings (engine thread) ---------------------------------------------------------------

Effect* DeckEffectsRack::_forwardTo(int place, const char* operation) const {
  // A null result means either a bad place, which is logged, or a valid but empty one, which is
  // not; callers skip the setting in both cases.
  if (place < 0 || place >= kPlaces) {
    qWarning().noquote() << QStringLiteral("EffectsRack::%1: there is no effect place %2 on deck %3")
                                .arg(QLatin1String(operation))
                                .arg(place)
                                .arg(_deckIndex + 1);
    return nullptr;
  }
  return _owned[place].get();
}

void DeckEffectsRack::setTripletMode(int mode) {
  _tripletMode = mode;
  for (const std::shared_ptr<Effect>& effect : _owned)
    if (effect)
      effect->setTripletMode(mode);
}

// Replaces the effect of a place: the old one is unpublished and retired, then a new one is built,
// configured and published. An empty type or a single space just clears the place. When creation
// fails the old effect is already gone and the place stays empty.
void DeckEffectsRack::setEffect(int place, const QString& type) {
  if (place < 0 || place >= kPlaces) {
    // Called for its warning only; the index must not reach _owned or _places.
    _forwardTo(place, "setEffect");
    return;
  }
  // Out of the place first; the audio thread may hold the old effect until its block ends.
  if (std::shared_ptr<Effect> old = std::move(_owned[place])) {
    // What it replaced so far stays in the rack's count (its blocks after this are not counted).
    _retiredReplaced += old->replacedSampleCount();
    old->setEnabled(false);
    // The null store has to precede retire: a block that still loaded the old pointer is then
    // included in the count retire notes, and collect waits for it.
    _places[place].store(nullptr, std::memory_order_seq_cst);
    _fence.retire(std::move(old));
  }
  if (type.isEmpty() || type == QLatin1String(" "))
    return;

  // The VST place takes a plug-in path, never a built-in effect.
  const int number = Velk::effectTypeNumber(type);
  const EffectRecipe recipe{number, _deckIndex, place, _sampleRate, _listener.get(), _tripletMode};
  if (place == kVstPlace && number == 0 && !_vstFactory) {
    qWarning().noquote() << QStringLiteral(
                                "EffectsRack::setEffect: VST effects are not available; place %1 of deck "
                                "%2 stays empty for")
                                .arg(place)
                                .arg(_deckIndex + 1)
                         << type;
    return;
  }
  // A type with a number other than 0 creates nothing in the VST place and ends in the warning
  // below, as does a built-in place without a factory.
  std::shared_ptr<Effect> effect;
  if (place != kVstPlace && _factory)
    effect = _factory(recipe);
  else if (place == kVstPlace && number == 0)
    effect = _vstFactory(type, recipe);
  if (!effect) {
    qWarning() << "void __thiscall EffectsRack::setEffect(int,const class juce::String &)"
               << "Invalid effect type:" << type;
    return;
  }
  effect->setDeckSource(_deckSource);
  effect->setBypassed(_bypassed);
  // Built completely before the audio thread can see it.
  _places[place].store(effect.get(), std::memory_order_seq_cst);
  _owned[place] = std::move(effect);
  // A new effect can change the chaining of the places behind it but not of those before it, so
  // reporting starts here.
  _updateChainStates(place);
}

void DeckEffectsRack::setEffectKnob(int place, int knob, double value) {
  if (Effect* effect = _forwardTo(place, "setEffectKnob"))
    effect->setKnob(knob, value);
}

void DeckEffectsRack::setEffectTap(int place, double value) {
  if (Effect* effect = _forwardTo(place, "setEffectTap"))
    effect->setTap(value);
}

void DeckEffectsRack::setEffectMix(int place, double value) {
  if (Effect* effect = _forwardTo(place, "setEffectMix"))
    effect->setMix(value);
}

void DeckEffectsRack::setEffectEnabled(int place, bool on) {
  if (place < 0 || place >= kPlaces) {
    _forwardTo(place, "setEffectEnabled");
    return;
  }
  if (Effect* effect = _owned[place].get())
    effect->setEnabled(on);
  _updateChainStates(place);
}

void DeckEffectsRack::setEffectButton(int place, int button, int value) {
  if (Effect* effect = _forwardTo(place, "setEffectButton"))
    effect->setButton(button, value != 0);
}

void DeckEffectsRack::setEffectSendMode(int place, bool send) {
  Effect* effect = _forwardTo(place, "setEffectSendMode");
  if (!effect)
    return;
  // The effect is off while its mode changes and comes back on only if it was on before.
  const bool enabled = effect->isEnabled();
  if (enabled)
    effect->setEnabledQuiet(false);
  effect->setSendMode(send);
  _updateChainStates(place);
  if (enabled)
    effect->setEnabledQuiet(true);
}

void DeckEffectsRack::setBypassed(bool bypassed) {
  for (const std::shared_ptr<Effect>& effect : _owned)
    if (effect)
      effect->setBypassed(bypassed);
  _bypassed = bypassed;
}

void DeckEffectsRack::setEffectRackDefaultMode(bool defaultMode) {
  // Relaxed is enough for a lone flag: beginBlock reads it once, and the whole block keeps that
  // value.
  _defaultMode.store(defaultMode, std::memory_order_relaxed);
  _updateChainStates(0);
}

// An insert is chained when a send stands anywhere before it; empty places and other inserts
// between them do not break the chain. Insert, send, empty, insert leaves the first insert
// unchained and chains the last. In default mode, and for places from kBuiltInPlaces on, nothing
// is chained.
bool DeckEffectsRack::_chained(const std::array<_Kind, kPlaces>& kinds, int place, bool defaultMode) {
  if (defaultMode || place < 0 || place >= kBuiltInPlaces || kinds[place] != _Kind::Insert)
    return false;
  for (int before = place - 1; before >= 0; --before)
    if (kinds[before] == _Kind::Send)
      return true;
  return false;
}

// Judges by the engine thread's current settings, which a running block may not have picked up
// yet. Whether an effect is enabled plays no part: a send that is switched off still chains the
// inserts after it.
bool DeckEffectsRack::isEffectChained(int place) const {
  std::array<_Kind, kPlaces> kinds{};
  for (int i = 0; i < kPlaces; ++i)
    kinds[i] = !_owned[i] ? _Kind::Empty : _owned[i]->isSendMode() ? _Kind::Send : _Kind::Insert;
  return _chained(kinds, place, _defaultMode.load(std::memory_order_relaxed));
}

std::shared_ptr<Effect> DeckEffectsRack::effectAt(int place) const {
  return place >= 0 && place < kPlaces ? _owned[place] : nullptr;
}

void DeckEffectsRack::_updateChainStates(int from) {
  EngineListener* listener = _listener.get();
  if (!listener)
    return;
  // The listener gets the negated state: true means the effect is not chained. Empty places are
  // not reported.
  for (int place = std::max(from, 0); place < kBuiltInPlaces; ++place)
    if (_owned[place])
      listener->effectChainStateChanged(_deckIndex, place, !isEffectChained(place));
}

// ---- the block (audio thread) ----------------------------------------------------------------------

void DeckEffectsRack::beginBlock() {
  VELK_RT_ASSERT(!_inBlock);
  // Must come before the pointer loads below; otherwise retire could miss this block and an effect
  // could be freed while in use.
  _fence.beginBlock();
  _inBlock = true;
  _blockDefaultMode = _defaultMode.load(std::memory_order_relaxed);
  for (int place = 0; place < kPlaces; ++place) {
    Effect* effect = _places[place].load(std::memory_order_seq_cst);
    _block[place] = effect;
    if (effect)
      effect->beginBlock();
    // The kind is fixed here for the whole block, so process and processSendEffects agree on which
    // of them runs the effect, even if the send mode changes in between.
    _blockKinds[place] = !effect ? _Kind::Empty : effect->isSendInBlock() ? _Kind::Send : _Kind::Insert;
  }
  for (int place = 0; place < kPlaces; ++place)
    _blockChained[place] = _chained(_blockKinds, place, _blockDefaultMode);
}

void DeckEffectsRack::endBlock() {
  VELK_RT_ASSERT(_inBlock);
  for (Effect*& effect : _block) {
    if (effect)
      effect->endBlock();
    // With the copies cleared, calls such as setTempo or setBeatPhase reach no effect until the
    // next beginBlock.
    effect = nullptr;
  }
  _inBlock = false;
  // Must stay last: once the block counts as ended, collect may free an effect that was retired
  // during it.
  _fence.endBlock();
}

bool DeckEffectsRack::hasActiveEffect() {
  VELK_RT_ASSERT(_inBlock);
  return std::any_of(_block.begin(), _block.end(), [](Effect* effect) { return effect && effect->isActiveInBlock(); });
}

bool DeckEffectsRack::isEffectRackDefaultMode() {
  VELK_RT_ASSERT(_inBlock);
  return _blockDefaultMode;
}

void DeckEffectsRack::setBeatPhase(double barPhase) {
  for (Effect* effect : _block)
    if (effect)
      effect->setBeatPhase(barPhase);
}

void DeckEffectsRack::setLoopInfo(bool inLoop, double loopLengthBars) {
  for (Effect* effect : _block)
    if (effect)
      effect->setLoopInfo(inLoop, loopLengthBars);
}

void DeckEffectsRack::setTempo(double bpm) {
  for (Effect* effect : _block)
    if (effect)
      effect->setTempo(bpm);
}

void DeckEffectsRack::setTransport(double position, double beatPosition, double barStartBeat, bool playing) {
  for (Effect* effect : _block)
    if (effect)
      effect->setTransport(position, beatPosition, barStartBeat, playing);
}

// Runs effects in place and in series, each on the output of the one before. Default mode takes
// every filled place, sends included; otherwise only unchained inserts run here and the others are
// left to processSendEffects.
void DeckEffectsRack::process(double* left, double* right, int frames) {
  VELK_RT_ASSERT(_inBlock);
  _replaced.add(Velk::replaceNonFinite(left, frames) + Velk::replaceNonFinite(right, frames));
  for (int place = 0; place < kPlaces; ++place) {
    Effect* effect = _block[place];
    if (!effect)
      continue;
    if (_blockDefaultMode)
      effect->process(left, right, frames, true);
    else if (_blockKinds[place] == _Kind::Insert && !_blockChained[place])
      effect->process(left, right, frames, false);
    else
      continue;
    VELK_DENORMAL_CHECK();
  }
}

void DeckEffectsRack::processSendEffects(double* left, double* right, int frames) {
  VELK_RT_ASSERT(_inBlock);
  VELK_RT_ASSERT(!_blockDefaultMode);
  // In default mode process has already run the sends, so running them here would apply them
  // twice.
  if (_blockDefaultMode)
    return;
  _replaced.add(Velk::replaceNonFinite(left, frames) + Velk::replaceNonFinite(right, frames));
  // The send buffers hold kMaxFrames, so a block of two and a half times that length is handled as
  // two full pieces and a half one.
  for (int done = 0; done < frames; done += Effect::kMaxFrames)
    _processSendPiece(left + done, right + done, std::min(frames - done, Effect::kMaxFrames));
}

// Adds the effects' sum to the signal. With sends A and B, a chained insert f and then a send C,
// the sum is f(A + B) + C. If the sends before a chained insert are inactive, it works on silence.
void DeckEffectsRack::_processSendPiece(double* left, double* right, int frames) {
  std::fill(_sendSumLeft.begin(), _sendSumLeft.begin() + frames, 0.0);
  std::fill(_sendSumRight.begin(), _sendSumRight.begin() + frames, 0.0);
  bool summed = false;
  for (int place = 0; place < kPlaces; ++place) {
    Effect* effect = _block[place];
    if (!effect || !(_blockKinds[place] == _Kind::Send || _blockChained[place]))
      continue;
    if (effect->isActiveInBlock()) {
      if (_blockChained[place]) {
        // A chained insert blends its output into the sum of the sends before it.
        effect->process(_sendSumLeft.data(), _sendSumRight.data(), frames, false);
      } else {
        // process overwrites its buffers, so each send gets a fresh copy of the input and does not
        // hear the sends before it.
        std::copy(left, left + frames, _sendInputLeft.begin());
        std::copy(right, right + frames, _sendInputRight.begin());
        effect->process(_sendInputLeft.data(), _sendInputRight.data(), frames, false);
        for (int i = 0; i < frames; ++i) {
          _sendSumLeft[i] += _sendInputLeft[i];
          _sendSumRight[i] += _sendInputRight[i];
        }
      }
      summed = true;
    }
    VELK_DENORMAL_CHECK();
  }
  // Without an active effect the signal stays exactly as it came in.
  if (summed) {
    for (int i = 0; i < frames; ++i) {
      left[i] += _sendSumLeft[i];
      right[i] += _sendSumRight[i];
    }
    // A sum of huge but finite samples can overflow.
    _replaced.add(Velk::replaceNonFinite(left, frames) + Velk::replaceNonFinite(right, frames));
  }
}

// ---- the VST place ---------------------------------------------------------------------------------

VstEffect* DeckEffectsRack::_vstEffect() const {
  // Null when the place is empty or holds something other than a VstEffect; the functions below
  // then do nothing or return an empty value.
  return dynamic_cast<VstEffect*>(_owned[kVstPlace].get());
}

QString DeckEffectsRack::vstParameterName(int index) {
  VstEffect* effect = _vstEffect();
  return effect ? effect->parameterName(index) : QString();
}

void DeckEffectsRack::isVstWindowActive(char* out) {
  // Without a VST effect 0 is written, so the caller's variable is set whenever out is not null.
  if (out) {
    VstEffect* effect = _vstEffect();
    *out = effect && effect->isWindowActive() ? 1 : 0;
  }
}

void DeckEffectsRack::setVstWindowAllowed(int allowed) {
  if (VstEffect* effect = _vstEffect())
    effect->setWindowAllowed(allowed != 0);
}

void DeckEffectsRack::setVstVisible(bool visible) {
  if (VstEffect* effect = _vstEffect())
    effect->setVisible(visible);
}

void DeckEffectsRack::setVstTrackedParameters(const QList<int>& indexes) {
  if (VstEffect* effect = _vstEffect())
    effect->setTrackedParameters(indexes);
}

std::shared_ptr<Effect> DeckEffectsRack::vstSlotEffect() {
  // The caller shares ownership, so the effect it receives outlives a replacement in the rack for
  // as long as the pointer is held.
  return _owned[kVstPlace];
}
