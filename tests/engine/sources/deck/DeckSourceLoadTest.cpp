// Loading through the real track loader: what a deck hears about a threaded load, the beat-data
// chunks, cues and loop kept in the analysis file, and the loads that never start.
#include <QFile>
#include <cstring>

#include "DeckSourceRig.h"
#include "engine/sources/deck/ScratchDeck.h"
#include "fakes/WarningCapture.h"

namespace {

/// One beat-data chunk as the waveform display reads it.
struct Chunk {
  // Here first is the number the caller gave serializeBeatMap in the opening chunk and -1 in one
  // that continues it. values counts the ints of the whole grid, not those of this chunk, so data
  // may hold fewer.
  int32_t first = 0, values = 0, beatLength = 0;
  double bpm = 0.0;
  std::vector<int32_t> data;
};

// Copies a packed 20-byte header (int32 at 0 and 4, double at 8, int32 at 16) in the machine's
// byte order, then the ints behind it. The size isn't checked: bytes must hold the header.
Chunk parse(const QByteArray& bytes) {
  Chunk chunk;
  const char* p = bytes.constData();
  std::memcpy(&chunk.first, p, 4);
  std::memcpy(&chunk.values, p + 4, 4);
  std::memcpy(&chunk.bpm, p + 8, 8);
  std::memcpy(&chunk.beatLength, p + 16, 4);
  // The count comes from the chunk's size, since values spans all chunks: 1220 bytes hold 300
  // ints.
  chunk.data.resize((bytes.size() - 20) / 4);
  std::memcpy(chunk.data.data(), p + 20, chunk.data.size() * 4);
  return chunk;
}

using DeckSourceLoad = DeckSourceRig;

TEST_F(DeckSourceLoad, AThreadedLoadReportsTrackLengthPeaksBeatDataThenDecoded) {
  const QString track = clickTrack("clïck ♪.wav");
  DeckSource& source = make(1);
  // The fourth argument asks for the loader thread, so the checks have to wait for trackDecoded;
  // loadNow passes false and finds the track decoded on return.
  source.load(track, false, -1.0, true, true);
  ASSERT_TRUE(observer.waitFor("trackDecoded 1"));
  EXPECT_TRUE(source.isFullyDecoded());
  EXPECT_TRUE(source.getLoadOption());
  EXPECT_EQ(source.getFileName(), track);

  const QStringList lines = observer.lines();
  // Gives -1 for a missing line, which would pass as the earlier one in the order checks; the
  // matches and counts asserted before them rule that out.
  auto first = [&](const QString& prefix) {
    for (int i = 0; i < lines.size(); ++i)
      if (lines[i].startsWith(prefix))
        return i;
    return -1;
  };
  EXPECT_EQ(observer.matching("trackInfoChanged"), QStringList{"trackInfoChanged 1 " + track + " 1 0"});
  // 60 s * 44100 Hz = 2646000 frames.
  EXPECT_EQ(observer.matching("trackLengthChanged"), QStringList{"trackLengthChanged 1 2646000 44100"});
  ASSERT_GE(observer.count("levelsChanged 1"), 1);
  ASSERT_GE(observer.count("beatMapData 1"), 1);
  EXPECT_LT(first("trackInfoChanged"), first("trackLengthChanged"));
  EXPECT_LT(first("trackLengthChanged"), first("levelsChanged"));
  EXPECT_LT(first("levelsChanged"), first("beatMapData"));
  EXPECT_LT(first("beatMapData"), first("trackDecoded"));

  const std::vector<QByteArray> chunks = observer.chunks();
  ASSERT_EQ(chunks.size(), 1u);
  const Chunk chunk = parse(chunks[0]);
  EXPECT_EQ(chunk.first, 0);
  EXPECT_NEAR(chunk.bpm, 120.0, 0.05);
  EXPECT_NEAR(chunk.beatLength, kBeat, 1);
  ASSERT_GT(chunk.values, 0);
  EXPECT_EQ(chunk.values % 3, 0);
  ASSERT_EQ(static_cast<int>(chunk.data.size()), chunk.values);
  // (position, beat number, anchor flag): the click track's beats, numbered through the bars.
  for (int k = 0; k + 1 < chunk.values / 3; ++k) {
    EXPECT_NEAR(chunk.data[3 * k + 3] - chunk.data[3 * k], kBeat, 60) << k;
    // Adding 4 keeps the step positive where a new bar begins: from 3 to 0 it is (0 - 3 + 4) % 4 =
    // 1.
    EXPECT_EQ((chunk.data[3 * k + 4] - chunk.data[3 * k + 1] + 4) % 4, 1) << k;
    EXPECT_EQ(chunk.data[3 * k + 2], 0) << k;
  }
}

TEST_F(DeckSourceLoad, ALargeGridGoesOutInChunksThatLeaveRoomInTheMessage) {
  // 1000 s at 8 kHz: a 600 BPM grid fills every one-second bucket with ten beats.
  const juce::File track = file("long.wav");
  // The clicks only give the file its length; the grid under test comes from setTrackBpm.
  const ClickTrack::Track beats = ClickTrack::beatsOf(1000.0, 120.0, 0.0, 0.0, 8000.0);
  const std::vector<float> clicks = ClickTrack::samples(beats, 8000.0);
  ASSERT_TRUE(Fixtures::write(track, beats.frames, 1, 8000.0, 16, [&](int, int f) { return clicks[f]; }));
  DeckSource& source = make(2);
  loadNow(source, path("long.wav"));
  source.setTrackBpm(600.0);
  // Drops the chunk the load itself sent, so that the two counted below come from
  // serializeBeatMap.
  observer.clear();
  source.serializeBeatMap(7, 40000);

  const std::vector<QByteArray> chunks = observer.chunks();
  ASSERT_EQ(chunks.size(), 2u);
  const Chunk a = parse(chunks[0]);
  const Chunk b = parse(chunks[1]);
  EXPECT_EQ(a.first, 7);
  EXPECT_EQ(b.first, -1);
  // 1000 s * 10 beats * 3 ints = 30000, the total, repeated in both headers.
  EXPECT_EQ(a.values, 30000);
  EXPECT_EQ(b.values, 30000);
  EXPECT_EQ(a.data.size() + b.data.size(), 30000u);
  for (const QByteArray& bytes : chunks) {
    // 65535 - 276 = 65259 bytes take 5438 whole beats of 12 bytes, so 10000 beats need two chunks.
    EXPECT_LE(bytes.size() - 20, 65259);  // the beat data leave 276 bytes of the message free
    EXPECT_LE(bytes.size(), 65535);
  }
  // A beat's three ints are never split between the chunks.
  EXPECT_EQ(a.data.size() % 3, 0u);
  // The third int from the end is the last beat's position; a beat lasts 8000 * 60 / 600 = 800
  // frames.
  EXPECT_EQ(b.data[0], a.data[a.data.size() - 3] + 800);  // the second carries on where the first ended
}

TEST_F(DeckSourceLoad, CuesAndLoopComeBackFromTheAnalysisFile) {
  const QString track = clickTrack();
  {
    DeckSource& source = clickDeck(1);
    const int32_t cues[] = {1000, 50000, 100000, 150000, 200000};
    for (int i = 0; i < 5; ++i)
      source.setQuickCueAt(i, cues[i]);
    // setMainCue takes the deck's current position, so the move must have taken effect first.
    moveTo(source, 300000);
    source.setMainCue();
    source.setLoopPoints(44100, 88200, false);
    // This destroys the deck, so source must not be used after it.
    sources.clear();  // unloading writes the analysis file
  }
  ASSERT_TRUE(QFile::exists(path("click.vkd")));
  // Leaves only what the second load reports from the file.
  observer.clear();
  DeckSource& again = make(1);
  loadNow(again, track);
  EXPECT_EQ(observer.matching("quickCueChanged"),
            (QStringList{"quickCueChanged 1 0 1000 1", "quickCueChanged 1 1 50000 1", "quickCueChanged 1 2 100000 1",
                         "quickCueChanged 1 3 150000 1", "quickCueChanged 1 4 200000 1"}));
  EXPECT_EQ(observer.matching("cuePointChanged"), QStringList{"cuePointChanged 1 300000 0"});
  EXPECT_EQ(again.getMainCue(), 300000);
  EXPECT_EQ(again.getLoopIn(), 44100);
  EXPECT_EQ(again.getLoopOut(), 88200);
  EXPECT_NEAR(again.getBpm(), 120.0, 0.05);
}

TEST_F(DeckSourceLoad, AMissingTrackIsUnloadedAndStartsNoLoader) {
  DeckSource& source = make(3);
  // An absent absolute path, an empty one and a relative one.
  for (const QString& missing : {path("nothing.wav"), QString(), QStringLiteral("relative.wav")}) {
    observer.clear();
    source.load(missing, false, -1.0, true, false);
    // Comparing the whole list also shows that no track info or length went out first.
    EXPECT_EQ(observer.lines(), QStringList{"trackUnloaded 3"}) << missing.toStdString();
    EXPECT_FALSE(source.trackLoader()->isThreadRunning());
  }
  EXPECT_TRUE(source.getFileName().isEmpty());
}

// A file whose name promises audio but holds none leaves the deck empty, and the log names it.
TEST_F(DeckSourceLoad, AFileWithoutAudioIsUnloadedAndTheLogNamesIt) {
  // The temporary creates a file of zero bytes and closes it at the end of the statement.
  QFile(path("empty.mp3")).open(QIODevice::WriteOnly);
  QFile text(path("text.wav"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("This is not audio, whatever its name says.\n");
  // Flushes the text to disk before the deck reads it.
  text.close();
  DeckSource& source = make(2);
  for (const QString& bad : {path("empty.mp3"), path("text.wav")}) {
    SCOPED_TRACE(bad.toStdString());
    observer.clear();
    // A new capture for each file, so a warning about the first can't satisfy the check for the
    // second.
    WarningCapture warnings;
    source.load(bad, false, -1.0, false, false);
    EXPECT_EQ(observer.lines(), QStringList{"trackUnloaded 2"});
    EXPECT_FALSE(source.isFullyDecoded());
    EXPECT_FALSE(warnings.warnings().filter(bad).isEmpty()) << warnings.warnings().join("\n").toStdString();
  }
}

TEST_F(DeckSourceLoad, NoAnalysisIsWrittenBeforeTheTrackIsDecoded) {
  DeckSource& source = make(1);
  juce::MemoryOutputStream out;
  EXPECT_FALSE(source.writeAnalysis(out));
  // The refused call must leave the stream empty, as the next one writes to the same stream.
  EXPECT_EQ(out.getDataSize(), 0u);
  loadNow(source, clickTrack());
  EXPECT_TRUE(source.writeAnalysis(out));
  EXPECT_GT(out.getDataSize(), 40u);
}

}  // namespace
