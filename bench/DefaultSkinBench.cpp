// The Default skin's main window at 1280 x 800 with four decks playing, fed as the engine feeds the
// panel: over a real port, whose engine end (the panel tests' link) first sends each deck's track
// on the waveform pipe (levels, beat list with tempo anchors, cue, loop and quick cues) and then,
// at 60 frames per second, every deck's track position, song position, times and meter and the
// master and cue meters as state messages. The panel's end serves its pipes as the panel's idle
// does (the map thread collects, the GUI thread applies the queue and takes the waveform messages)
// and the view draws. Every frame is timed as the panel's view times its frames, from the start of
// the scene's synchronisation to the end of rendering, and kept: target median under 8 ms on the
// software backend, p99 reported. Run it under xvfb-run; Qt Quick draws in software unless
// QT_QUICK_BACKEND says otherwise.

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QQuickWindow>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Percentile.h"
#include "QuickBenchSupport.h"
#include "SkinWindowBench.h"
#include "WaveformFeed.h"
#include "common/state/files/TextStateFile.h"
#include "common/state/translators/ChildListTranslator.h"
#include "common/state/translators/IntegerTranslator.h"
#include "common/state/translators/MeterTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TimeTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"

namespace {

constexpr int kDecks = 4;
constexpr double kRate = 44100;
constexpr int kTrackFrames = 5 * 60 * 44100;  // five minutes
constexpr int kFramesPerLevel = 256;
constexpr int kLevelsPerMessage = 4096;
constexpr int kBeatFrames = 22050;  // 120 BPM
constexpr int kFramesPerVideoFrame = 735;
constexpr qint64 kVideoFrameNs = 1000000000 / 60;
constexpr int kVideoFrames = 600;

State fraction(float value) {
  return NormalizedFloatTranslator::createInitialState(value, 0.0f, 0.0f, 1.0f, 0.0f, "%.2f");
}

/// The panel's end of the link with the skin shown, and the engine's end playing four decks.
class FourDecksFeed : public WaveformFeed {
public:
  void TestBody() override {}

  void run(benchmark::State& state) {
    SetUp();
    if (!HasFatalFailure())
      _run(state);
    else
      state.SkipWithError("the port did not open");
    _window.reset();
    TearDown();
  }

private:
  void _run(benchmark::State& state) {
    services.skin = QString(VELK_SKINS_DIR) + "/Default";
    if (!loadTextStateFile(services.skin + "/Schemes/Default.scheme", panelMap.get(), QString())) {
      state.SkipWithError("the scheme did not load");
      return;
    }
    _createEngineStates();
    _window = std::make_unique<ResizeableWidget>();
    // The browser's widgets lie in the main window.
    services.window = _window.get();
    VelkDeclarativeView* view = SkinBench::showMainSkin(*_window, *root, services.skin);
    if (!view) {
      state.SkipWithError("the skin did not load");
      return;
    }
    // The skin has asked for its states and the peer has answered once the last control made, the
    // last deck's second effect slot, is alive.
    const bool answered = waitFor([&] {
      panelMap->applyQueued();
      QQuickItem* mix = QuickBench::itemsNamed(view->rootObject(), "DeckD.FX2.Mix").value(0);
      return mix && mix->isEnabled();
    });
    if (!answered) {
      state.SkipWithError("the skin's states did not arrive");
      return;
    }
    for (int deck = 0; deck < kDecks; ++deck)
      _loadTrack(deck);
    if (HasFatalFailure()) {
      state.SkipWithError("a waveform message did not arrive");
      return;
    }
    QQuickWindow* window = view->quickWindow();
    QuickBench::FrameTimer frames(window);

    std::vector<double> frameMs;
    QElapsedTimer clock;
    clock.start();
    int tick = 0;
    for (auto _ : state) {
      ++tick;
      // The next video frame's turn, the panel idling meanwhile.
      waitFor([&] { return clock.nsecsElapsed() >= tick * kVideoFrameNs; });
      _sendPlayingStates(tick);
      if (!waitForQueued(_changesPerFrame)) {
        state.SkipWithError("the states of a frame did not arrive");
        return;
      }
      panelMap->applyQueued();
      deliver();
      if (!QuickBench::waitForFrame(window)) {
        state.SkipWithError("no frame");
        return;
      }
      state.SetIterationTime(double(frames.lastNs()) / 1e9);
      frameMs.push_back(double(frames.lastNs()) / 1e6);
    }
    state.counters["median_ms"] = percentile(frameMs, 0.5);
    state.counters["p99_ms"] = percentile(frameMs, 0.99);
  }

