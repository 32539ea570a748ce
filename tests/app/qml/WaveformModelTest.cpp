// A deck's waveform model fed by the engine's waveform messages over pipe 3: the track's peaks and
// their levels, the regular grid and the beat data that replaces it, the markers, what a skin's
// own model gets, and the inputs that must not break it.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <cmath>
#include <functional>
#include <limits>

#include "WaveformFeed.h"
#include "app/shell/panel/RegisterQmlTypes.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "fakes/WarningCapture.h"

namespace WaveformModelTestLocal {

using namespace wavefeed;

constexpr int kTenSeconds = 441000;
constexpr double kRate = 44100.0;
// One peak stands for 256 frames: 441000 / 256 is 1722.65, and the unfinished last peak does not
// count.
constexpr size_t kTenSecondPeaks = 1722;

/// The value a level holds for j: the largest of factor peaks from j * factor, at least 0.
float levelValue(const std::vector<float>& peaks, int factor, size_t j) {
  // Nothing checks the range, so (j + 1) * factor must not exceed the number of peaks. Factor 3
  // and j 2 read peaks 6, 7 and 8.
  float peak = 0.0f;
  for (size_t k = j * factor; k < (j + 1) * factor; ++k)
    peak = std::max(peak, peaks[k]);
  return peak;
}

QVector<int> positions(const QVector<WaveformMarker*>& markers) {
  QVector<int> result;
  for (const WaveformMarker* marker : markers)
    result.append(marker->position);
  return result;
}

// Adds the one engine property the models here depend on besides their messages. A model reads the
// zoom when it is made, so answerZoom has to run before a test first asks for that deck.
class WaveformModelTest : public WaveformFeed {
protected:
  /// The engine answers the zoom with its landed default, 10 s.
  void answerZoom(float normalized) {
    const char* path = "/Engine/Master/WaveformZoom";
    // The range runs from 1 to 40, so 0.2307692 stands for 1 + 0.2307692 * 39 = 10 seconds, and
    // 1.0 for 40.
    const State state =
        NormalizedFloatTranslator::createInitialState(normalized, 0.2307692f, 1.0f, 40.0f, 0.0f, "%.1f s");
    engineMap->createProperty(path, state, true)->setState(state, true);
    // The state has to cross the link first. Each try applies what has arrived, and the wait ends
    // only when the panel's translator holds the very value that was set.
    ASSERT_TRUE(waitFor([&] {
      panelMap->applyQueued();
      Property* zoom = panelMap->findProperty(path);
      ilx::RefPtr<NormalizedFloatTranslator> translator =
          zoom ? zoom->translatorAs<NormalizedFloatTranslator>() : nullptr;
      return translator && translator->value() == normalized;
    }));
  }
};

TEST_F(WaveformModelTest, ADecksStreamFillsTheModelASkinAskedForBeforeTheFirstMessage) {
  // Asked for before any message, so the stream has to fill this same object; the spies and a
  // skin's bindings would miss a second one made later.
  Sampler* asked = root->getSampler("/Engine/Deck2/Sampler");
  QSignalSpy newTrack(asked, &Sampler::newTrack);
  QSignalSpy loaded(asked, &Sampler::newTrackLoaded);
  QSignalSpy processed(asked, &Sampler::newSamplesProcessed);
  QSignalSpy gridLoaded(asked, &Sampler::phaseGridMarkersLoaded);
  QSignalSpy beatLength(asked, &Sampler::regularBeatLengthChanged);
  // The saw ends at 0.96, so the 0.99 at peak 1000 is the one maximum of the track.
  const std::vector<float> peaks = trackPeaks(kTenSecondPeaks, 1000);

  // 1722 peaks in messages of 574 make three messages, hence three newSamplesProcessed signals
  // below.
  loadTrack(1, kTenSeconds, kRate, peaks, 574);

  EXPECT_EQ(root->getSampler("/Engine/Deck2/Sampler"), asked);
  EXPECT_EQ(asked->deckIndex(), 1);
  EXPECT_EQ(deck(0)->trackLength(), 0) << "deck index 1 is the second deck";
  EXPECT_EQ(newTrack.count(), 1);
  EXPECT_EQ(loaded.count(), 1);
  EXPECT_EQ(processed.count(), 3);
  EXPECT_EQ(gridLoaded.count(), 1);
  EXPECT_EQ(beatLength.count(), 1);
  EXPECT_EQ(asked->trackLength(), kTenSeconds);
  EXPECT_EQ(asked->property("trackLength").toInt(), kTenSeconds);
  EXPECT_EQ(asked->sampleRate(), kRate);
  EXPECT_EQ(asked->expectedSampleCount(), int(kTenSecondPeaks));
  EXPECT_EQ(asked->processedSampleCount(), int(kTenSecondPeaks));
  EXPECT_FLOAT_EQ(asked->peakMaximum(), 0.99f);
  EXPECT_TRUE(asked->hasWaveform());
  // Even a complete track stays just below 1: 1722 * 256 is 440832 of 441000 frames, since the
  // tail has no peak of its own.
  EXPECT_DOUBLE_EQ(asked->loadedFraction(), 1722.0 * 256 / kTenSeconds);

  // One level per second, all of them kept up to date.
  ASSERT_EQ(asked->levelCount(), 10);
  // A demand level is one built because a painter asked for it. All ten levels here are built from
  // the start, so there is none.
  EXPECT_TRUE(asked->demandLevels().isEmpty());
  for (int index = 0; index < 10; ++index) {
    // The level at an index joins index + 1 peaks into one value. Peaks that do not fill a last
    // value are left out: factor 10 gives 172 values from 1722 peaks.
    const int factor = index + 1;
    const std::vector<float>* level = asked->level(index);
    ASSERT_NE(level, nullptr) << "factor " << factor;
    ASSERT_EQ(level->size(), kTenSecondPeaks / factor);
    for (size_t j = 0; j < level->size(); ++j)
      ASSERT_EQ((*level)[j], levelValue(peaks, factor, j)) << "factor " << factor << ", value " << j;
  }

  // A marker every half second, a downbeat every two.
  EXPECT_EQ(asked->regularBeatLength(), 22050);
  EXPECT_EQ(asked->property("regularBeatLength").toInt(), 22050);
  const QVector<WaveformMarker*> grid = asked->beatMarkers();
  // 441000 / 22050 gives 20 markers, at 0 to 418950; none stands at 441000 itself.
  ASSERT_EQ(grid.size(), 20);
  for (int i = 0; i < grid.size(); ++i) {
    EXPECT_EQ(grid[i]->position, i * 22050);
    EXPECT_EQ(grid[i]->beatNumber, i);
    EXPECT_EQ(grid[i]->kind, WaveformMarker::BeatKind);
    EXPECT_EQ(grid[i]->downbeat, i % 4 == 0) << i;
    EXPECT_FALSE(grid[i]->anchored);
    EXPECT_EQ(grid[i]->x, -1.0);
  }
  // A marker exactly at the position does not count as before it: 22050 gives the marker at 0, and
  // only 22051 gives the one at 22050. Position 0 has nothing before it and gives the first
  // marker, as does the track's end, which lies past the last one.
  EXPECT_EQ(asked->beatAtOrBefore(22050), grid[0]);
  EXPECT_EQ(asked->beatAtOrBefore(22051), grid[1]);
  EXPECT_EQ(asked->beatAtOrBefore(0), grid[0]);
  EXPECT_EQ(asked->beatAtOrBefore(kTenSeconds), grid[0]) << "no marker reaches the end";
  EXPECT_EQ(asked->nextBeat(grid[18]), grid[19]);
  EXPECT_EQ(asked->nextBeat(grid[19]), nullptr);
  EXPECT_EQ(asked->previousBeat(grid[0]), nullptr);
}

TEST_F(WaveformModelTest, ANewModelTakesTheZoomOfItsMomentAndKeepsIt) {
  Sampler* early = deck(0);
  EXPECT_EQ(early->eagerLevelCount(), 34) << "made before the engine's zoom arrived: 40 s";

  answerZoom(0.2307692f);
  // The first call of deck() for an index makes its model, so this must follow answerZoom; a model
  // made earlier would keep the 34 levels of 40 s.
  Sampler* atDefault = deck(1);
  EXPECT_EQ(atDefault->eagerLevelCount(), 10) << "the default 10 s";
  EXPECT_EQ(early->eagerLevelCount(), 34);

  // Back at 40 s a new model gets 34 levels again, while the second deck keeps its 10. That shows
  // the count is fixed when the model is made and does not follow the zoom.
  answerZoom(1.0f);
  EXPECT_EQ(deck(2)->eagerLevelCount(), 34);
  EXPECT_EQ(atDefault->eagerLevelCount(), 10);
  EXPECT_EQ(early->eagerLevelCount(), 34);
}

TEST_F(WaveformModelTest, BeatDataSplitOverTwoMessagesReplacesTheGridOnceComplete) {
  loadTrack(1, kTenSeconds, kRate, trackPeaks(kTenSecondPeaks, 0), kTenSecondPeaks);
  Sampler* model = deck(1);
  // Set by hand here; a model without a writer sends no requests at all.
  model->setRequestWriter(root->waveformRequestWriter());
  QSignalSpy anchorsChanged(model, &Sampler::tempoAnchorsChanged);
  QSignalSpy gridLoaded(model, &Sampler::phaseGridMarkersLoaded);
  const QVector<WaveformMarker*> regular = model->beatMarkers();

  // The second word counts int32 values, three to a beat: 27 announce nine beats.
  feed(BeatDataHeader, 1, words({0, 27, 0, 0, 0}));
  // The requests this test expects differ only in their last word, which is 0 while the track has
  // no anchors and 1 once it has some.
  EXPECT_EQ(takeRequest(), QByteArray::fromHex("10000000 10000000 01000000 03000000 00000000"))
      << "the track has no anchors until the beats say so";

  // Beats -4 to 4, 49000 frames apart; beats -2 and 2 are anchors.
  std::vector<std::array<int32_t, 3>> records;
  // Beat -4 stands at 10000, beat 0 at 206000 and beat 4 at 402000.
  for (int beat = -4; beat <= 4; ++beat)
    records.push_back({10000 + (beat + 4) * 49000, beat, beat == -2 || beat == 2 ? 1 : 0});
  feed(BeatData, 1, beats({records.begin(), records.begin() + 4}));
  EXPECT_EQ(model->beatMarkers(), regular) << "four of nine beats leave the grid as it was";
  EXPECT_EQ(gridLoaded.count(), 0);
  // An incomplete grid sends nothing either; the next request has to wait for the ninth beat.
  EXPECT_EQ(takeRequest(), QByteArray());

  feed(BeatData, 1, beats({records.begin() + 4, records.end()}));
  const QVector<WaveformMarker*> grid = model->beatMarkers();
  // The nine beats plus one marker added on each side.
  ASSERT_EQ(grid.size(), 11);
  EXPECT_EQ(gridLoaded.count(), 1);
  EXPECT_EQ(model->regularBeatLength(), kTenSeconds / 9);
  // The added markers stand one beat length, 441000 / 9 = 49000, beyond the outer beats: at -39000
  // and 451000, both off the track.
  EXPECT_EQ(grid.first()->position, 10000 - kTenSeconds / 9);
  EXPECT_EQ(grid.last()->position, 10000 + 8 * 49000 + kTenSeconds / 9);
  for (WaveformMarker* outer : {grid.first(), grid.last()}) {
    // The real beat -1 carries this number too, so the number alone does not tell an added marker
    // from a beat.
    EXPECT_EQ(outer->beatNumber, -1);
    EXPECT_FALSE(outer->downbeat);
    EXPECT_FALSE(outer->anchored);
    // isOutsideGrid asks whether the grid holds this marker object, not where it stands: null is
    // outside, while a marker before the track's start is inside.
    EXPECT_TRUE(model->isOutsideGrid(nullptr));
    EXPECT_FALSE(model->isOutsideGrid(outer));
  }
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(grid[i + 1]->position, records[i][0]);
    EXPECT_EQ(grid[i + 1]->beatNumber, records[i][1]);
    EXPECT_EQ(grid[i + 1]->anchored, records[i][2] == 1);
  }
  // Every fourth beat counted from 0 is a downbeat, on the negative side too: -4 is one and -2 is
  // not.
  EXPECT_TRUE(grid[1]->downbeat) << "beat -4";
  EXPECT_FALSE(grid[3]->downbeat) << "beat -2";
  EXPECT_TRUE(grid[5]->downbeat) << "beat 0";

