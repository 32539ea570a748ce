// The waveform node: the messages it writes on pipe 3 byte by byte, as the panel cuts them, long
// payloads in frames a pipe can carry, the beat list asked for after a grid change, the panel's
// commands with their checks, and three threads writing at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "fakes/WarningCapture.h"
#include "support/ThreadActivity.h"
#include "tests/engine/controls/DeckCalls.h"
#include "tests/engine/controls/WaveTree.h"

namespace {

namespace Waveform = Velk::Waveform;

// Words in the test data are little-endian: "e8030000" is 0x3e8, which is 1000, and "ffffffff" is
// -1 as a signed word.
QByteArray hex(const char* text) {
  return QByteArray::fromHex(text);  // spaces are skipped
}

/// A command record in a buffer of exactly its size, so that a read past it is caught.
void sendCommand(WaveTree& tree, const QByteArray& record) {
  // At least one byte is allocated, so an empty record still has a valid pointer. The size passed
  // on remains the record's own, 0 in that case.
  std::unique_ptr<char[]> exact(new char[static_cast<size_t>(std::max(1, int(record.size())))]);
  std::memcpy(exact.get(), record.constData(), static_cast<size_t>(record.size()));
  tree.control->processMessage(exact.get(), record.size());
}

// A message is three words (type, deck and payload size in bytes) followed by the payload. For the
// length report "a8ba0600" is 441000 in 4 bytes, and the rate follows in a message of its own as
// an 8-byte double. The header size leaves out the 12 bytes of the header itself.
TEST(WaveFormControl, SmallMessagesHaveTheirExactBytes) {
  const float levels[] = {0.5f, 1.0f};
  const struct {
    const char* name;
    std::function<void(EngineListener&)> report;
    std::vector<const char*> messages;
  } cases[] = {
      {"track opened",
       [](EngineListener& l) { l.trackInfoChanged(0, "/music/a.wav", true, false); },
       {"00000000 00000000 02000000 01 00"}},
      {"length",
       [](EngineListener& l) { l.trackLengthChanged(1, 441000, 44100.0); },
       {"03000000 01000000 04000000 a8ba0600", "02000000 01000000 08000000 0000000080 88e540"}},
      {"levels",
       [&](EngineListener& l) { l.levelsChanged(3, levels, 2); },
       {"04000000 03000000 08000000 0000003f 0000803f"}},
      {"decoded", [](EngineListener& l) { l.trackDecoded(2); }, {"01000000 02000000 01000000 01"}},
      {"refused", [](EngineListener& l) { l.trackUnloaded(3); }, {"0c000000 03000000 01000000 01"}},
      {"loop in", [](EngineListener& l) { l.loopStartChanged(0, 1000); }, {"07000000 00000000 04000000 e8030000"}},
      {"loop out", [](EngineListener& l) { l.loopEndChanged(0, 2000); }, {"08000000 00000000 04000000 d0070000"}},
      {"cue", [](EngineListener& l) { l.cuePointChanged(1, -1, true); }, {"09000000 01000000 04000000 ffffffff"}},
      {"quick cue",
       [](EngineListener& l) { l.quickCueChanged(2, 4, 12345, true); },
       {"0a000000 02000000 08000000 04000000 39300000"}},
  };
  for (const auto& c : cases) {
    // A new tree for each case keeps the messages of one report out of the next. The whole list is
    // compared, so an extra message fails as surely as a wrong byte.
    WaveTree tree;
    c.report(*tree.listener);
    QList<QByteArray> expected;
    for (const char* message : c.messages)
      expected.append(hex(message));
    EXPECT_EQ(tree.messages(), expected) << c.name;
  }
}

// A run is 20 bytes of header and 12 bytes per beat. The first run thus splits into payloads of 20
// and 5438 * 12 = 65256 bytes, the second into 20 and 12.
TEST(WaveFormControl, ABeatListTravelsAsHeaderAndBeatsPerRun) {
  // 5,439 beats: the source's first run holds 5,438 of them, the second the last one.
  WaveTree tree;
  const QByteArray first = beatRun(0, 5439, 0, 5438);
  const QByteArray second = beatRun(-1, 5439, 5438, 1);
  tree.listener->beatMapData(0, first.constData(), first.size());
  tree.listener->beatMapData(0, second.constData(), second.size());
  const QList<QByteArray> frames = tree.frames();
  // 65256 bytes of beats do not fit one frame, so the limit is checked on the raw frames before
  // they are joined into messages.
  for (const QByteArray& frame : frames)
    EXPECT_LE(frame.size(), Waveform::kMaxPayloadFrame);
  const QList<QByteArray> messages = parseWaveformFrames(frames);
  // The checks below index four messages, so a wrong count has to end the test here.
  ASSERT_EQ(messages.size(), 4);
  const int types[] = {Waveform::BeatDataHeader, Waveform::BeatData, Waveform::BeatDataHeader, Waveform::BeatData};
  const int sizes[] = {20, 65256, 20, 12};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(headerWord(messages[i], 0), types[i]) << i;
    EXPECT_EQ(headerWord(messages[i], 1), 0) << i;
    EXPECT_EQ(headerWord(messages[i], 2), sizes[i]) << i;
  }
  // mid(12) drops the message header. What remains is the source's run unchanged, cut after its
  // 20th byte.
  EXPECT_EQ(messages[0].mid(12), first.left(20));
  EXPECT_EQ(messages[1].mid(12), first.mid(20));
  // 16,317 is 5439 * 3, the number of values in the whole list and not in this run, which holds a
  // single beat.
  EXPECT_EQ(messages[2].mid(12), hex("ffffffff bd3f0000 0000000000405f40 b0520000")) << "first -1, 16,317 values";
  EXPECT_EQ(messages[3].mid(12), second.mid(20));