  /// The engine's side of every state the skin shows, as the engine's nodes start them (two effect
  /// slots per deck, four samplers); the decks play.
  void _createEngineStates() {
    auto create = [&](const std::string& path, const State& initial) {
      return engineMap->createProperty(path, initial, true);
    };
    const State off = TwoStateTranslator::createInitialState(false, false, "Off", "On");
    const State trigger = ActionTriggerTranslator::createInitialState(false, false, "Idle", "Action");
    const State hold = ActionHoldTranslator::createInitialState(false, false, "Off", "On");
    const State half = NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0.0f, 100.0f, 0.0f, "%.0f %%");
    const State none = StringTranslator::createInitialState(QByteArray());
    create("/Engine/Master/WaveformZoom",
           NormalizedFloatTranslator::createInitialState(0.2307692f, 0.2307692f, 1.0f, 40.0f, 0.0f, "%.1f s"));
    for (const char* name : {"Crossfader", "CrossfaderCurve", "CueMix", "CueVolume", "MasterVolume"})
      create(std::string("/Engine/Master/") + name, half);
    create("/Engine/Master/CrossfaderStyleSelect",
           StringListTranslator::createInitialState(0, 0, {"Standard", "Filter", "Duck", "Cut", "Morph"}));
    create("/Engine/Master/MasterDeckSet",
           StringListTranslator::createInitialState(0, 0, {"Deck A", "Deck B", "Deck C", "Deck D", "External"}));
    create("/Engine/Master/Record", off);
    create("/Engine/Master/RecordFile", StringTranslator::createInitialState("SAVE..."));
    create("/Engine/Master/RecordTime", StringTranslator::createInitialState("00:00:00"));
    create("/Engine/Samplers/children", ChildListTranslator::createInitialStateFromList(
                                            {"CurrentFolder", "Sampler1", "Sampler2", "Sampler3", "Sampler4"}));
    for (int sampler = 1; sampler <= 4; ++sampler) {
      const std::string prefix = "/Engine/Samplers/Sampler" + std::to_string(sampler) + "/";
      for (const char* name : {"Play", "Stop", "PlayState"})
        create(prefix + name, off);
      create(prefix + "Volume", half);
      create(prefix + "Load", none);
      create(prefix + "SampleName", StringTranslator::createInitialState("Sample " + QByteArray::number(sampler)));
    }
    for (int deck = 1; deck <= kDecks; ++deck) {
      const std::string prefix = "/Engine/Deck" + std::to_string(deck);
      create(prefix + "/Deck/Play", TwoStateTranslator::createInitialState(true, false, "Pause", "Play"));
      for (const char* name :
           {"Sync", "SyncLEDState", "CueLEDState", "DoubleInstance", "KeyTempoLock", "Loop", "DeckIsMaster"})
        create(prefix + "/Deck/" + name, off);
      for (const char* name : {"LoadTrackToDeck", "LoopIn", "LoopOut", "TapTempo", "ResetTempo"})
        create(prefix + "/Deck/" + name, trigger);
      for (const char* name : {"CueAction", "NudgeBackward", "NudgeForward"})
        create(prefix + "/Deck/" + name, hold);
      for (const char* name : {"Speed", "SetSongPosition"})
        create(prefix + "/Deck/" + name, half);
      create(prefix + "/Deck/SpeedRange",
             StringListTranslator::createInitialState(1, 1, {"4%", "8%", "10%", "20%", "50%", "100%"}));
      create(prefix + "/Deck/DoubleInstanceTarget",
             StringListTranslator::createInitialState(0, 0, {"None", "A", "B", "C", "D"}));
      create(prefix + "/Deck/TrackName",
             StringTranslator::createInitialState("/music/Track " + QByteArray::number(deck) + ".wav"));
      create(prefix + "/Deck/ArtistName", StringTranslator::createInitialState("Artist " + QByteArray::number(deck)));
      create(prefix + "/Deck/SongName", StringTranslator::createInitialState("Song " + QByteArray::number(deck)));
      create(prefix + "/Deck/SetOriginalTempo", none);
      create(prefix + "/Deck/CurrentBPM", StringTranslator::createInitialState("120.00"));
      create(prefix + "/Mixer/Volume", fraction(1.0f));
      for (const char* name : {"EqGain", "EqHigh", "EqMid", "EqLow"})
        create(prefix + "/Mixer/" + name, half);
      for (const char* name : {"EqHighKill", "EqMidKill", "EqLowKill", "GainKill", "PFL"})
        create(prefix + "/Mixer/" + name, off);
      for (const char* side : {"Left", "Right"})
        create("/Engine/Master/Deck" + std::to_string(deck) + "Crossfader" + side, off);
      create(prefix + "/Mixer/FXRack/children", ChildListTranslator::createInitialStateFromList({"FX1", "FX2"}));
      for (const char* slot : {"FX1", "FX2"}) {
        const std::string fx = prefix + "/Mixer/FXRack/" + slot + "/";
        create(fx + "Effect", StringListTranslator::createInitialState(1, 0, {"", "Delay", "Reverb", "Flanger"}));
        create(fx + "Enable", TwoStateTranslator::createInitialState(true, false, "Off", "On"));
        create(fx + "Mix", half);
      }
      _positions.push_back(create(prefix + "/Deck/TrackPosition", IntegerTranslator::createInitialState(0)));
      _songPositions.push_back(create(prefix + "/Deck/SongPosition", fraction(0.0f)));
      for (const char* time : {"/Deck/ElapsedTime", "/Deck/RemainingTime"})
        _times.push_back(create(prefix + time, TimeTranslator::createInitialState()));
      _meters.push_back(create(prefix + "/Mixer/VolumeMeter", MeterTranslator::createInitialState()));
    }
    for (const char* meter : {"/Engine/Master/MasterMeter", "/Engine/Master/CueMeter"})
      _meters.push_back(create(meter, MeterTranslator::createInitialState()));
    _changesPerFrame = int(_positions.size() + _songPositions.size() + _times.size() + _meters.size());
  }