  // The added marker in front shifts the beats by one, so beat -2 is grid[3] and beat 2 is
  // grid[7].
  EXPECT_EQ(model->tempoAnchors(), (QVector<WaveformMarker*>{grid[3], grid[7]}));
  EXPECT_EQ(model->anchorCount(), 2);
  EXPECT_TRUE(model->hasAnchors());
  EXPECT_EQ(model->firstAnchorPosition(), records[2][0]);
  // One signal for each anchor found. The two removals below add one each, which makes 4.
  EXPECT_EQ(anchorsChanged.count(), 2);
  EXPECT_TRUE(model->hasAnchorsOnBothSides(grid[5]));
  // Beat -3 lies before the first anchor and so has an anchor only after it.
  EXPECT_FALSE(model->hasAnchorsOnBothSides(grid[2]));
  EXPECT_EQ(takeRequest(), QByteArray::fromHex("10000000 10000000 01000000 03000000 01000000"));

  // The user removes both anchors: the last one tells the engine.
  model->removeTempoAnchor(grid[3]);
  // One anchor is left, so the engine's view of the track has not changed and nothing is sent.
  EXPECT_EQ(takeRequest(), QByteArray());
  model->removeTempoAnchor(grid[7]);
  EXPECT_EQ(takeRequest(), QByteArray::fromHex("10000000 10000000 01000000 03000000 00000000"));
  EXPECT_EQ(anchorsChanged.count(), 4);
}

