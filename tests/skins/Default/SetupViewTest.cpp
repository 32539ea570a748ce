// The set-up view of the Default skin in the real program, worked with the mouse and the keyboard
// on a screen of its own: Ctrl+P opens it over the decks and Escape closes it; the sound page lists
// the test server's output pairs and moves the master to another pair, where the test hears it;
// the controllers page switches the test's MIDI device and learns, by a click on deck A's Play
// and a note from the test's port, the note that then plays the deck and lights the controller's
// lamp. Each page is kept as a picture in the test's folder.

#include <gtest/gtest.h>

#include "SetupRun.h"

namespace {

using namespace SkinRunSupport;

class SetupViewTest : public SetupRunTest {};

// The sound page on a server with two output pairs: it lists both, a click on the second moves the
// master there (heard on Velk's third and fourth outputs, no longer on the first two), and the view
// opens and closes by the keyboard and the mouse.
TEST_F(SetupViewTest, TheSoundPageMovesTheMasterToAnotherPair) {
  ASSERT_TRUE(TrackFixtures::writeWav(track("deck1.wav"), TrackFixtures::kDeck1Bpm, TrackFixtures::kDeck1Marker));
  const double marker = TrackFixtures::kDeck1Marker;
  SkinLayout skin;
  ASSERT_TRUE(skin.loaded());
  ShellTest::JackServer server(4, 2);
  XvfbServer screen(1440, 900);
  ASSERT_NE(screen.x(), nullptr) << "Xvfb runs";
  ASSERT_NO_FATAL_FAILURE(startOn(screen));
  QStringList outputs = server.ports(kVelkClient + ":").filter(":out");
  outputs.sort();
  ASSERT_EQ(outputs.size(), 4) << outputs.join(", ").toStdString();
  std::unique_ptr<JackTestClient> first = recordPorts("first", outputs[0].toStdString(), outputs[1].toStdString());
  std::unique_ptr<JackTestClient> second = recordPorts("second", outputs[2].toStdString(), outputs[3].toStdString());
  ASSERT_NO_FATAL_FAILURE(open(screen, skin, "DeckA", track("deck1.wav")));
  ASSERT_TRUE(ShellTest::waitUntil([&] { return !inkIn(screen, skin.area("DeckA.Remaining")).isEmpty(); }, 60000));
  ASSERT_TRUE(playUntilHeard(screen, skin, *first, "DeckA", marker)) << "the master plays on the first pair";
  listen(*second, 0.5);
  EXPECT_LT(markerDb(*second, marker, 0.5), -60.0) << "and not on the second";

  // Ctrl+P opens the view on its sound page; the master's list holds "-" and the server's two pairs.
  ASSERT_FALSE(setupShown(screen, skin));
  key(screen, "ctrl+p");
  ASSERT_TRUE(ShellTest::waitUntil([&] { return setupShown(screen, skin); }, 20000)) << "Ctrl+P opens the set-up";
  for (int row = 0; row < kOutputListRows; ++row) {
    // Inside the list's border: a row's text is all that differs from its background.
    const QRect inside = outputRow(skin, "Setup.MasterOutput", row).adjusted(4, 1, -4, -1);
    const bool listed = !inkIn(screen, inside).isEmpty();
    EXPECT_EQ(listed, row < 3) << "master list row " << row;
  }
  click(screen, outputRow(skin, "Setup.MasterOutput", 2).center());
  park(screen);
  EXPECT_TRUE(hears(*second, marker)) << "the master moved to the second pair";
  listen(*first, 0.5);
  EXPECT_LT(markerDb(*first, marker, 0.5), -60.0) << "and left the first";
  const QImage sound = settled(screen, {skin.area("Setup.CPU"), skin.areaAround("ToolTip")});
  ASSERT_FALSE(sound.isNull());
  keep(sound, "SetupSound.png");
  EXPECT_EQ(sound.size(), QSize(1280, 800));

  // Each page shows on its tab; Escape goes back to the decks, the button opens the view again and
  // its Back button closes it.
  for (const char* page : {"Controllers", "Timecode", "Library", "Interface"}) {
    click(screen, skin.at(QString("Setup.") + page));
    park(screen);
    const QImage picture = settled(screen, {skin.areaAround("ToolTip")});
    ASSERT_FALSE(picture.isNull()) << page;
    EXPECT_GT(difference(picture, sound, {skin.areaAround("ToolTip")}).pixels, 1000) << page << " shows";
    keep(picture, qPrintable(QString("Setup%1.png").arg(page)));
  }
  key(screen, "Escape");
  EXPECT_TRUE(ShellTest::waitUntil([&] { return !setupShown(screen, skin); }, 20000)) << "Escape closes it";
  click(screen, skin.at("Setup"));
  EXPECT_TRUE(ShellTest::waitUntil([&] { return setupShown(screen, skin); }, 20000)) << "the button opens it";
  click(screen, skin.at("Setup.Close"));
  EXPECT_TRUE(ShellTest::waitUntil([&] { return !setupShown(screen, skin); }, 20000)) << "Back closes it";
  EXPECT_TRUE(hears(*second, marker)) << "the deck played on throughout";

  // The timecode page switches deck A to its timecode: the engine lights the switch.
  click(screen, skin.at("Setup"));
  click(screen, skin.at("Setup.Timecode"));
  const QRect timecodeA = skin.area("Setup.TimecodeA");
  const QRgb lit = skin.colour("/Scheme/Button/DownState").rgb();
  const auto timecodeLit = [&] {
    return pixelsWhere(screen.image(_main).copy(timecodeA), [&](QRgb pixel) { return !differ(pixel, lit); }).share >
           0.3;
  };
  ASSERT_FALSE(timecodeLit());
  click(screen, timecodeA.center());
  park(screen);
  EXPECT_TRUE(ShellTest::waitUntil(timecodeLit, 20000)) << "deck A follows its timecode";
}

// Learning by mouse: the controllers page switches the test's controller off and on again, Learn
// shows the decks, a click picks deck A's Play and the controller's note is bound to it; the next
// note plays the deck, and the deck's play lamp goes back to the controller.
TEST_F(SetupViewTest, AClickAndANoteLearnPlayOfDeckA) {
  ASSERT_TRUE(TrackFixtures::writeWav(track("deck1.wav"), TrackFixtures::kDeck1Bpm, TrackFixtures::kDeck1Marker));
  const double marker = TrackFixtures::kDeck1Marker;
  SkinLayout skin;
  ASSERT_TRUE(skin.loaded());
  // The controller is a known model, whose definition gives its note 40 a lamp.
  const QString folder = knownControllerFolder();
  qputenv("VELK_ASSIGNMENT_PATH", folder.toUtf8());
  ShellTest::SharedJackServer server;
  std::unique_ptr<JackTestClient> peer = controller();
  XvfbServer screen(1440, 900);
  ASSERT_NE(screen.x(), nullptr) << "Xvfb runs";
  ASSERT_NO_FATAL_FAILURE(startOn(screen));
  qunsetenv("VELK_ASSIGNMENT_PATH");
  std::unique_ptr<JackTestClient> recorder = record(server);
  ASSERT_NO_FATAL_FAILURE(open(screen, skin, "DeckA", track("deck1.wav")));
  ASSERT_TRUE(ShellTest::waitUntil([&] { return !inkIn(screen, skin.area("DeckA.Remaining")).isEmpty(); }, 60000));

  // The device list shows the controller, switched on as it pairs; its switch turns it off and on.
  click(screen, skin.at("Setup"));
  click(screen, skin.at("Setup.Controllers"));
  park(screen);
  const QRect deviceSwitch = firstDeviceSwitch(skin);
  const QRgb lit = skin.colour("/Scheme/Button/DownState").rgb();
  const auto switchLit = [&] {
    return pixelsWhere(screen.image(_main).copy(deviceSwitch), [&](QRgb pixel) { return !differ(pixel, lit); }).share >
           0.3;
  };
  ASSERT_TRUE(ShellTest::waitUntil(switchLit, 30000)) << "the paired controller is on";
  const QImage page = settled(screen, {skin.areaAround("ToolTip")});
  keep(page, "SetupControllers.png");
  click(screen, deviceSwitch.center());
  park(screen);
  EXPECT_TRUE(ShellTest::waitUntil([&] { return !switchLit(); }, 20000)) << "its switch turns it off";
  click(screen, deviceSwitch.center());
  park(screen);
  EXPECT_TRUE(ShellTest::waitUntil(switchLit, 20000)) << "and on";

  // Learn: the decks show under the learn line; a click on Play picks it without playing.
  click(screen, skin.at("Setup.Learn"));
  click(screen, skin.at("DeckA.Play"));
  park(screen);
  const auto play = [&](const Bytes& message) { send(*peer, message); };
  QTest::qWait(1000);
  listen(*recorder, 0.5);
  EXPECT_LT(markerDb(*recorder, marker, 0.5), -60.0) << "the click picked Play without playing";
  const std::size_t sentBefore = peer->receivedMidi().size();
  const QRect learnText = skin.area("LearnText");
  const QImage asking = screen.image(_main).copy(learnText);
  ASSERT_NO_FATAL_FAILURE(play({0x90, 0x28, 0x7F}));
  EXPECT_TRUE(changes(screen, learnText, asking)) << "the learn line tells what now drives Play";
  const QImage learned = settled(screen, {skin.areaAround("ToolTip")});
  keep(learned, "SetupLearned.png");
  listen(*recorder, 0.5);
  EXPECT_LT(markerDb(*recorder, marker, 0.5), -60.0) << "the learned note itself does not act";

  // Escape ends learning; the note now plays deck A and its lamp goes out to the controller.
  const QRect learnLine = skin.area("LearnLine");
  const QRgb flash = skin.colour("/Scheme/Button/FlashState").rgb();
  const auto learnLineShown = [&] {
    return pixelsWhere(screen.image(_main).copy(learnLine), [&](QRgb pixel) { return !differ(pixel, flash); }).share >
           0.3;
  };
  EXPECT_TRUE(learnLineShown());
  key(screen, "Escape");
  EXPECT_TRUE(ShellTest::waitUntil([&] { return !learnLineShown(); }, 20000)) << "Escape ends learning";
  ASSERT_NO_FATAL_FAILURE(play({0x90, 0x28, 0x7F}));
  EXPECT_TRUE(hears(*recorder, marker)) << "the note plays deck A";
  EXPECT_TRUE(ShellTest::waitUntil(
      [&] {
        const std::vector<JackTestClient::MidiEvent> events = peer->receivedMidi();
        for (std::size_t i = sentBefore; i < events.size(); ++i)
          if (events[i].bytes.size() == 3 && (events[i].bytes[0] & 0xF0) == 0x90 && events[i].bytes[1] == 0x28 &&
              events[i].bytes[2] != 0)
            return true;
        return false;
      },
      30000))
      << "the play lamp's note goes back to the controller: " << receivedText(*peer);
}

}  // namespace
