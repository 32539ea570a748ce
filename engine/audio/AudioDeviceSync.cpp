// The Device's sync layer: the master deck (chosen by the user or by how long each deck has been
// audible), the master clock, and keeping the synced decks, the samplers and the metronome on it.
// Master and sync-state changes run on the audio thread only; the control side leaves requests.

#include <algorithm>
#include <cmath>

#include "common/assert/RealTimeAssert.h"
#include "engine/audio/AudioDevice.h"
#include "engine/audio/Metronome.h"
#include "engine/core/EngineListener.h"
#include "engine/signalpath/SignalPathInterface.h"
#include "engine/sources/SamplerRack.h"

namespace {
// Both the deck fader and, for a deck assigned to a side, that crossfader side must be strictly
// above this for the deck to count as heard.
constexpr double kAudibleLevel = 0.05;
// Seconds of continuous silence, with the internal mixer, before a playing deck loses its audible
// time; a shorter dip only pauses the count.
constexpr float kSilenceBeforeReset = 5.0f;
// Larger than kLongPlay, so below the long-play mark an unsynced audible deck outscores every
// synced one: 2 s unsynced gives 102, 30 s synced gives 30.
constexpr double kUnsyncedBonus = 100.0;
constexpr float kLongPlay = 30.0f;
// Lifts a long-playing deck over the at most 130 points that a shorter-playing one can reach,
// synced or not.
constexpr double kLongPlayBonus = 10000.0;
// Outweighs both bonuses, so a deck on neither crossfader side scores below zero until it has been
// audible for about 25 hours.
constexpr double kOffCrossfaderPenalty = 100000.0;
// A master is kept against a better-scored deck while it has played this long, or while the two
// are this close.
constexpr float kKeepMasterAfter = 1.0f;
constexpr float kKeepMasterWithin = 5.0f;

/// 0 to 3 for the quarter of the bar the phase crossed from previous to next, -1 for none; a wrap of
/// the bar either way is beat 0, and of several quarters crossed the last counts.
int crossedBeat(double previous, double next) {
  // A jump between the outer quarters is taken as the bar wrapping: 0.98 to 0.02 is beat 0, while
  // the loop below would read it as crossing all three inner quarters.
  if ((next > 0.75 && previous < 0.25) || (previous > 0.75 && next < 0.25))
    return 0;
  int beat = -1;
  const double low = std::min(previous, next);
  const double high = std::max(previous, next);
  for (int quarter = 1; quarter <= 3; ++quarter)
    if (low < quarter * 0.25 && quarter * 0.25 < high)
      beat = quarter;
  return beat;
}
}  // namespace

// ---- control side: requests for the next block ----------------------------------------------------------

void AudioDevice::setAutoMasterDeck(bool on) {
  _autoMasterDeck.store(on, std::memory_order_relaxed);
  // Only switching on raises a request; switching off leaves the present master as it is.
  if (on)
    _autoMasterPending.store(true, std::memory_order_relaxed);
}

void AudioDevice::setSyncedDeck(int deck, bool on) {
  VELK_RT_ASSERT(0 <= deck && deck <= kDecks - 1);
  if (!_validDeck(deck))
    return;
  _syncRequested[static_cast<size_t>(deck)].store(on, std::memory_order_relaxed);
  _syncRefreshPending.store(true, std::memory_order_relaxed);
  // Marks the deck for resync only if its path is already synced; one being switched on gets its
  // mark from _refreshSyncStates, once the audio thread has taken the request.
  onDeckPositionChanged(deck, 0, 0);
}

void AudioDevice::setSyncMode(int mode) {
  _syncMode.store(mode, std::memory_order_relaxed);
  markSyncedDecksForResync();
  // Makes the next _syncTempo pass align all samplers in the exact variant instead of the periodic
  // one.
  _syncUpdatePending.store(true, std::memory_order_relaxed);
}

void AudioDevice::onDeckPositionChanged(int deck, int, int) {
  _sendSyncModeChanged();
  markDeckForResync(deck);
}