TEST_F(WaveformModelTest, ABeatMessageOfTwentyFiveBytesHoldsTwoRecords) {
  loadTrack(0, kTenSeconds, kRate, trackPeaks(kTenSecondPeaks, 0), kTenSecondPeaks);
  feed(BeatDataHeader, 0, words({0, 6, 0, 0, 0}));
  // Two records take 24 bytes; the odd byte after them is ignored.
  feed(BeatData, 0, beats({{1000, 0, 0}, {23050, 1, 0}}) + QByteArray(1, '\x7f'));
  // The added markers stand 441000 / 2 = 220500 away, the track length divided by the number of
  // beats, and not the 22050 that lies between these two beats.
  EXPECT_EQ(positions(deck(0)->beatMarkers()), (QVector<int>{1000 - 220500, 1000, 23050, 23050 + 220500}));
}

TEST_F(WaveformModelTest, ALevelNobodyBuiltIsBuiltWhenAPainterNeedsItAndKeptUpToDate) {
  // 100 s: 100 levels, of which only the fine ones up to 34 and the coarse ones from 80 stay built.
  const int frames = 100 * 44100;
  // 4410000 / 256 gives 17226 peaks. Only the first 8000 are sent at first, so the later half of
  // the track stays empty.
  const int expected = frames / 256;
  const std::vector<float> peaks = trackPeaks(size_t(expected), 5);
  feed(NewTrack, 0);
  feed(TrackLength, 0, words({frames}));
  feed(SampleRate, 0, float64(kRate));
  feed(Samples, 0, float32s(peaks, 0, 4000));
  feed(Samples, 0, float32s(peaks, 4000, 4000));
  Sampler* model = deck(0);
  ASSERT_EQ(model->levelCount(), 100);
  // An index is one below its factor: 33 is the last of the fine levels, 79 the first of the
  // coarse ones.
  EXPECT_NE(model->level(33), nullptr);
  EXPECT_NE(model->level(79), nullptr);
  ASSERT_EQ(model->level(39), nullptr) << "factor 40 is neither fine nor coarse";

  // A column 39.5 peaks wide needs factor 40.
  const double width = 39.5 / expected;
  const double from = 0.1;
  const int length = int(std::floor(expected / 40.0 + 0.5));
  // The column's start is first moved down to a multiple of the width and then scaled to the
  // level's length. Here 43 widths make 0.0986, and times 431 that is 42.5, so column 42 with
  // peaks 1680 to 1719.
  const int column = int((from - std::fmod(from, width)) * length);
  EXPECT_EQ(model->sampleAt(from, from + width), levelValue(peaks, 40, size_t(column)));
  ASSERT_NE(model->level(39), nullptr);
  // Built from the peaks that have arrived, 8000 / 40 = 200 values, and not for the whole track.
  EXPECT_EQ(model->level(39)->size(), 8000u / 40);
  EXPECT_EQ(model->demandLevels(), QList<int>{39});
  EXPECT_EQ(model->sampleAt(0.9, 0.9 + width), 0.0f) << "that part of the track has not arrived";

  // The level built on demand grows with new peaks like the fixed ones, to 12000 / 40 = 300
  // values. Its neighbour at index 40, never asked for, stays unbuilt.
  feed(Samples, 0, float32s(peaks, 8000, 4000));
  EXPECT_EQ(model->level(39)->size(), 12000u / 40);
  EXPECT_EQ(model->demandLevels(), QList<int>{39});
  EXPECT_EQ(model->level(40), nullptr);

  // Whether read from the base peaks or through a finer level, each value is its span's peak.
  for (int index : {0, 30, 33, 39, 79, 96, 99}) {
    const int factor = index + 1;
    const std::vector<float>* level = model->level(index);
    ASSERT_NE(level, nullptr) << "factor " << factor;
    ASSERT_EQ(level->size(), 12000u / factor);
    for (size_t j = 0; j < level->size(); ++j)
      ASSERT_EQ((*level)[j], levelValue(peaks, factor, j)) << "factor " << factor << ", value " << j;
  }
}