  // No beats: the header alone; a run of exactly 20 bytes likewise.
  const QByteArray empty = beatRun(0, 0, 0, 0);
  tree.listener->beatMapData(2, empty.constData(), empty.size());
  // The earlier frames were already taken from the pipe, so this reads the new message alone. Its
  // size word "14000000" is 20, and no beat message follows.
  const QList<QByteArray> alone = tree.messages();
  ASSERT_EQ(alone.size(), 1);
  EXPECT_EQ(alone[0], hex("05000000 02000000 14000000") + empty);
}

TEST(WaveFormControl, BeatDataWithoutAWholeHeaderIsRefused) {
  WaveTree tree;
  WarningCapture warnings;
  const QByteArray run = beatRun(0, 1, 0, 1);
  // 19 bytes are one short of the 20-byte run header. The run is dropped whole with one warning,
  // so the reader does not get part of a header.
  tree.listener->beatMapData(0, run.constData(), 19);
  EXPECT_TRUE(tree.frames().isEmpty());
  ASSERT_EQ(warnings.warnings().size(), 1);
}

// 20000 floats are 80000 bytes. The 12-byte header travels in a frame of its own, then come two
// frames of 32768 and the remaining 80000 - 65536 = 14464 bytes.
TEST(WaveFormControl, LongLevelsGoOutInPipeSizedFramesAsOneMessage) {
  WaveTree tree;
  std::vector<float> levels(20000);
  for (size_t i = 0; i < levels.size(); ++i)
    levels[i] = static_cast<float>(i) / 20000.0f;
  tree.listener->levelsChanged(1, levels.data(), static_cast<int>(levels.size()));
  const QList<QByteArray> frames = tree.frames();
  QList<int> sizes;
  for (const QByteArray& frame : frames)
    sizes.append(frame.size());
  EXPECT_EQ(sizes, (QList<int>{12, 32768, 32768, 14464}));
  const QList<QByteArray> messages = parseWaveformFrames(frames);
  ASSERT_EQ(messages.size(), 1);
  // The size word gives the whole payload, not that of a frame. This is what lets a reader join
  // the frames again.
  EXPECT_EQ(headerWord(messages[0], 2), 80000);
  EXPECT_EQ(std::memcmp(messages[0].constData() + 12, levels.data(), 80000), 0);
}