// Sets a flag that _syncTempo consumes; a deck whose path is missing or not synced is left
// unmarked.
void AudioDevice::markDeckForResync(int deck) {
  if (_validDeck(deck) && _path(deck) && _path(deck)->isSynced())
    _resync[static_cast<size_t>(deck)].store(true, std::memory_order_relaxed);
}

void AudioDevice::markSyncedDecksForResync() {
  for (int deck = 0; deck < kDecks; ++deck)
    markDeckForResync(deck);
}

// Throttles the periodic re-alignment: at most once per _synchroRefreshTime it marks the samplers
// and the synced decks. These are _realign marks, which _syncTempo treats as less strict than the
// _resync marks that follow a real change.
void AudioDevice::updateTime(double time, double, VelkTimer*) {
  if (time - _lastSyncRefresh <= _synchroRefreshTime)
    return;
  _lastSyncRefresh = time;
  _samplerRealignPending.store(true, std::memory_order_relaxed);
  for (int deck = 0; deck < kDecks; ++deck)
    if (_path(deck) && _path(deck)->isSynced())
      _realign[static_cast<size_t>(deck)].store(true, std::memory_order_relaxed);
}

void AudioDevice::setAudibleTime(int deck, float seconds) {
  if (_validDeck(deck)) {
    _audibleTime[static_cast<size_t>(deck)].store(seconds, std::memory_order_relaxed);
    // Clearing the silence count gives the new value the full grace period before
    // _updateAudibleTime may reset it.
    _silentTime[static_cast<size_t>(deck)].store(0.0f, std::memory_order_relaxed);
  }
}

void AudioDevice::_sendSyncModeChanged() {
  // The exchange takes the flag, so one raising gives at most one notification, and it is spent
  // even when no listener is there. What is sent is the global mode, not the substitute _syncTempo
  // chose for a looping deck.
  if (!_syncModeNotifyPending.exchange(false, std::memory_order_relaxed))
    return;
  if (EngineListener* listener = _lockListener())
    listener->syncModeChanged(_syncMode.load(std::memory_order_relaxed));
}

// ---- audio thread: master clock -----------------------------------------------------------------------------------

void AudioDevice::getTempoAndBeat(double* tempo, double* barPhase) {
  // The arguments bring in the outside clock. A free-running master replaces it in _masterTempo
  // and _masterBarPhase; otherwise the incoming values are stored. Only the tempo is written back
  // to the caller; the resulting phase is read from _masterBarPhase.
  const int m = _masterDeck.load(std::memory_order_relaxed);
  SignalPathInterface* master = _validDeck(m) ? _path(m) : nullptr;
  // Reset on each call, because getBarPhase gets the chance to set it only when the master's phase
  // is asked for; _syncTempo reads it later to hold back phase alignment.
  _masterInShortLoop = false;
  const bool drives = master && master->isPlaying() && !master->isWheelHeld();
  const double next = drives ? master->getBarPhase(true, &_masterInShortLoop) : *barPhase;
  // Must come before _masterBarPhase is overwritten below, since the stored value is still the
  // previous block's phase.
  const int beat = crossedBeat(_masterBarPhase.load(std::memory_order_relaxed), next);

  if (master && master->isFreeRunning()) {
    const double current = master->getCurrentBpm();
    // The higher of the two tempos counts, unless the wheel was held at the previous call:
    // effective 120 and current 118 give 120, but 118 after a held wheel.
    const double bpm =
        _wheelHeldBefore[static_cast<size_t>(m)] ? current : std::max(master->getEffectiveBpm(), current);
    _masterBarPhase.store(master->isPlaying() ? master->getBarPhase(true, &_masterInShortLoop) : *barPhase,
                          std::memory_order_relaxed);
    // -1 stands for no tempo here; the last known master tempo then stays in force.
    if (bpm != -1.0)
      _masterTempo.store(bpm, std::memory_order_relaxed);
  } else {
    _masterTempo.store(*tempo, std::memory_order_relaxed);
    _masterBarPhase.store(*barPhase, std::memory_order_relaxed);
  }
  // Recorded after the tempo choice above, so that choice sees the wheel state of the previous
  // call, not of this one.
  for (int i = 0; i < kDecks; ++i)
    _wheelHeldBefore[static_cast<size_t>(i)] = _path(i) && _path(i)->isWheelHeld();
  *tempo = _masterTempo.load(std::memory_order_relaxed);
  if (beat != -1)
    if (EngineListener* listener = _lockListener())
      listener->masterBeatChanged(m, beat, *tempo, _masterBarPhase.load(std::memory_order_relaxed));
}