// Each case starts from a freshly loaded ten-second track on the first deck.
struct MarkerCase {
  const char* name;
  // act sends the messages and check looks at the model afterwards. The two counts are the
  // markerPositionChanged signals and the debug lines that act alone may cause.
  std::function<void(Sampler*)> act;
  std::function<void(Sampler*)> check;
  int markerSignals;
  int debugLines;
};

TEST_F(WaveformModelTest, MarkersFollowTheirMessages) {
  const MarkerCase cases[] = {
      {"quick cue index 2 moves the cue numbered 3",
       [this](Sampler*) {
         // The data is a zero-based index and a position, while the cue's number and label count
         // from 1.
         feed(QuickCue, 0, words({2, 5000}));
       },
       [](Sampler* model) {
         const QVector<WaveformMarker*> cues = model->quickCueMarkers();
         ASSERT_EQ(cues.size(), 5);
         for (int i = 0; i < 5; ++i) {
           EXPECT_EQ(cues[i]->number, i + 1);
           EXPECT_EQ(cues[i]->label, QString::number(i + 1));
           EXPECT_EQ(cues[i]->kind, WaveformMarker::QuickCueKind);
           EXPECT_EQ(cues[i]->position, i == 2 ? 5000 : -1);
         }
       },
       1, 0},
      {"quick cue index 7 changes nothing",
       [this](Sampler*) {
         // There are five quick cues, so index 7 names none: no marker moves, and one debug line
         // reports it.
         feed(QuickCue, 0, words({7, 5000}));
       },
       [](Sampler* model) {
         for (WaveformMarker* cue : model->quickCueMarkers())
           EXPECT_EQ(cue->position, -1);
       },
       0, 1},
      {"a second cue moves the one cue marker",
       [this](Sampler* model) {
         feed(Cue, 0, words({1000}));
         WaveformMarker* first = model->cueMarker();
         feed(Cue, 0, words({2000}));
         // The same object is moved, so a pointer held from the first cue stays valid after the
         // second.
         EXPECT_EQ(model->cueMarker(), first);
       },
       [](Sampler* model) {
         ASSERT_NE(model->cueMarker(), nullptr);
         EXPECT_EQ(model->cueMarker()->position, 2000);
         EXPECT_EQ(model->cueMarker()->kind, WaveformMarker::CueKind);
         EXPECT_EQ(model->cueMarker()->label, "-1");
       },
       2, 0},
      {"a loop over the whole track does not switch",
       [this](Sampler* model) {
         // The refusal concerns only the switch: both markers are still placed, and each gives its
         // signal.
         feed(LoopIn, 0, words({0}));
         feed(LoopOut, 0, words({kTenSeconds}));
         model->switchLoop();
       },
       [](Sampler* model) {
         EXPECT_EQ(model->loopInMarker()->kind, WaveformMarker::LoopInKind);
         EXPECT_EQ(model->loopOutMarker()->kind, WaveformMarker::LoopOutKind);
         EXPECT_FALSE(model->loopActive());
       },
       2, 0},
      {"a loop from 1000 to 5000 switches on every call",
       [this](Sampler* model) {
         feed(LoopIn, 0, words({1000}));
         feed(LoopOut, 0, words({5000}));
         model->switchLoop();
         EXPECT_TRUE(model->loopActive());
         model->switchLoop();
       },
       [](Sampler* model) { EXPECT_FALSE(model->loopActive()); }, 2, 0},
      {"a loop ending before its start does not switch",
       [this](Sampler* model) {
         feed(LoopIn, 0, words({5000}));
         feed(LoopOut, 0, words({1000}));
         model->switchLoop();
       },
       [](Sampler* model) { EXPECT_FALSE(model->loopActive()); }, 2, 0},
      {"one loop end alone does not switch",
       [this](Sampler* model) {
         // The loop's start is still null here, so switchLoop must cope with a missing marker.
         feed(LoopOut, 0, words({5000}));
         model->switchLoop();
       },
       [](Sampler* model) {
         EXPECT_EQ(model->loopInMarker(), nullptr);
         EXPECT_FALSE(model->loopActive());
       },
       1, 0},
  };
  for (const MarkerCase& each : cases) {
    SCOPED_TRACE(each.name);
    // Loading a track removes the markers of the case before, so each case starts without cues or
    // loop ends.
    loadTrack(0, kTenSeconds, kRate, trackPeaks(kTenSecondPeaks, 0), kTenSecondPeaks);
    Sampler* model = deck(0);
    ASSERT_FALSE(model->loopActive()) << "the switch outlives a track: each case leaves it off";
    // The spy and the capture start after the load, so that its own signals and lines are not
    // counted.
    QSignalSpy moved(model, &Sampler::markerPositionChanged);
    WarningCapture lines;
    each.act(model);
    each.check(model);
    EXPECT_EQ(moved.count(), each.markerSignals);
    EXPECT_EQ(lines.debugLines().size(), each.debugLines) << lines.debugLines().join("\n").toStdString();
  }
}

