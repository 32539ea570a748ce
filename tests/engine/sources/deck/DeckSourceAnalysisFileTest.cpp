// Damaged analysis files through the real deck source, loader and beat detector: the file the real
// writer made, damaged in one field, is refused (or its field corrected or dropped) with its log line within
// a second of Velk's own time, the track is analysed anew and its fresh analysis stored, and moving a beat
// anchor on the grid the deck then holds returns at once.
#include <QFile>
#include <cstring>
#include <functional>
#include <limits>

#include "DeckSourceRig.h"
#include "fakes/WarningCapture.h"
#include "support/JackTestPeriod.h"
#include "support/RunQueueWait.h"
#include "support/Watchdog.h"

namespace {

/// Where the fields of the deck's analysis record lie in a file without header strings (int32
/// version, has-header byte 0, then the record), found from the counts of its two beat lists.
struct RecordLayout {
  explicit RecordLayout(const QByteArray& file) {
    int32_t onsets = 0;
    std::memcpy(&onsets, file.constData() + onsetCount, 4);
    walker = onsetCount + 4 + 12 * onsets;
    gridCount = walker + 16;
    int32_t beats = 0;
    std::memcpy(&beats, file.constData() + gridCount, 4);
    grid = gridCount + 4;
    gridEnd = grid + 12 * beats;
  }