// ---- audio thread: master deck --------------------------------------------------------------------------------------

void AudioDevice::_takeRequests() {
  // -2 means no request, because -1 is itself a valid one: no master. The master is applied before
  // the sync refresh, which depends on who the master is.
  const int pending = _pendingMasterDeck.exchange(-2, std::memory_order_relaxed);
  if (pending != -2)
    _applyPendingMasterDeck(pending);
  if (_syncRefreshPending.exchange(false, std::memory_order_relaxed))
    _refreshSyncStates(false);
}

void AudioDevice::_applyPendingMasterDeck(int deck) {
  VELK_RT_ASSERT(deck >= -1 && deck < kDecks);
  if (deck < -1 || deck >= kDecks)
    return;
  const int old = _masterDeck.load(std::memory_order_relaxed);
  if (deck != old) {
    _masterDeck.store(deck, std::memory_order_relaxed);
    _moveSyncMaster(old, deck);
  } else if (deck >= 0 && _path(deck)) {
    // The same deck was asked for again: there is no old master to clear, but the path is told
    // once more.
    _path(deck)->setSyncMaster(true);
  }
  // Has to precede the refresh, which ends the deck's synced state: as master it no longer
  // follows, so its own speed must carry the tempo on.
  if (deck >= 0)
    _bringToMasterTempo(deck);
  // Forced, so that decks already synced are aligned again to the new master.
  _refreshSyncStates(true);
}

// The old path is cleared before the new one is set, so two paths are not flagged at once; either
// index may be -1.
void AudioDevice::_moveSyncMaster(int from, int to) {
  if (_validDeck(from) && _path(from))
    _path(from)->setSyncMaster(false);
  if (_validDeck(to) && _path(to))
    _path(to)->setSyncMaster(true);
}

// A synced master that no timecode drives plays at the master tempo; a tempo or track BPM that is
// not positive (no track: -1) gives no ratio, and the speed stays.
void AudioDevice::_bringToMasterTempo(int deck) {
  SignalPathInterface* path = _path(deck);
  const size_t d = static_cast<size_t>(deck);
  if (!path || !_syncRequested[d].load(std::memory_order_relaxed) ||
      _externalControl[d].load(std::memory_order_relaxed))
    return;
  const double masterTempo = _masterTempo.load(std::memory_order_relaxed);
  const double trackBpm = path->getTrackBpm();
  if (!(masterTempo > 0.0) || !(trackBpm > 0.0))
    return;
  // For example, a master tempo of 126 over a track of 120 BPM gives a speed of 1.05.
  const double ratio = masterTempo / trackBpm;
  path->setSpeed(ratio, false, 0);
  if (EngineListener* listener = _lockListener())
    listener->speedChanged(deck, path->getSpeed(), 0, ratio);
}