// A new track and an aborted load both empty the model; only the signal tells them apart.
TEST_F(WaveformModelTest, AnAbortedLoadEmptiesTheModelAsANewTrackDoes) {
  for (int type : {NewTrack, LoadAborted}) {
    SCOPED_TRACE(type);
    loadTrack(0, kTenSeconds, kRate, trackPeaks(kTenSecondPeaks, 3), kTenSecondPeaks);
    Sampler* model = deck(0);
    // Fills everything a track can leave behind, so that the empty lists and null markers checked
    // below mean something.
    feed(Cue, 0, words({100}));
    feed(QuickCue, 0, words({0, 200}));
    feed(LoopIn, 0, words({300}));
    feed(LoopOut, 0, words({400}));
    model->addVisibleBeatMarker(model->beatMarkers().at(2));
    // Created after loadTrack, which itself begins with a new-track message that would otherwise
    // be counted.
    QSignalSpy newTrack(model, &Sampler::newTrack);
    QSignalSpy aborted(model, &Sampler::fileLoadAborted);

    feed(type, 0);

    EXPECT_EQ(newTrack.count(), type == NewTrack ? 1 : 0);
    EXPECT_EQ(aborted.count(), type == LoadAborted ? 1 : 0);
    EXPECT_EQ(model->trackLength(), 0);
    EXPECT_TRUE(model->baseSamples().empty());
    EXPECT_EQ(model->processedSampleCount(), 0);
    EXPECT_EQ(model->peakMaximum(), 0.0f);
    EXPECT_FALSE(model->hasWaveform());
    // The peaks of the levels are gone, although levelCount below still reports the ten of the
    // last track.
    EXPECT_EQ(model->level(0), nullptr);
    EXPECT_TRUE(model->beatMarkers().isEmpty());
    EXPECT_FALSE(model->hasVisibleBeatMarkers());
    EXPECT_EQ(model->cueMarker(), nullptr);
    EXPECT_EQ(model->loopInMarker(), nullptr);
    EXPECT_EQ(model->loopOutMarker(), nullptr);
    // Unlike the cue and loop markers, which become null, the five quick cues stay as objects and
    // only go back to position -1.
    ASSERT_EQ(model->quickCueMarkers().size(), 5);
    for (WaveformMarker* cue : model->quickCueMarkers())
      EXPECT_EQ(cue->position, -1);
    EXPECT_EQ(model->sampleRate(), kRate) << "kept for the next track";
    EXPECT_EQ(model->levelCount(), 10);
  }
}

TEST_F(WaveformModelTest, TheScratchWheelModeIsPassedOnAndNotKept) {
  QSignalSpy mode(deck(3), &Sampler::scratchWheelModeChanged);
  feed(ScratchWheelMode, 3, words({2}));
  ASSERT_EQ(mode.count(), 1);
  EXPECT_EQ(mode.at(0).at(0).toInt(), 2);
}

// ---- inputs that must not break the model --------------------------------------------------------

