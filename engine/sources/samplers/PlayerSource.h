#pragma once
// The deck source a player (unit sampler, metronome, track preview) renders, and the exchange of it
// while the audio thread may be rendering: the engine thread replaces the source, the audio thread
// goes on with the one it took at the start of its call, and the old source is destroyed on the
// engine thread once that call has certainly ended (a source's destructor stops its loader and may
// write the track's analysis file, which the audio thread must never do).
//
// How the exchange is safe without a lock: the audio thread brackets every use with a Use, which
// counts _epoch up on entry (odd: inside) and again on leaving, and reads _current after counting
// up. The engine thread swaps _current, then reads _epoch. Both pairs are sequentially consistent,
// so either the audio thread's entry comes after the swap in their single order (it reads the new
// source), or the engine thread sees the odd epoch of a use that may hold the old source and
// keeps that source until the epoch has moved on.
//
// Threads: engine thread for everything but Use, which only the audio thread makes (one at a time;
// uses never nest).

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class DeckSource;

class PlayerSource {
public:
  explicit PlayerSource(std::unique_ptr<DeckSource> first);
  /// Destroys every source; no Use may run any more.
  ~PlayerSource();
  PlayerSource(const PlayerSource&) = delete;
  PlayerSource& operator=(const PlayerSource&) = delete;

  /// The current source, for the engine thread.
  DeckSource& engine() const { return *_owned; }
  /// Publishes next as the current source and retires the old one.
  void replace(std::unique_ptr<DeckSource> next);
  /// Destroys the retired sources no audio-thread use can still hold.
  void reclaim();
  /// Sources retired and not yet destroyed (for tests).
  int retiredCount() const { return static_cast<int>(_retired.size()); }

  /// One audio-thread use of the current source, from construction to destruction.
  class Use {
  public:
    explicit Use(PlayerSource& slot);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    DeckSource* operator->() const { return _source; }
    DeckSource& operator*() const { return *_source; }

  private:
    PlayerSource& _slot;
    DeckSource* _source;
  };

private:
  struct Retired {
    std::unique_ptr<DeckSource> source;
    uint64_t epoch;  // _epoch as read right after the swap (odd: a use was running then)
  };

  // Engine thread: owns the current source.
  std::unique_ptr<DeckSource> _owned;
  // Written by the engine thread (replace, seq_cst exchange), read by the audio thread at the start
  // of each use (seq_cst).
  std::atomic<DeckSource*> _current;
  // Counted up by the audio thread on entering and leaving a use (seq_cst), read by the engine
  // thread.
  std::atomic<uint64_t> _epoch{0};
  // Engine thread. Reserved up front, so that retiring rarely allocates.
  std::vector<Retired> _retired;
};