// Adds the elapsed block time to each deck that can be heard. A deck that is stopped or in clock
// mode drops to zero at once; one that is merely faded down keeps its time through a short
// silence.
void AudioDevice::_updateAudibleTime(float seconds) {
  const bool internal = _internalMixer.load(std::memory_order_relaxed);
  const double levelA = _crossfader.positionA();
  const double levelB = _crossfader.positionB();
  for (int i = 0; i < kDecks; ++i) {
    const size_t d = static_cast<size_t>(i);
    std::atomic<float>& audible = _audibleTime[d];
    SignalPathInterface* path = _path(i);
    const bool running = path && path->isPlaying() && !path->readings().clockMode;
    if (!running) {
      audible.store(0.0f, std::memory_order_relaxed);
      continue;
    }
    // With an external mixer the faders here say nothing about what is heard, so playing alone
    // counts.
    if (!internal) {
      audible.store(audible.load(std::memory_order_relaxed) + seconds, std::memory_order_relaxed);
      continue;
    }
    // A deck assigned to neither side is judged by its fader alone.
    bool heard = path->readings().fader > kAudibleLevel;
    if (_crossfaderLeft[d].load(std::memory_order_relaxed))
      heard = heard && levelA > kAudibleLevel;
    else if (_crossfaderRight[d].load(std::memory_order_relaxed))
      heard = heard && levelB > kAudibleLevel;
    if (heard) {
      audible.store(audible.load(std::memory_order_relaxed) + seconds, std::memory_order_relaxed);
      _silentTime[d].store(0.0f, std::memory_order_relaxed);
    } else {
      const float silent = _silentTime[d].load(std::memory_order_relaxed) + seconds;
      _silentTime[d].store(silent, std::memory_order_relaxed);
      // A deck at 40 s that is faded out for 3 s still has 40 s; once the silence exceeds 5 s it
      // starts again from zero.
      if (silent > kSilenceBeforeReset)
        audible.store(0.0f, std::memory_order_relaxed);
    }
  }
}

// Ranks decks by audible seconds plus bonuses: 12 s gives 12 synced and 112 unsynced, 31 s
// unsynced gives 10131. A deck with no audible time stays at 0 and so cannot be chosen.
double AudioDevice::_score(int deck) const {
  const size_t d = static_cast<size_t>(deck);
  const float t = _audibleTime[d].load(std::memory_order_relaxed);
  double score = t;
  if (t > 0.0f && !_syncRequested[d].load(std::memory_order_relaxed))
    score += kUnsyncedBonus;
  if (t > kLongPlay)
    score += kLongPlayBonus;
  return score;
}

// The best score is held as an integer, so a later deck wins over an earlier one of the same whole
// score by a larger fraction, and nothing at 0 or below is ever chosen.
int AudioDevice::_chooseCrossfaderLeadDeck() const {
  int best = -1;
  long held = 0;
  for (int i = 0; i < kDecks; ++i) {
    double score = _score(i);
    if (!_crossfaderLeft[static_cast<size_t>(i)].load(std::memory_order_relaxed) &&
        !_crossfaderRight[static_cast<size_t>(i)].load(std::memory_order_relaxed))
      score -= kOffCrossfaderPenalty;
    if (score > held) {
      best = i;
      // The cast drops the fraction: 12.7 is held as 12, so a later deck at 12.3 takes over, but
      // one at exactly 12 does not.
      held = static_cast<long>(score);
    }
  }
  return best;
}

// Finds the best-scored deck, then lets the current one stay if it is close enough, so that the
// role does not flip between similar decks. When no deck is audible the result is -1, even if
// there is a current deck.
int AudioDevice::_chooseMasterDeck(int current) const {
  int best = -1;
  long held = 0;
  for (int i = 0; i < kDecks; ++i) {
    const double score = _score(i);
    if (score > held) {
      best = i;
      held = static_cast<long>(score);
    }
  }
  if (!_validDeck(current) || best < 0)
    return best;
  const float now = _audibleTime[static_cast<size_t>(current)].load(std::memory_order_relaxed);
  const float rival = _audibleTime[static_cast<size_t>(best)].load(std::memory_order_relaxed);
  // A synced current deck gets no protection from an unsynced rival; in the other pairings the
  // times decide.
  const bool fairRival = _syncRequested[static_cast<size_t>(best)].load(std::memory_order_relaxed) ||
                         !_syncRequested[static_cast<size_t>(current)].load(std::memory_order_relaxed);
  // One second of play is required in every case, then either 30 s or closeness. With both
  // unsynced, a current deck at 20 s holds against a rival at 24 s but yields to one at 26 s.
  if (now >= kKeepMasterAfter && fairRival && (now >= kLongPlay || std::fabs(now - rival) <= kKeepMasterWithin))
    return current;
  return best;
}