TEST_F(WaveformModelTest, AModelWithoutAWriterReplacesItsGridAndSendsNothing) {
  loadTrack(2, kTenSeconds, kRate, trackPeaks(kTenSecondPeaks, 0), kTenSecondPeaks);
  Sampler* model = deck(2);
  ASSERT_EQ(model->requestWriter(), nullptr) << "no widget shows the third deck";
  feed(BeatDataHeader, 2, words({0, 6, 0, 0, 0}));
  // Both beats carry the anchor flag, so the removals below reach the last anchor, the moment at
  // which a model with a writer would send a request.
  feed(BeatData, 2, beats({{1000, 0, 1}, {50000, 1, 1}}));
  EXPECT_EQ(positions(model->beatMarkers()), (QVector<int>{1000 - 220500, 1000, 50000, 50000 + 220500}));
  EXPECT_EQ(model->tempoAnchors().size(), 2);
  QSignalSpy anchorsChanged(model, &Sampler::tempoAnchorsChanged);
  for (WaveformMarker* anchor : model->tempoAnchors())
    model->removeTempoAnchor(anchor);
  EXPECT_EQ(anchorsChanged.count(), 2);
  EXPECT_EQ(unreadRequestBytes(), 0u);
}

TEST_F(WaveformModelTest, ANewTrackDropsTheBeatsAnnouncedForTheOldOne) {
  loadTrack(0, kTenSeconds, kRate, trackPeaks(kTenSecondPeaks, 0), kTenSecondPeaks);
  Sampler* model = deck(0);
  feed(BeatDataHeader, 0, words({0, 27, 0, 0, 0}));
  // Four of nine announced beats, left waiting when the next track starts. If they were kept, the
  // new track's beats would be added to them and complete a grid too early.
  feed(BeatData, 0, beats({{100, 0, 0}, {200, 1, 0}, {300, 2, 0}, {400, 3, 0}}));

  loadTrack(0, kTenSeconds, kRate, trackPeaks(kTenSecondPeaks, 0), kTenSecondPeaks);
  EXPECT_EQ(model->expectedBeatCount(), 0);
  feed(BeatDataHeader, 0, words({0, 9, 0, 0, 0}));
  // This header would announce ten beats, but its first word is 1 and not 0, so the three
  // announced before it stay in force.
  feed(BeatDataHeader, 0, words({1, 30, 0, 0, 0}));
  EXPECT_EQ(model->expectedBeatCount(), 3) << "a header of another status is not the panel's";
  feed(BeatData, 0, beats({{1000, 0, 0}, {50000, 1, 0}}));
  EXPECT_EQ(model->beatMarkers().size(), 20) << "two of three beats leave the regular grid";
  feed(BeatData, 0, beats({{99000, 2, 0}}));
  // Only the new track's beats are in the grid, with the added markers 441000 / 3 = 147000 frames
  // outside them.
  EXPECT_EQ(positions(model->beatMarkers()), (QVector<int>{1000 - 147000, 1000, 50000, 99000, 99000 + 147000}));
}

struct GridCase {
  const char* name;
  int frames;
  double rate;
};

TEST_F(WaveformModelTest, ATrackOrRateTooSmallForAGridGivesAnEmptyOne) {
  // The grid needs a marker spacing of half a second. A track of 13230 frames is shorter than one
  // spacing of 22050, and at a rate of 1 the spacing would be half a frame, which is none.
  const GridCase cases[] = {
      {"a 0.3 s track", 13230, kRate},
      {"a rate of 1", kTenSeconds, 1.0},
      {"a rate of 0", kTenSeconds, 0.0},
      {"a rate that is no number", kTenSeconds, std::numeric_limits<double>::quiet_NaN()},
      {"a negative length", -kTenSeconds, kRate},
      // Rates no audio track has: a grid of one marker per frame, or more markers than a vector
      // holds, would take the panel down.
      {"a rate of 2", kTenSeconds, 2.0},
      {"a rate of 2 after 300,000,000 frames", 300000000, 2.0},
      {"a rate just below the lowest", kTenSeconds, 999.0},
      {"a rate above the highest", kTenSeconds, 2e6},
      {"an infinite rate", kTenSeconds, std::numeric_limits<double>::infinity()},
  };
  for (const GridCase& each : cases) {
    SCOPED_TRACE(each.name);
    feed(NewTrack, 0);
    feed(TrackLength, 0, words({each.frames}));
    Sampler* model = deck(0);
    // Created between the length and the rate, so the single signals counted below come from the
    // rate message. An empty grid is announced just as a full one is.
    QSignalSpy gridLoaded(model, &Sampler::phaseGridMarkersLoaded);
    QSignalSpy beatLength(model, &Sampler::regularBeatLengthChanged);
    feed(SampleRate, 0, float64(each.rate));
    EXPECT_TRUE(model->beatMarkers().isEmpty());
    EXPECT_EQ(model->regularBeatLength(), 0);
    EXPECT_EQ(model->beatAtOrBefore(0), nullptr);
    EXPECT_EQ(gridLoaded.count(), 1);
    EXPECT_EQ(beatLength.count(), 1);
    // At least one level exists even for a negative length, so the peaks fed next have a place to
    // go.
    EXPECT_GE(model->levelCount(), 1);
    feed(Samples, 0, float32s(trackPeaks(64, 0), 0, 64));
    const float value = model->sampleAt(0.0, 0.01);
    // A NaN fails both comparisons, so this also catches a division by a zero length.
    EXPECT_TRUE(value >= 0.0f && value <= 1.0f) << value;
  }
}