  /// A five-minute track on the waveform pipe as the engine's waveform node sends it.
  void _loadTrack(int deck) {
    using namespace wavefeed;
    const std::vector<float> levels = trackPeaks(kTrackFrames / kFramesPerLevel + 1, 1000);
    loadTrack(deck, kTrackFrames, kRate, levels, kLevelsPerMessage);
    std::vector<std::array<int32_t, 3>> grid;
    for (int32_t beat = 0; beat * kBeatFrames < kTrackFrames; ++beat)
      grid.push_back({beat * kBeatFrames, beat, beat % 32 == 0 ? 1 : 0});
    feed(BeatDataHeader, deck, words({0, int32_t(grid.size())}));
    feed(BeatData, deck, beats(grid));
    feed(Cue, deck, words({5 * kBeatFrames}));
    feed(LoopIn, deck, words({8 * kBeatFrames}));
    feed(LoopOut, deck, words({16 * kBeatFrames}));
    for (int32_t cue = 0; cue < 5; ++cue)
      feed(QuickCue, deck, words({cue, (3 + 4 * cue) * kBeatFrames}));
  }

  /// One video frame of four decks playing, from the engine's end: each deck a little further on.
  void _sendPlayingStates(int tick) {
    for (int deck = 0; deck < kDecks; ++deck) {
      const int position = (10 * kBeatFrames + deck * 1000 + tick * kFramesPerVideoFrame) % kTrackFrames;
      _positions[deck]->translatorAs<IntegerTranslator>()->setValue(position);
      _songPositions[deck]->translatorAs<NormalizedFloatTranslator>()->setValue(float(position) / kTrackFrames, 0, 0);
    }
    for (size_t each = 0; each < _times.size(); ++each)
      _times[each]->translatorAs<TimeTranslator>()->setTime(0, uint8_t(tick / 3600 % 60), uint8_t(tick / 60 % 60),
                                                            uint8_t(tick * 100 / 60 % 100));
    for (size_t each = 0; each < _meters.size(); ++each)
      _meters[each]->translatorAs<MeterTranslator>()->setValue(0.5f + 0.4f * std::sin(tick * 0.3f + each), 0, 0);
  }

  std::unique_ptr<ResizeableWidget> _window;
  std::vector<Property*> _positions, _songPositions, _times, _meters;
  int _changesPerFrame = 0;
};

void FourDecksPlaying(benchmark::State& state) {
  FourDecksFeed feed;
  feed.run(state);
}
BENCHMARK(FourDecksPlaying)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(kVideoFrames);

}  // namespace