void AudioDevice::_updateAutoMasterDeck(bool automatic) {
  if (automatic) {
    const int old = _masterDeck.load(std::memory_order_relaxed);
    const int chosen = _chooseMasterDeck(old);
    if (chosen != old) {
      _masterDeck.store(chosen, std::memory_order_relaxed);
      _moveSyncMaster(old, chosen);
      if (EngineListener* listener = _lockListener())
        listener->masterDeckChanged(chosen);
      // With no previous master there is no tempo to carry over, so the new one keeps its own
      // speed.
      if (old >= 0 && chosen >= 0)
        _bringToMasterTempo(chosen);
      _refreshSyncStates(true);
    }
  }
  // The lead decks are tracked even when the automatic choice is off. They fall back to deck 0
  // when nothing qualifies, so unlike the master they are never -1.
  const int lead = _chooseMasterDeck(_leadDeck.load(std::memory_order_relaxed));
  _leadDeck.store(std::max(lead, 0), std::memory_order_relaxed);
  _crossfaderLeadDeck.store(std::max(_chooseCrossfaderLeadDeck(), 0), std::memory_order_relaxed);
}

// Brings each path's synced state in line with the requests. The master is never synced to itself,
// but its request stays stored, so it follows again once another deck takes over. With force,
// decks already synced are marked for a new exact alignment too.
void AudioDevice::_refreshSyncStates(bool force) {
  const int master = _masterDeck.load(std::memory_order_relaxed);
  EngineListener* listener = _lockListener();
  for (int i = 0; i < kDecks; ++i) {
    SignalPathInterface* path = _path(i);
    if (!path)
      continue;
    const size_t d = static_cast<size_t>(i);
    if (_syncRequested[d].load(std::memory_order_relaxed) && i != master) {
      if (!path->isSynced()) {
        path->setSynced(true);
        _resync[d].store(true, std::memory_order_relaxed);
        if (listener)
          listener->syncStateChanged(i, true, false);
      } else if (force) {
        _resync[d].store(true, std::memory_order_relaxed);
      }
    } else {
      path->setSynced(false);
      if (listener)
        listener->syncStateChanged(i, false, i == master);
    }
  }
}

// ---- audio thread: tempo sync
// ------------------------------------------------------------------------------------------