TEST_F(WaveformModelTest, TheLongestTrackAtTheLowestRateGetsABoundedEvenGrid) {
  feed(NewTrack, 0);
  feed(TrackLength, 0, words({std::numeric_limits<int32_t>::max()}));
  feed(SampleRate, 0, float64(1000.0));
  Sampler* model = deck(0);
  // 1000 is still accepted as a rate, while the 999 of the test above gives an empty grid.
  EXPECT_EQ(model->sampleRate(), 1000.0);
  const QVector<WaveformMarker*> grid = model->beatMarkers();
  // A marker every half second would be 4.3 million of them; the grid spreads a quarter million
  // evenly over the whole track instead.
  ASSERT_GE(grid.size(), 200000);
  EXPECT_LE(grid.size(), 1 << 18);
  const int spacing = grid[1]->position - grid[0]->position;
  EXPECT_GE(spacing, 500);
  EXPECT_EQ(grid.last()->position, (grid.size() - 1) * spacing);
  // The last marker lies within two spacings of the end, so the grid covers the whole track
  // instead of stopping at its limit. With at most 262144 markers that takes a spacing of at least
  // 8192 frames.
  EXPECT_GT(grid.last()->position, std::numeric_limits<int32_t>::max() - 2 * spacing);
}

TEST_F(WaveformModelTest, BeatDataWithoutRecordsLeavesAnEmptyGrid) {
  loadTrack(0, kTenSeconds, kRate, trackPeaks(kTenSecondPeaks, 0), kTenSecondPeaks);
  Sampler* model = deck(0);
  QSignalSpy gridLoaded(model, &Sampler::phaseGridMarkersLoaded);
  QSignalSpy beatLength(model, &Sampler::regularBeatLengthChanged);
  // Eight bytes are less than one record of twelve, so this message brings no beats. None are
  // expected either, so the grid counts as complete and the regular one is replaced by nothing.
  feed(BeatData, 0, QByteArray(8, '\0'));
  EXPECT_TRUE(model->beatMarkers().isEmpty()) << "no beats were announced, so none complete a grid";
  // The length is 0, although there are no beats to divide the track by.
  EXPECT_EQ(model->regularBeatLength(), 0);
  EXPECT_EQ(gridLoaded.count(), 1);
  EXPECT_EQ(beatLength.count(), 1);
}

TEST_F(WaveformModelTest, WithoutATrackNothingHasLoadedAndNoColumnMatches) {
  loadTrack(0, kTenSeconds, kRate, trackPeaks(kTenSecondPeaks, 0), kTenSecondPeaks);
  Sampler* model = deck(0);
  // Both must hold while the track is loaded, or the false results below would prove nothing.
  // Frame 100 lies in the first hundredth, which ends at 4410.
  ASSERT_TRUE(model->positionInColumn(0.0, 0.01, 100));
  ASSERT_TRUE(model->columnInRange(0.1, 0.11, 0, kTenSeconds));
  feed(NewTrack, 0);
  // With a track length of 0 the fraction must be 0 and not the NaN of 0 / 0.
  EXPECT_EQ(model->loadedFraction(), 0.0);
  EXPECT_FALSE(model->positionInColumn(0.0, 0.01, 100));
  EXPECT_FALSE(model->columnInRange(0.1, 0.11, 0, kTenSeconds));
}

TEST_F(WaveformModelTest, MessagesShorterThanTheyClaimOrForNoDeckChangeNothing) {
  // Gives the first deck a valid length and rate, so a message that wrongly gets through shows as
  // a changed value.
  feed(TrackLength, 0, words({kTenSeconds}));
  feed(SampleRate, 0, float64(kRate));
  struct Case {
    const char* name;
    std::function<void()> send;
  };
  // These three go to the context object directly, because feed always writes a whole header with
  // the true length. The first claims 8 bytes and brings 4, the second claims -4, and the third
  // stops after 8 of the header's 12 bytes.
  QByteArray truncated = words({TrackLength, 0, 8, 1234});
  QByteArray negative = words({TrackLength, 0, -4, 1234});
  QByteArray headless = words({TrackLength, 0});
  const Case cases[] = {
      {"data shorter than the header says", [&] { root->processWaveformMessage(truncated.constData(), 16); }},
      {"a negative data length", [&] { root->processWaveformMessage(negative.constData(), 16); }},
      {"no whole header", [&] { root->processWaveformMessage(headless.constData(), 8); }},
      {"a sample rate of four bytes", [&] { feed(SampleRate, 0, words({0})); }},
      {"a track length of two bytes", [&] { feed(TrackLength, 0, QByteArray(2, '\x01')); }},
      {"a quick cue of four bytes", [&] { feed(QuickCue, 0, words({1})); }},
      {"a beat-data header of four bytes", [&] { feed(BeatDataHeader, 0, words({0})); }},
      {"an unknown type",
       [&] {
         // 13 is the first number after the known types, which end at 12.
         feed(13, 0, words({1, 2}));
       }},
      {"deck index 7", [&] { feed(TrackLength, 7, words({1234})); }},
      {"deck index -1", [&] { feed(TrackLength, -1, words({1234})); }},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    WarningCapture lines;
    each.send();
    // Each bad message is reported by exactly one debug line, and the checks after it show that
    // the first deck kept its state.
    EXPECT_EQ(lines.debugLines().size(), 1) << lines.debugLines().join("\n").toStdString();
    EXPECT_EQ(deck(0)->trackLength(), kTenSeconds);
    EXPECT_EQ(deck(0)->sampleRate(), kRate);
    EXPECT_EQ(deck(0)->quickCueMarkers().at(0)->position, -1);
    EXPECT_EQ(deck(0)->expectedBeatCount(), 0);
  }
  // Deck indexes 7 and -1 would be Deck8 and Deck0 by path. Models can be had for both, but the
  // messages above must not have reached them.
  EXPECT_EQ(root->getSampler("/Engine/Deck8/Sampler")->trackLength(), 0);
  EXPECT_EQ(root->getSampler("/Engine/Deck0/Sampler")->trackLength(), 0);
}