// The marks come from the audio thread and the request goes out from the timer, so the log is
// looked at both before and after a tick.
TEST(WaveFormControl, AGridChangeAsksForTheBeatListAtTheNextTick) {
  WaveTree tree;
  tree.listener->beatGridChanged(0);
  tree.timer->tick();
  EXPECT_TRUE(tree.device->log.calls().empty()) << "no length reported yet";

  tree.listener->trackLengthChanged(0, 441000, 44100.0);
  tree.listener->beatGridChanged(0);
  tree.listener->beatGridChanged(0);
  tree.listener->beatGridChanged(5);  // no deck
  EXPECT_TRUE(tree.device->log.calls().empty()) << "the audio thread's report only marks";
  tree.timer->tick();
  // 441000 samples at 44100 a second are 10 seconds. 15 beats a second make 150 beats, and three
  // values for each beat make 450.
  EXPECT_EQ(callsOfDeck(tree.device->log, 0), (std::vector<std::string>{"deck0.sendBeatMap 0 450"}))
      << "room for 15 beats a second; two marks ask once";
  // The request has cleared the mark, so a tick without a new grid change asks for nothing and the
  // log stays at one call.
  tree.timer->tick();
  EXPECT_EQ(tree.device->log.calls().size(), 1u);
}

TEST(WaveFormControl, AGridChangeOnTheAudioThreadOnlyMarks) {
  if (!Velk::ThreadActivity::isAvailable())
    GTEST_SKIP() << "sanitizer build: thread activity is not counted";
  WaveTree tree;
  tree.listener->trackLengthChanged(2, 441000, 44100.0);
  // Reading the frames here empties the pipe of the length report, so the last check sees only
  // what the grid marks might have sent.
  tree.frames();
  Velk::ThreadActivity::Total total;
  std::thread audio([&] {
    // The counting scope opens inside the thread and covers just the loop, which keeps the
    // thread's own start out of the total. The total is read after the join, when nothing writes
    // to it any more.
    Velk::ThreadActivity::Scope counting(total);
    for (int block = 0; block < 100; ++block)
      tree.listener->beatGridChanged(2);
  });
  audio.join();
  EXPECT_TRUE(total.counts().isZero()) << total.counts();
  EXPECT_TRUE(tree.frames().isEmpty());
}

// After the first word come the deck, the command number (0 to 2 here) and its values. In these
// records the first word equals the record's size, 16 or 20 bytes. The flag of setBeatAnchor is
// read from the lowest byte alone: "00010000" is 256 as a word yet gives 0, and "ff000000" gives
// 1, not 255.
TEST(WaveFormControl, BeatGridCommandsReachTheDeck) {
  const struct {
    const char* record;
    const char* call;
  } cases[] = {
      {"10000000 01000000 00000000 40000000", "deck1.shiftBeatGrid 64"},
      {"14000000 00000000 01000000 e8030000 01000000", "deck0.setBeatAnchor 1000 1"},
      {"14000000 00000000 01000000 e8030000 00010000", "deck0.setBeatAnchor 1000 0"},  // low byte 0
      {"14000000 00000000 01000000 e8030000 ff000000", "deck0.setBeatAnchor 1000 1"},
      {"14000000 03000000 02000000 64000000 c8000000", "deck3.moveBeatAnchor 100 200"},
  };
  for (const auto& c : cases) {
    WaveTree tree;
    sendCommand(tree, hex(c.record));
    // The whole log is compared, so a command that reached a second deck or made an extra call
    // would fail.
    EXPECT_EQ(tree.device->log.lines(), (std::vector<std::string>{c.call})) << c.record;
  }
}