void AudioDevice::_syncTempo() {
  // If the lead deck has no path, the values of the last one are kept and still handed to all
  // paths below.
  if (SignalPathInterface* lead = _path(_leadDeck.load(std::memory_order_relaxed))) {
    _leadBarPhase = lead->getBarPhase(false, nullptr);
    _leadBpm = lead->getCurrentBpm();
    _leadPlaying = lead->isPlaying();
  }
  if (SignalPathInterface* lead = _path(_crossfaderLeadDeck.load(std::memory_order_relaxed))) {
    _crossfaderBarPhase = lead->getBarPhase(false, nullptr);
    _crossfaderBpm = lead->getCurrentBpm();
  }
  for (const auto& path : _signalPaths)
    if (path)
      path->setMasterTiming(_leadBarPhase, _leadBpm, _leadPlaying);

  const double tempo = _masterTempo.load(std::memory_order_relaxed);
  const double barPhase = _masterBarPhase.load(std::memory_order_relaxed);
  const int syncMode = _syncMode.load(std::memory_order_relaxed);
  if (_metronomeOn.load(std::memory_order_relaxed) && _metronome)
    _metronome->tick(tempo, barPhase, syncMode);

  // Decks set to a flattened tempo follow the master tempo without being synced; synced, held and
  // clock-mode decks are left out.
  if (!_anchorEditMode.load(std::memory_order_relaxed))
    for (int i = 0; i < kDecks; ++i) {
      SignalPathInterface* path = _path(i);
      if (path && _flattenTempo[static_cast<size_t>(i)].load(std::memory_order_relaxed) &&
          !path->readings().clockMode && !path->isSynced() &&
          !_deckHeld[static_cast<size_t>(i)].load(std::memory_order_relaxed))
        path->followMasterTempo(path->getRelativeSpeed());
    }
  // Comes before the deck loop, so a flag raised there goes out at a later call, unless a later
  // deck without such a loop clears it first.
  _sendSyncModeChanged();

  const int m = _masterDeck.load(std::memory_order_relaxed);
  SignalPathInterface* master = _validDeck(m) ? _path(m) : nullptr;
  const int samplerMode = master && !master->isPlaying() ? 2 : syncMode;
  // Taken before the condition below, whose exchange also comes first, so both flags are consumed
  // together and one full pass answers both.
  const bool samplersExact = _syncUpdatePending.exchange(false, std::memory_order_relaxed);
  if (_samplerRealignPending.exchange(false, std::memory_order_relaxed) || samplersExact) {
    if (_samplerRack)
      _samplerRack->syncAllSamplers(tempo, barPhase, samplerMode, !samplersExact);
    // The full pass has covered these samplers, so their single marks would only repeat the work
    // in the next block.
    for (int s = 0; s < _numSamplers; ++s)
      _changedSamplers[static_cast<size_t>(s)].store(false, std::memory_order_relaxed);
  } else {
    for (int s = 0; s < _numSamplers; ++s)
      if (_changedSamplers[static_cast<size_t>(s)].exchange(false, std::memory_order_relaxed) && _samplerRack)
        _samplerRack->syncSampler(tempo, barPhase, samplerMode, s);
  }

  for (int i = 0; i < kDecks; ++i) {
    SignalPathInterface* path = _path(i);
    const size_t d = static_cast<size_t>(i);
    // An exact mark comes from a change of mode, position or master; a periodic mark alone makes
    // the final syncToMaster argument true.
    const bool exact = _resync[d].load(std::memory_order_relaxed);
    // A deck skipped here keeps its marks, so a held deck is aligned in the first block after its
    // release.
    if (!path || !path->isSynced() || !(exact || _realign[d].load(std::memory_order_relaxed)) ||
        _deckHeld[d].load(std::memory_order_relaxed) || path->readings().clockMode)
      continue;
    // False when there is no master path; the deck then aligns to the stored clock and only its
    // own play and seek state matter.
    const bool followsOther = master && m != i;
    int mode = syncMode;
    bool tempoOnly = _masterInShortLoop;
    // Phase is aligned only when both sides are playing, none is in the way of a seek and the
    // master is in no short loop; otherwise just the tempo is matched.
    if (!tempoOnly)
      tempoOnly = followsOther ? !(master->isPlaying() && path->isPlaying()) : !path->isPlaying();
    if (!tempoOnly)
      tempoOnly = (followsOther ? master : path)->isSeeking();
    if (!tempoOnly) {
      if (path->getActiveLoopLength(syncMode, false) == -1) {
        _syncModeNotifyPending.store(false, std::memory_order_relaxed);
      } else {
        // A length other than -1 in the global mode replaces that mode for this deck only: mode 0
        // becomes 1 if the query for mode 1 gives -1, and everything else becomes 2.
        mode = syncMode == 0 && path->getActiveLoopLength(1, true) == -1 ? 1 : 2;
        _syncModeNotifyPending.store(true, std::memory_order_relaxed);
      }
    }
    // A deck that does not play yet (its play reaches the source a block later) keeps its mark: it
    // is brought into phase at the first block it plays, not at the next periodic re-alignment.
    if (!tempoOnly || path->isPlaying()) {
      _resync[d].store(false, std::memory_order_relaxed);
      _realign[d].store(false, std::memory_order_relaxed);
    }
    path->syncToMaster(tempo, barPhase, mode, tempoOnly, false, !exact);
  }
}
