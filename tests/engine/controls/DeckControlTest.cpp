// The deck node: its states after a first start, loading through "TrackName" (refused names come
// back), the names of a loaded track, the key with its resets and lock, the platter clock, the
// transport buttons, key lock's late frames, instant doubling with its settings copy on the engine
// tick, and what a saved engine state restores.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <limits>
#include <thread>

#include "common/state/files/StateSerializer.h"
#include "common/state/translators/IntegerTranslator.h"
#include "platform/files/NativeNames.h"
#include "support/RawNames.h"
#include "tests/engine/controls/DeckTree.h"
#include "tests/engine/controls/MetadataCacheScope.h"
#include "tests/engine/sources/metadata/TagFixtures.h"

namespace {

// Decks pair up as 0 with 1 and 2 with 3, each the other's doubling source. The starting inputs do
// not follow the deck index (deck 0 is on input 3, deck 1 on input 1), so both tables are spelled
// out per deck.
TEST(DeckControl, EachDeckStartsOnItsControlInputWithItsPartnerAsDoublingSource) {
  DeckTree tree;
  const char* inputs[] = {"Control Input 3", "Control Input 1", "Control Input 2", "Control Input 4"};
  const char* targets[] = {"B", "A", "D", "C"};
  for (int deck = 0; deck < 4; ++deck) {
    EXPECT_EQ(tree.text(deck, "TimecodeChannel"), inputs[deck]) << deck;
    EXPECT_EQ(tree.text(deck, "DoubleInstanceTarget"), targets[deck]) << deck;
    // The doubling button stays locked until the source deck reports a decoded track.
    // ADoublingPressLoadsOnceAndCopiesTheSettingsAtTheNextEngineTick shows it unlocking.
    EXPECT_FALSE(Velk::isEditable(tree.state(deck, "DoubleInstance"))) << "no load result seen yet";
  }
}

TEST(DeckControl, ATrackNameLoadsOnceAndARefusedNameBringsThePreviousOneBack) {
  DeckTree tree(1);
  tree.setText(0, "TrackName", "/music/a.wav");
  // The whole call list is compared, so a second load caused by the same change would fail here
  // too.
  EXPECT_EQ(tree.deckCalls(0), (std::vector<std::string>{"deck0.load 1 /music/a.wav"}));
  // Three ways to be refused: an upper-case MP2 extension, a "._" prefix in front of an otherwise
  // accepted .wav, and a .flac file.
  for (const char* refused : {"/music/x.MP2", "/music/._x.wav", "/music/notes.flac"}) {
    tree.setText(0, "TrackName", refused);
    EXPECT_EQ(tree.text(0, "TrackName"), "/music/a.wav") << refused;
  }
  // Putting the old name back is itself a change of "TrackName", and it must not load /music/a.wav
  // a second time.
  EXPECT_EQ(tree.deckCalls(0).size(), 1u) << "nothing refused was loaded";
  tree.setText(0, "TrackName", "/music/b.aiff");
  EXPECT_EQ(tree.deckCalls(0).back(), "deck0.load 1 /music/b.aiff") << "the next change loads";

  // Gives the deck a name by hand, so that the empty text checked below proves the unloading
  // cleared it.
  tree.setText(0, "ArtistName", "Someone");
  tree.setText(0, "TrackName", "");
  // Emptying the deck is sent as a load of an empty path, hence the line that ends in a blank.
  EXPECT_EQ(tree.deckCalls(0).back(), "deck0.load 1 ");
  EXPECT_EQ(tree.text(0, "ArtistName"), "");
  const size_t calls = tree.deckCalls(0).size();
  tree.setText(0, "TrackName", "/music/b.aiff");
  tree.setText(0, "TrackName", "");
  tree.setText(0, "TrackName", "");
  // Of the three changes, the load of b.aiff and the first emptying each add a call. A second
  // emptying that reached the path would make it calls + 3.
  EXPECT_EQ(tree.deckCalls(0).size(), calls + 2) << "emptying an empty deck does nothing";
}

TEST(DeckControl, ALoadedTrackShowsItsArtistAndTitleUntilItGoes) {
  QTemporaryDir folder;
  const QString tagged = folder.filePath("tagged.mp3");
  ASSERT_TRUE(TagFixtures::mp3(tagged, {"--ta", "The Test Artist", "--tt", "A Title"}));
  MetadataCache cache;
  DeckTree tree(2);
  // The names change on the engine thread (this one), at its tick, never on the loader's.
  struct Writers : Property::Observer {
    void stateChanged(Property*) override {
      if (std::this_thread::get_id() != engine)
        ++elsewhere;
    }
    // Taken while the observer is constructed on the test's thread, which is also the thread that
    // runs the ticks.
    std::thread::id engine = std::this_thread::get_id();
    // A plain int is enough: the loader is joined before the test's thread goes on, so the two
    // threads never touch it at the same time.
    int elsewhere = 0;
  } writers;
  for (const char* name : {"ArtistName", "SongName", "Key", "DeckPlaysQuickScratchSample"})
    tree.state(0, name)->addObserver(&writers);
  // What the deck's source announces on its loader thread once the file is open.
  auto announce = [&](int deck, const QString& path) {
    std::thread loader([&] { tree.listener->trackInfoChanged(deck, path.toUtf8().constData(), false, false); });
    // Joining here means the announcement is complete before the next check. Names still empty
    // after it were left for the tick and are not just late.
    loader.join();
  };
  announce(0, tagged);
  EXPECT_EQ(tree.text(0, "ArtistName"), "") << "before the engine's tick";
  tree.timer->tick();
  EXPECT_EQ(tree.text(0, "ArtistName"), "The Test Artist");
  EXPECT_EQ(tree.text(0, "SongName"), "A Title");
  EXPECT_EQ(tree.text(1, "ArtistName"), "") << "another deck's track";

  // A refused file leaves the deck without a track.
  tree.listener->trackUnloaded(0);
  tree.timer->tick();
  EXPECT_EQ(tree.text(0, "ArtistName"), "");
  EXPECT_EQ(tree.text(0, "SongName"), "");

  // A path that names no file has no names, and the previous track's do not stay.
  announce(0, tagged);
  // Brings the names back first, so that the missing file announced next has something to clear.
  tree.timer->tick();
  announce(0, folder.filePath("gone.mp3"));
  tree.timer->tick();
  EXPECT_EQ(tree.text(0, "ArtistName"), "");
  EXPECT_EQ(tree.text(0, "SongName"), "");
  // Checked last, so it covers the announcements of the tagged and the missing file alike: no
  // watched state was changed on a loader thread.
  EXPECT_EQ(writers.elsewhere, 0);
}

// A track whose name is no valid UTF-8 (a Latin-1 "Café") is announced as the text NativeNames.h
// keeps it in; its names come from its own file.
TEST(DeckControl, ATrackNamedByAnyBytesShowsItsArtistAndTitle) {
  QTemporaryDir folder;
  ASSERT_TRUE(TagFixtures::mp3(folder.filePath("tagged.mp3"), {"--ta", "The Test Artist", "--tt", "A Title"}));
  TestSupport::RawFolder raw;
  // In UTF-8 the byte e9 opens a three-byte sequence, and the dot after it cannot continue one, so
  // the name is invalid. The dot also ends the hex escape in the literal.
  const QByteArray native = TestSupport::rawPath(raw.path(), "Caf\xe9.mp3");
  ASSERT_TRUE(TestSupport::copyToRaw(folder.filePath("tagged.mp3"), native));
  MetadataCache cache;
  DeckTree tree(1);
  // The name makes a round trip: raw bytes to text, text to UTF-8 for the listener, and back to
  // the raw bytes when the file is opened. The temporary behind constData() lives until the call
  // returns.
  tree.listener->trackInfoChanged(0, Velk::decodeFileName(native).toUtf8().constData(), false, false);
  tree.timer->tick();
  EXPECT_EQ(tree.text(0, "ArtistName"), "The Test Artist");
  EXPECT_EQ(tree.text(0, "SongName"), "A Title");
}

TEST(DeckControl, UnloadEmptiesTheTrackUnlessTheDeckPlaysAQuickScratchSample) {
  DeckTree tree(1);
  tree.setText(0, "TrackName", "/music/a.wav");
  tree.set(0, "DeckPlaysQuickScratchSample", true);
  tree.set(0, "Unload", true);
  // The button falls back to off even when the unloading is refused, which is what lets the second
  // press below count as a change.
  EXPECT_FALSE(tree.on(0, "Unload"));
  EXPECT_EQ(tree.text(0, "TrackName"), "/music/a.wav");
  tree.set(0, "DeckPlaysQuickScratchSample", false);
  tree.set(0, "Unload", true);
  EXPECT_EQ(tree.text(0, "TrackName"), "");
}

TEST(DeckControl, KeyResetsKeepTheFractionOrTheWholeSemitones) {
  struct Case {
    float key;
    const char* reset;
    float expected;
  };
  // "KeyReset" takes the whole semitones away, "KeyResetDecimal" the fraction. A key of -2.998
  // counts as -3: cutting towards zero would give -0.998 and -2 in place of 0 and -3.
  const Case cases[] = {{3.4f, "KeyReset", 0.4f},
                        {3.4f, "KeyResetDecimal", 3.0f},
                        {-2.998f, "KeyReset", 0.0f},
                        {-2.998f, "KeyResetDecimal", -3.0f}};
  for (const Case& c : cases) {
    DeckTree tree(1);
    Velk::setUnnormalized(tree.state(0, "Key"), c.key);
    tree.set(0, c.reset, true);
    // The tolerance is well below 0.002, so a remainder of -2.998 left standing as a fraction
    // would be noticed.
    EXPECT_NEAR(tree.value(0, "Key"), c.expected, 1e-4) << c.key << " " << c.reset;
  }
  DeckTree tree(1);
  Velk::setUnnormalized(tree.state(0, "Key"), 12.0f);
  // Twelve semitones are one octave, so the pitch factor is 2^(12/12) = 2.
  EXPECT_NEAR(tree.device->log.last("deck0.setPitch").args[0], 2.0, 1e-6);
  EXPECT_TRUE(tree.on(0, "KeyIsPitchedUp"));
  // The button is not released, so it is still held when "DecrementKey" is pressed below. That
  // pair sets the key to 0 where a single step would give 11.
  tree.set(0, "IncrementKey", true);
  EXPECT_NEAR(tree.value(0, "Key"), 12.0f, 1e-4) << "the range limits the step";
  tree.set(0, "DecrementKey", true);
  EXPECT_NEAR(tree.value(0, "Key"), 0.0f, 1e-4) << "both held: back to 0";
}

TEST(DeckControl, TheKeyLockRefusesKeyChangesAndClearsThePitchLamps) {
  DeckTree tree(1);
  Velk::setUnnormalized(tree.state(0, "Key"), 2.0f);
  tree.set(0, "KeyTempoLock", true);
  EXPECT_EQ(tree.device->log.last("deck0.setKeyLock").args, std::vector<double>{1});
  EXPECT_FALSE(tree.on(0, "KeyIsPitchedUp"));
  EXPECT_FALSE(tree.on(0, "KeyIsPitchedDown"));
  EXPECT_FALSE(Velk::isEditable(tree.state(0, "Key")));
  // Counted after the lock is on, so a pitch sent by the locking itself does not disturb the
  // comparison.
  const int pitches = tree.device->log.count("deck0.setPitch");
  Velk::setUnnormalized(tree.state(0, "Key"), 5.0f);
  EXPECT_NEAR(tree.value(0, "Key"), 2.0f, 1e-4);
  EXPECT_EQ(tree.device->log.count("deck0.setPitch"), pitches);
  tree.set(0, "KeyTempoLock", false);
  // The key was kept at 2 during the lock, so the lamp comes back without a new key change.
  EXPECT_TRUE(tree.on(0, "KeyIsPitchedUp"));
}

TEST(DeckControl, ThePlatterClockTurnsOncePerOnePointEightSecondsWhileShown) {
  DeckTree tree(1);
  // The sample rate arrives with the length, and the clock needs it to turn frames into seconds.
  tree.listener->trackLengthChanged(0, 441000, 44100.0);
  tree.listener->positionChanged(0, 66150, 0.0, 0.0);
  EXPECT_EQ(Velk::controllerValue(tree.state(0, "ClockAngle")), 0.0f) << "hidden";
  tree.set(0, "ShowClock", true);
  struct Case {
    int position;
    float angle;
  };
  // 66150 frames at 44100 Hz are 1.5 s, and 1.5 / 1.8 = 0.8333 of a turn. 88200 frames are 2 s, or
  // 1.1111 turns, of which the fraction 0.1111 is shown.
  for (const Case& c : {Case{66150, 0.8333f}, Case{88200, 0.1111f}}) {
    tree.listener->positionChanged(0, c.position, 0.0, 0.0);
    EXPECT_NEAR(Velk::controllerValue(tree.state(0, "ClockAngle")), c.angle, 0.006) << c.position;
  }
  EXPECT_EQ(tree.state(0, "TrackPosition")->translatorAs<IntegerTranslator>()->value(), 88200);
}

// Frames key lock played late reach the skin in the state of their own deck, held within the
// state's integer range however long the deck has counted.
TEST(DeckControl, KeyLockLateFramesShowInTheirDecksState) {
  DeckTree tree(2);
  const auto late = [&tree](int deck) {
    return tree.state(deck, "KeyLockLateFrames")->translatorAs<IntegerTranslator>()->value();
  };
  EXPECT_EQ(late(0), 0);
  tree.listener->keyLockLateFramesChanged(1, 4096);
  EXPECT_EQ(late(1), 4096);
  EXPECT_EQ(late(0), 0);
  // 2^40 is far above the largest int. Its low 32 bits are all zero, so a plain narrowing would
  // show 0 where the limit is expected.
  tree.listener->keyLockLateFramesChanged(1, 1LL << 40);
  EXPECT_EQ(late(1), std::numeric_limits<int>::max());
}

TEST(DeckControl, TransportButtonsFollowTheTransportModeAndStayOffUnderTimecode) {
  DeckTree tree(1);
  // The mode is created as "Reverse", which is why "OffsetForward" ends in offsetPhaseBackward in
  // the calls expected below.
  tree.own("/Engine/Preferences/TransportMode",
           TwoStateTranslator::createInitialState(true, false, "Normal", "Reverse"));
  tree.set(0, "NudgeForward", true);
  tree.set(0, "NudgeForward", false);
  tree.set(0, "OffsetForward", true);
  // "SeekTrackEnd" has to know the length: the 441000 frames given here are the position it seeks
  // to.
  tree.listener->trackLengthChanged(0, 441000, 44100.0);
  tree.set(0, "SeekTrackEnd", true);
  EXPECT_EQ(tree.deckCalls(0), (std::vector<std::string>{"deck0.nudge 0 0", "deck0.resyncPosition",
                                                         "deck0.offsetPhaseBackward 0", "deck0.setPosition 441000"}));
  tree.set(0, "ExternalControl", true);
  EXPECT_FALSE(Velk::isEditable(tree.state(0, "SeekForward")));
  // "SeekTrackEnd" is still on from before, so it is released first. Neither the release nor the
  // press of "SeekTrackStart" may reach the deck now.
  tree.set(0, "SeekTrackEnd", false);
  tree.set(0, "SeekTrackStart", true);
  // Still the four calls from above. setPlayFlag is left out of the count because it is not one of
  // the buttons' calls under test.
  EXPECT_EQ(tree.deckCalls(0, "setPlayFlag").size(), 4u) << ::testing::PrintToString(tree.deckCalls(0));
}

TEST(DeckControl, ADoublingPressLoadsOnceAndCopiesTheSettingsAtTheNextEngineTick) {
  DeckTree tree(2);
  tree.own("/Engine/Master/InstantDoublingAvailable", TwoStateTranslator::createInitialState(true, true, "No", "Yes"));
  // Paths count decks from 1, so "Deck1" is deck 0, the source. Deck 1 is the one that doubles it.
  tree.own("/Engine/Deck1/Deck/Play", TwoStateTranslator::createInitialState(false, false, "Pause", "Play"));
  tree.setText(0, "TrackName", "/music/source.wav");
  tree.listener->positionChanged(0, 5000, 0.0, 0.0);
  tree.listener->trackDecoded(0);
  tree.timer->tick();
  // The source's decoded track, handled at the tick, unlocks the button on its partner. Without it
  // the press below would have nothing to act on.
  ASSERT_TRUE(Velk::isEditable(tree.state(1, "DoubleInstance")));

  tree.set(1, "DoubleInstance", true);
  EXPECT_FALSE(tree.on(1, "DoubleInstance"));
  EXPECT_EQ(tree.device->log.count("deck0.prepareDoubling"), 1);
  EXPECT_EQ(tree.deckCalls(1), (std::vector<std::string>{"deck1.load 1 /music/source.wav"})) << "loaded once";
  // Stays on from the press until the settings are copied, and so marks a doubling that still
  // waits for its track.
  EXPECT_TRUE(tree.on(1, "InstantDoubling"));

  std::thread loader([&] { tree.listener->trackDecoded(1); });
  loader.join();
  EXPECT_EQ(tree.device->log.count("deck1.setPosition"), 0) << "nothing copied on the loader thread";
  tree.timer->tick();
  EXPECT_EQ(tree.device->log.last("deck1.setPosition").args, std::vector<double>{5000});
  // The copy sets the position on the track already loaded and does not load it again.
  EXPECT_EQ(tree.device->log.count("deck1.load"), 1);
  EXPECT_FALSE(tree.on(1, "InstantDoubling"));
  EXPECT_TRUE(Velk::switchState(tree.map->getProperty("/Engine/Master/InstantDoublingAvailable")));
}

TEST(DeckControl, ASavedStateRestoresTheTimecodeChannelClockAndRelativeModeButNotTrackPlayOrSync) {
  QTemporaryDir folder;
  const QString file = folder.filePath("VelkEngineState.xml");
  {
    DeckTree first(1);
    // Entries count from 0, so entry 3 is "Control Input 4". Deck 0 starts on "Control Input 3",
    // so a restored value cannot be mistaken for the default.
    Velk::setSelectedEntry(first.state(0, "TimecodeChannel"), 3);
    first.set(0, "ShowClock", true);
    first.set(0, "ExternalControl", true);
    first.set(0, "RelativeMode", true);
    // Track and sync are set to something other than their start values, so finding them empty and
    // off after the restart shows they were not restored.
    first.setText(0, "TrackName", "/music/a.wav");
    first.set(0, "Sync", true);
    ASSERT_TRUE(StateSerializer(first.map.map.get()).write(file, "/Engine/"));
  }
  // The file is read while the nodes are built, so each state can take its stored value as it is
  // created.
  DeckTree restarted(1, file);
  EXPECT_EQ(restarted.text(0, "TimecodeChannel"), "Control Input 4");
  EXPECT_TRUE(restarted.on(0, "ShowClock"));
  EXPECT_TRUE(restarted.on(0, "RelativeMode"));
  EXPECT_EQ(restarted.text(0, "TrackName"), "");
  EXPECT_FALSE(restarted.on(0, "Play"));
  EXPECT_FALSE(restarted.on(0, "Sync"));
}

}  // namespace