// Three kinds of record are dropped without a call, a state change or a warning: too short for any
// command, too short for the command named, and a deck outside 0 to 3. An unknown command number
// on a valid deck is different and does warn.
TEST(WaveFormControl, ShortOrStrayCommandsAreIgnored) {
  const char* records[] = {
      "10000000",                             // 4 bytes
      "10000000 01000000",                    // 8 bytes
      "10000000 01000000 00000000",           // 12 bytes: no value
      "10000000 00000000 01000000 e8030000",  // SetBeatAnchor needs 20 bytes
      "10000000 00000000 02000000 e8030000",  // MoveBeatAnchor too
      "10000000 04000000 00000000 40000000",  // deck 4
      "10000000 ffffffff 00000000 40000000",  // deck -1
      "10000000 04000000 03000000 01000000",  // deck 4 for a state
  };
  for (const char* record : records) {
    WaveTree tree;
    WarningCapture warnings;
    RecordingObserver observer;
    // The state is watched on all four decks, so a bad deck number that ended up at a real deck
    // would be noticed.
    for (int deck = 0; deck < 4; ++deck)
      tree.deckState(deck, "TrackHasAnchors")->addObserver(&observer);
    observer.events.clear();  // what the registration itself told
    sendCommand(tree, hex(record));
    EXPECT_TRUE(tree.device->log.calls().empty()) << record;
    EXPECT_TRUE(observer.events.empty()) << record;
    EXPECT_TRUE(warnings.warnings().isEmpty()) << record;
  }
  WaveTree tree;
  WarningCapture warnings;
  // Size and deck are valid here, so the command number 7 is the one thing left to reject. The
  // warning is compared to the letter, signature included, so a change of its wording breaks this
  // test.
  sendCommand(tree, hex("10000000 00000000 07000000 40000000"));
  EXPECT_EQ(
      warnings.warnings(),
      QStringList{"void __thiscall WaveFormControl::processMessage(const char *,int) Received unknown CommandType"});
  EXPECT_TRUE(tree.device->log.calls().empty());
}

// The two switches are written only when the value differs, whereas scratch movements pass even
// when they repeat. Deck index 1 in a record is Deck2 in the state paths.
TEST(WaveFormControl, StateCommandsChangeOnlyWhatDiffers) {
  WaveTree tree;
  RecordingObserver observer;
  Property* anchors = tree.deckState(1, "TrackHasAnchors");
  Property* touch = tree.deckState(1, "MouseScratchTouch");
  Property* nudge = tree.deckState(1, "MouseScratchOrNudge");
  Property* phase = tree.deckState(1, "MousePhaseMove");
  for (Property* property : {anchors, touch, nudge, phase})
    property->addObserver(&observer);
  observer.events.clear();  // what the registration itself told

  sendCommand(tree, hex("10000000 01000000 03000000 00000000"));  // anchors off: already off
  sendCommand(tree, hex("10000000 01000000 04000000 00000000"));  // touch off: already off
  EXPECT_TRUE(observer.events.empty());
  // The same command is sent twice, yet the count below is 1: the second finds the switch already
  // on and tells observers nothing.
  sendCommand(tree, hex("10000000 01000000 03000000 01000000"));
  sendCommand(tree, hex("10000000 01000000 03000000 01000000"));
  EXPECT_TRUE(Velk::switchState(anchors));
  sendCommand(tree, hex("10000000 01000000 04000000 01000000"));
  EXPECT_TRUE(Velk::switchState(touch));
  EXPECT_EQ(observer.count("state /Engine/Deck2/Deck/TrackHasAnchors"), 1);
  EXPECT_EQ(observer.count("state /Engine/Deck2/Deck/MouseScratchTouch"), 1);

  // Two equal movements have to give two events. Dropping the second as unchanged would lose a
  // movement.
  sendCommand(tree, hex("10000000 01000000 05000000 0000c03f"));  // 1.5
  sendCommand(tree, hex("10000000 01000000 05000000 0000c03f"));
  EXPECT_EQ(observer.count("state /Engine/Deck2/Deck/MouseScratchOrNudge"), 2) << "every movement passes";
  sendCommand(tree, hex("10000000 01000000 06000000 000080bf"));  // -1.0
  EXPECT_EQ(observer.count("state /Engine/Deck2/Deck/MousePhaseMove"), 1);
  EXPECT_TRUE(tree.frames().isEmpty()) << "commands send nothing back on pipe 3";
}

