#pragma once
// The sequencer as the engine's drive runs it, offline: an injected millisecond clock that the rig
// steps itself, the clock sender stepped with runOnce() at every whole millisecond, an audio block of
// 512 frames at 44.1 kHz through the Device harness at its own time (advanceFreeRunning, the Device's
// block, processBlock), a scripted master deck (deck 0) and a recording clock output.

#include <cmath>
#include <functional>
#include <vector>

#include "common/state/RefCounted.h"
#include "engine/audio/BarPhase.h"
#include "engine/audio/EngineSequencer.h"
#include "engine/facade/EngineWrapper.h"
#include "fakes/DeviceHarness.h"
#include "fakes/RecordingClockOutput.h"

/// A clock that moves only when told.
struct SteppedClock {
  double now = 1000.0;
  Velk::MillisecondClock clock() {
    return Velk::MillisecondClock{[this] { return now; }, [](double) {}};
  }
};

class ClockRig {
public:
  static constexpr double kRate = 44100.0;
  static constexpr int kBlock = 512;
  static constexpr double kBlockMs = kBlock * 1000.0 / kRate;

  ClockRig() : wrapper(new EngineWrapper(0)), output([this] { return time.now; }) {
    harness.device->setAudioFormat(kRate, kBlock);
    wrapper->setDevice(harness.device.get());
    sequencer =
        new EngineSequencer(harness.listener.get(), wrapper.get(), time.clock(), EngineSequencer::SenderMode::Stepped);
    sequencer->setClockOutput(&output);
    _start = _nextBlock = time.now;
    _nextCycle = std::floor(time.now) + 1.0;
  }

  FakeSignalPath& master() { return harness.deck(0); }

  /// Makes deck 0 the Device's master, playing at bpm from bar phase phase.
  void playMaster(double bpm, double phase) {
    FakeSignalPath& deck = master();
    deck.playing = true;
    deck.bpm = bpm;
    deck.barPhase = phase;
    harness.device->setMasterDeck(0);
  }

  /// Runs ms milliseconds of the clock: sender cycles at whole milliseconds, blocks every kBlockMs
  /// (a cycle due at the same time as a block runs first).
  void run(double ms) {
    const double end = time.now + ms;
    while (std::min(_nextBlock, _nextCycle) <= end) {
      if (_nextCycle <= _nextBlock) {
        time.now = _nextCycle;
        cycle();
        _nextCycle += 1.0;
      } else {
        time.now = _nextBlock;
        block();
        ++_blocks;
        _nextBlock = _due(_blocks);
      }
    }
    time.now = end;
  }

  /// The audio thread stalls for ms from time at (later than the next block). With catchUp the
  /// blocks due meanwhile come one after another as it ends and the audio is on time again;
  /// without, every block from then on comes ms late: the audio has lost ms, as a JACK server's
  /// cycles do after an xrun.
  void stall(double at, double ms, bool catchUp) { _stalls.push_back({at, ms, catchUp}); }

  /// One sender cycle; notes a hold.
  void cycle() {
    sequencer->sender().runOnce();
    std::lock_guard<std::mutex> guard(sequencer->sender().lock());
    sawHold = sawHold || sequencer->sender().isHolding();
  }

  /// One audio block as the drive runs it; the playing master moves on by the block first.
  void block() {
    FakeSignalPath& deck = master();
    if (deck.playing) {
      deck.barPhase = Velk::wrapBarPhase(deck.barPhase + masterAdvance * deck.bpm * kBlockMs / 240000.0);
      const double quarter = deck.barPhase - 0.25 * std::floor(deck.barPhase / 0.25);
      deck.framesToBeat = (0.25 - quarter) * 240000.0 / deck.bpm * kRate / 1000.0;
    }
    if (beforeBlock)
      beforeBlock(deck);
    sequencer->advanceFreeRunning();
    harness.tempo = sequencer->getTempo();
    harness.barPhase = sequencer->getBarPhase();
    harness.run(kBlock);
    const double ms = harness.framesToNextBeat >= 0.0 ? harness.framesToNextBeat * 1000.0 / kRate : -1.0;
    sequencer->processBlock(harness.masterDeck, harness.tempo, harness.barPhase, kBlock / kRate, harness.nextBeatBpm,
                            ms, harness.scratching != 0);
  }

  /// The times of the messages of one kind.
  std::vector<double> timesOf(uint8_t byte) const {
    std::vector<double> times;
    for (const RecordingClockOutput::Message& message : output.messages())
      if (message.byte == byte)
        times.push_back(message.time);
    return times;
  }

  SteppedClock time;
  DeviceHarness harness{kBlock};
  ilx::RefPtr<EngineWrapper> wrapper;
  RecordingClockOutput output;
  ilx::RefPtr<EngineSequencer> sequencer;
  /// How far the master moves per block, in blocks of its tempo (0.5: half speed).
  double masterAdvance = 1.0;
  /// Called before each block with the master deck, after it has moved on (to script jumps).
  std::function<void(FakeSignalPath&)> beforeBlock;
  bool sawHold = false;

private:
  struct Stall {
    double at;
    double ms;
    bool catchUp;
  };

  /// When block number block (from 0) comes, after the stalls before it.
  double _due(int block) const {
    double due = _start + block * kBlockMs;
    for (const Stall& stall : _stalls) {
      if (due < stall.at)
        continue;
      if (!stall.catchUp)
        due += stall.ms;
      else if (due < stall.at + stall.ms)
        due = stall.at + stall.ms;
    }
    return due;
  }

  double _start;
  double _nextBlock;
  double _nextCycle;
  int _blocks = 0;
  std::vector<Stall> _stalls;  // in time order
};