TEST_F(WaveformModelTest, TheUnknownTypeLineKeepsItsWording) {
  WarningCapture lines;
  feed(13, 0, words({1, 2}));
  ASSERT_EQ(lines.debugLines().size(), 1);
  // Compared character by character, spelling and double spaces included. The 8 counts the two
  // data words without the 12-byte header.
  EXPECT_EQ(lines.debugLines().at(0),
            "Sampler: Coult not add data because the DataHeaderType:  13  is unknown. Message has a length of:  8");
}

// Lists that only point at grid markers must forget the markers a new grid frees (the address
// sanitizer build catches a use of a freed one).
TEST_F(WaveformModelTest, ANewGridLeavesNoPointerToTheMarkersItFreed) {
  loadTrack(0, kTenSeconds, kRate, trackPeaks(kTenSecondPeaks, 0), kTenSecondPeaks);
  Sampler* model = deck(0);
  feed(BeatDataHeader, 0, words({0, 9, 0, 0, 0}));
  feed(BeatData, 0, beats({{1000, 0, 1}, {50000, 1, 0}, {99000, 2, 1}}));
  ASSERT_EQ(model->tempoAnchors().size(), 2);

  // Beat data again without a header: the grid it replaces held the anchors.
  feed(BeatData, 0, beats({{2000, 0, 0}, {51000, 1, 1}, {100000, 2, 0}}));
  ASSERT_EQ(model->beatMarkers().size(), 5);
  EXPECT_EQ(model->tempoAnchors().size(), 1);
  for (WaveformMarker* anchor : model->tempoAnchors())
    EXPECT_FALSE(model->isOutsideGrid(anchor)) << anchor->position;
  // The marker at index 1 is the beat at 2000, with the one anchor after it and none before.
  EXPECT_FALSE(model->hasAnchorsOnBothSides(model->beatMarkers().at(1)));

  // A second sample-rate message rebuilds the regular grid.
  model->addVisibleBeatMarker(model->beatMarkers().at(2));
  model->beatMarkers().at(2)->x = 12.0;
  feed(SampleRate, 0, float64(kRate));
  EXPECT_FALSE(model->hasVisibleBeatMarkers());
  EXPECT_TRUE(model->tempoAnchors().isEmpty());
  EXPECT_EQ(model->anchorCount(), 0);
  // Called after the rebuild on purpose: a list still holding freed markers would touch them here,
  // as the two anchor calls below would.
  model->clearVisibleBeatMarkers();
  EXPECT_FALSE(model->hasAnchorsOnBothSides(model->beatMarkers().at(5)));
  // This marker is no anchor, so removing it as one must leave all 20 grid markers in place.
  model->removeTempoAnchor(model->beatMarkers().at(5));
  EXPECT_EQ(model->beatMarkers().size(), 20);
}

TEST_F(WaveformModelTest, ASkinsOwnModelHasNoPathAndNoMessageReachesIt) {
  // The types must be registered before the component is loaded, or its import of Velk would fail.
  registerQmlTypes();
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData("import Velk 1.0\nSampler {}\n", QUrl());
  // The caller owns what create returns. Declared after the engine, the object is destroyed before
  // it.
  std::unique_ptr<QObject> created(component.create());
  ASSERT_NE(created, nullptr) << component.errorString().toStdString();
  auto* own = qobject_cast<Sampler*>(created.get());
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(own->path().isEmpty());
  // Without a path there is no deck, and -1 matches no deck that messages are sent to. The five
  // quick cues are there all the same.
  EXPECT_EQ(own->deckIndex(), -1);
  EXPECT_EQ(own->quickCueMarkers().size(), 5);

  loadTrack(0, kTenSeconds, kRate, trackPeaks(kTenSecondPeaks, 0), kTenSecondPeaks);
  EXPECT_EQ(deck(0)->trackLength(), kTenSeconds);
  EXPECT_NE(deck(0), own);
  EXPECT_EQ(own->trackLength(), 0);
  EXPECT_TRUE(own->beatMarkers().isEmpty());
  EXPECT_TRUE(own->baseSamples().empty());
  EXPECT_NE(QMetaType::type("Sampler*"), int(QMetaType::UnknownType));
  // Both spellings of the pointer type lead to the same registered type.
  EXPECT_EQ(QMetaType::type("Sampler *"), QMetaType::type("Sampler*"));
}

}  // namespace WaveformModelTestLocal