TEST(WaveFormControl, ThreeThreadsWriteWholeMessages) {
  // A loader thread sends levels (every tenth batch longer than a frame), the engine thread
  // markers, beat runs and the ticks that answer grid changes, the audio thread grid marks.
  WaveTree tree;
  // A deck without a reported length gets no beat list request, so the length comes first. Its
  // messages are read away to keep them out of the final count.
  tree.listener->trackLengthChanged(0, 441000, 44100.0);
  tree.frames();
  constexpr int kEach = 1000;
  std::thread loader([&] {
    for (int batch = 0; batch < kEach; ++batch) {
      // 9000 floats are 36000 bytes, more than the 32768 of a full frame, so these batches need
      // several writes that another thread could fall between. Filling a batch with its own number
      // makes any mixing visible.
      const std::vector<float> levels(batch % 10 == 0 ? 9000 : 50, static_cast<float>(batch));
      tree.listener->levelsChanged(1, levels.data(), static_cast<int>(levels.size()));
    }
  });
  std::thread audio([&] {
    for (int block = 0; block < kEach; ++block)
      tree.listener->beatGridChanged(0);
  });
  const QByteArray run = beatRun(0, 3, 0, 3);
  for (int i = 0; i < kEach; ++i) {
    // Even steps send a marker at position i, odd steps a beat run, which gives 500 of each.
    if (i % 2 == 0)
      tree.listener->cuePointChanged(2, i, true);
    else
      tree.listener->beatMapData(3, run.constData(), run.size());
    if (i % 50 == 0)
      tree.timer->tick();
  }
  loader.join();
  audio.join();
  // The audio thread may set its last mark after the loop's last tick. This tick, after both
  // joins, answers a mark that is still open.
  tree.timer->tick();

  const QList<QByteArray> messages = tree.messages();
  // 1000 level batches, 500 markers and 500 beat runs of two messages each make 2500. The answers
  // to grid marks add none, since they appear in the device's log and not on the pipe.
  ASSERT_EQ(messages.size(), kEach + kEach / 2 + kEach);
  int levelBatches = 0;
  int cues = 0;
  for (int i = 0; i < messages.size(); ++i) {
    const QByteArray& message = messages[i];
    // A size word that disagrees with the bytes present would mean that a message was cut or had
    // another one written into it.
    ASSERT_EQ(message.size(), 12 + headerWord(message, 2)) << i;
    switch (headerWord(message, 0)) {
      case Waveform::WaveformSamples: {
        const int count = headerWord(message, 2) / 4;
        // Batches have no number in their header, so the running count serves as one: batches 0,
        // 10, 20 and so on have to be the long ones.
        ASSERT_EQ(count, levelBatches % 10 == 0 ? 9000 : 50) << "batches stay in order";
        std::vector<float> levels(static_cast<size_t>(count));
        std::memcpy(levels.data(), message.constData() + 12, static_cast<size_t>(count) * 4);
        for (float level : levels)
          ASSERT_EQ(level, static_cast<float>(levelBatches)) << "a batch is not mixed with another";
        ++levelBatches;
        break;
      }
      case Waveform::CueMarker: {
        int32_t position = 0;
        std::memcpy(&position, message.constData() + 12, sizeof position);
        // Markers were sent at even steps, so marker n stands at 2 * n: 0, 2, 4 up to 998.
        ASSERT_EQ(position, 2 * cues) << "markers stay in order";
        ++cues;
        break;
      }
      case Waveform::BeatDataHeader:
        ASSERT_LT(i + 1, messages.size());
        ASSERT_EQ(headerWord(messages[i + 1], 0), Waveform::BeatData) << "a run's beats follow its header";
        ASSERT_EQ(messages[i + 1].mid(12), run.mid(20));
        // The beats were checked together with their header and are stepped over. A beat message
        // without a header before it therefore lands in the default case and fails.
        ++i;
        break;
      default:
        FAIL() << "unexpected message type " << headerWord(message, 0);
    }
  }
  EXPECT_EQ(levelBatches, kEach);
  EXPECT_EQ(cues, kEach / 2);
  // How many marks merge into one request depends on the timing of the threads, so only a lower
  // bound is certain.
  EXPECT_GE(tree.device->log.count("deck0.sendBeatMap"), 1) << "the grid marks were answered";
}

}  // namespace