  static constexpr int record = 5;
  static constexpr int tempo = record;       // float64
  static constexpr int loopIn = record + 8;  // int32, then loop out, main cue, five quick cues
  static constexpr int loopOut = record + 12;
  static constexpr int mainCue = record + 16;
  static constexpr int quickCues = record + 20;
  static constexpr int detected = record + 40;  // float32, then the second BPM
  static constexpr int second = record + 44;
  static constexpr int firstBar = record + 48;  // int32, then the override
  static constexpr int firstBarOverride = record + 52;
  static constexpr int barOffset = record + 56;  // float32
  static constexpr int onsetCount = record + 60;
  static constexpr int onsets = record + 64;
  int walker;  // float32 tempo, int32 first beat, downbeat, bar offset
  int gridCount, grid, gridEnd;
};

/// Overwrites the field at with value's bytes (the machine's order is the file's, little-endian).
template <typename Value>
void put(QByteArray& bytes, int at, Value value) {
  const int size = static_cast<int>(sizeof value);
  bytes.replace(at, size, QByteArray(reinterpret_cast<const char*>(&value), size));
}

QByteArray contentOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

using DeckAnalysisFile = DeckSourceRig;

TEST_F(DeckAnalysisFile, DamagedRecordsAreRefusedAndTheTrackAnalysedAnew) {
  const QString track = clickTrack("click.wav", 20.0);
  loadNow(make(1), track);
  sources.clear();  // unloading stores the analysis once more
  const QByteArray valid = contentOf(path("click.vkd"));
  ASSERT_GT(valid.size(), RecordLayout::onsets);
  ASSERT_EQ(valid[4], '\0') << "a file without header strings";
  const RecordLayout at(valid);
  ASSERT_GT(at.gridEnd, at.grid);
  ASSERT_LT(at.gridEnd, valid.size());

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const int32_t int32Max = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* name;
    std::function<void(QByteArray&)> damage;
    const char* logged;
    bool refused;                                          // else the field is corrected and the record read
    std::function<void(DeckSource&)> corrected = nullptr;  // what the deck holds of a corrected field
  };
  const Case cases[] = {
      {"walker tempo 4.45e13 with an empty grid",
       [&](QByteArray& b) {
         put(b, at.walker, 4.45e13f);
         put(b, at.gridCount, int32_t{0});
         b.remove(at.grid, at.gridEnd - at.grid);
       },
       "BeatWalker: the stored grid is damaged (tempo 4.45e+13)", true},
      {"deck tempo 1e50", [&](QByteArray& b) { put(b, at.tempo, 1e50); }, "holds the tempo 1e+50", true},
      {"deck tempo NaN", [&](QByteArray& b) { put(b, at.tempo, double(nan)); }, "holds the tempo nan", true},
      {"detected BPM 3e38", [&](QByteArray& b) { put(b, at.detected, 3e38f); },
       "The beat record of the analysis file is damaged (detected BPM 3e+38)", true},
      {"detected BPM NaN", [&](QByteArray& b) { put(b, at.detected, nan); },
       "Unable to read the current BPM for this audio file", false},
      {"second BPM infinite", [&](QByteArray& b) { put(b, at.second, std::numeric_limits<float>::infinity()); },
       "The beat record of the analysis file is damaged (second BPM inf)", true},
      {"first bar before the track", [&](QByteArray& b) { put(b, at.firstBar, int32_t{-5}); },
       "The beat record of the analysis file is damaged (first bar at frame -5)", true},
      {"first bar override past the track", [&](QByteArray& b) { put(b, at.firstBarOverride, int32Max); },
       "The beat record of the analysis file is damaged (first bar override at frame 2147483647)", true},
      {"bar offset 1e30 beats", [&](QByteArray& b) { put(b, at.barOffset, 1e30f); },
       "The beat record of the analysis file is damaged (bar offset 1e+30)", true},
      {"onset count beyond the file", [&](QByteArray& b) { put(b, RecordLayout::onsetCount, int32Max); },
       "The beat lists of the analysis record are damaged", true},
      {"onset past the track", [&](QByteArray& b) { put(b, RecordLayout::onsets, int32Max); },
       "The beat lists of the analysis record are damaged", true},
      {"onset strength NaN", [&](QByteArray& b) { put(b, RecordLayout::onsets + 4, nan); },
       "The beat lists of the analysis record are damaged", true},
      {"walker first beat int32 min",
       [&](QByteArray& b) { put(b, at.walker + 4, std::numeric_limits<int32_t>::min()); },
       "BeatWalker: the stored grid is damaged (first beat at frame -2147483648)", true},
      {"walker downbeat 9", [&](QByteArray& b) { put(b, at.walker + 8, int32_t{9}); },
       "BeatWalker: the stored grid is damaged (downbeat 9)", true},
      {"grid beat before the track", [&](QByteArray& b) { put(b, at.grid, int32_t{-1}); },
       "BeatWalker: the stored grid is damaged (grid entries)", true},
      {"grid beats out of order", [&](QByteArray& b) { put(b, at.grid + 24, int32_t{0}); },
       "BeatWalker: the stored grid is damaged (grid entries)", true},
      {"grid tag int32 max", [&](QByteArray& b) { put(b, at.grid + 8, int32Max); },
       "BeatWalker: the stored grid is damaged (grid entries)", true},
      {"main cue past the track", [&](QByteArray& b) { put(b, RecordLayout::mainCue, int32Max); },
       "holds the main cue at frame 2147483647, outside the track", false,
       [](DeckSource& source) { EXPECT_EQ(source.getMainCue(), 0); }},
      {"quick cue before the track", [&](QByteArray& b) { put(b, RecordLayout::quickCues + 8, int32_t{-7}); },
       "holds the quick cue at frame -7, outside the track", false,
       [](DeckSource& source) { EXPECT_EQ(source.getQuickCue(2), -1); }},
      {"loop out before loop in",
       [&](QByteArray& b) {
         put(b, RecordLayout::loopIn, int32_t{30000});
         put(b, RecordLayout::loopOut, int32_t{100});
       },
       "holds the loop at frame 30000, outside the track", false,
       [](DeckSource& source) {
         EXPECT_EQ(source.getLoopIn(), 0);
         EXPECT_EQ(source.getLoopOut(), source.getTotalLength());
       }},
      {"peak block empty",
       [&](QByteArray& b) {
         b.truncate(at.gridEnd);
         b.append(4, '\0');  // the peak count 0 and no peaks
       },
       "holds no peaks", true},
      {"header string of 64 MiB",
       [&](QByteArray& b) {
         QByteArray header(1, '\1');
         header += QByteArray(64 << 20, 'x') + QByteArray(13, '\0');
         b.replace(4, 1, header);
       },
       "holds a header string longer than 65535 bytes", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray damaged = valid;
    c.damage(damaged);
    QFile file(path("click.vkd"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(damaged), damaged.size());
    file.close();
    WarningCapture capture;
    observer.clear();
    DeckSource& source = make(1);
    source.load(track, false, -1.0, true, false);
    const auto logged = [&] { return !capture.warnings().filter(QString::fromUtf8(c.logged)).isEmpty(); };
    // The line comes within a second of Velk's own time: the wall time less every thread's wait for
    // a processor meanwhile (the loader's and the decoder's among them). The wait is the hang bound.
    // Sanitized code loads and decodes about six times slower (this test takes 25 s under the thread
    // sanitizer against 4 s in the normal build, and a report 0.25 to 0.8 s of own time): there the
    // second is four.
    const double reportMs = TestSupport::kSanitizedBuild ? 4000.0 : 1000.0;
    bool reported = false;
    const TestSupport::OwnTime reporting =
        TestSupport::ownTimeOfProcess([&] { reported = TestSupport::waitFor(logged, 60000); });
    EXPECT_TRUE(reported) << capture.warnings().join("\n").toStdString();
    ASSERT_TRUE(reporting.known) << "the kernel keeps no scheduler statistics";
    EXPECT_LT(reporting.ownMs, reportMs) << reporting.machineMs << " ms more waiting for a processor";
    ASSERT_TRUE(observer.waitFor("trackDecoded 1"));
    // The fresh analysis of the same track is the file the writer made at first.
    EXPECT_EQ(contentOf(path("click.vkd")) == valid, c.refused);
    EXPECT_NEAR(source.getBpm(), 120.0, 0.05);
    if (c.corrected)
      c.corrected(source);
    TestSupport::withinWatchdog(1000, "moving a beat anchor",
                                [&] { source.moveBeatAnchor(4 * kBeat, 4 * kBeat + 500); });
    sources.clear();
  }
}

}  // namespace
