// The controllers page's assignment editor in the real program: a note learned for deck A's Play
// is turned into deck A's Cue in the editor and saved to a file; the program is quit and started
// again, the file is loaded through the editor, and the note now works Cue. Where the editor's
// fields lie comes from the in-process skin laid out on the controllers page.

#include <gtest/gtest.h>

#include "SetupRun.h"

namespace {

using namespace SkinRunSupport;

const Bytes kNoteOn{0x90, 0x28, 0x7F};
const Bytes kNoteOff{0x80, 0x28, 0x00};
constexpr char kCueTarget[] = "/Engine/Deck1/Deck/CueAction";
// The learned note toggles (a switch's default); Cue wants it held: "Hold-Action" lies this many
// steps on from "Toggle Values" in the editor's ring of actions.
constexpr int kToggleToHoldSteps = 7;

class AssignmentEditorTest : public SetupRunTest {
protected:
  /// Presses and lets go of the note, then presses it again: Cue, stopped away from its cue point,
  /// takes the first press to set or find its cue and previews on the second; Play stops again.
  void pressTwice(JackTestClient& peer) {
    ASSERT_NO_FATAL_FAILURE(send(peer, kNoteOn));
    QTest::qWait(500);
    ASSERT_NO_FATAL_FAILURE(send(peer, kNoteOff));
    QTest::qWait(500);
    ASSERT_NO_FATAL_FAILURE(send(peer, kNoteOn));
  }
  /// Opens the set-up on the controllers page and picks the test's controller in the editor (the
  /// keyboard comes first).
  void editController(const XvfbServer& screen, const SkinLayout& skin) {
    click(screen, skin.at("Setup"));
    click(screen, skin.at("Setup.Controllers"));
    click(screen, outputRow(skin, "Setup.AssignmentDevice", 1, 3).center());
    park(screen);
  }
};

// Cue held previews the stopped deck and its release stops it again, where Play would toggle: so a
// note pressed twice and then let go tells Cue from Play by ear.
TEST_F(AssignmentEditorTest, TheEditorTurnsALearnedPlayIntoCueAndItsFileLoadsAfterARestart) {
  ASSERT_TRUE(TrackFixtures::writeWav(track("deck1.wav"), TrackFixtures::kDeck1Bpm, TrackFixtures::kDeck1Marker));
  const double marker = TrackFixtures::kDeck1Marker;
  SkinLayout skin;
  ASSERT_TRUE(skin.loaded());
  ASSERT_TRUE(layOutSetupPage(skin, "Controllers"));
  const QString folder = knownControllerFolder();
  ShellTest::SharedJackServer server;
  std::unique_ptr<JackTestClient> peer = controller();
  XvfbServer screen(1440, 900);
  ASSERT_NE(screen.x(), nullptr) << "Xvfb runs";
  qputenv("VELK_ASSIGNMENT_PATH", folder.toUtf8());
  ASSERT_NO_FATAL_FAILURE(startOn(screen));
  std::unique_ptr<JackTestClient> recorder = record(server);
  ASSERT_NO_FATAL_FAILURE(open(screen, skin, "DeckA", track("deck1.wav")));
  ASSERT_TRUE(ShellTest::waitUntil([&] { return !inkIn(screen, skin.area("DeckA.Remaining")).isEmpty(); }, 60000));

  // A learn by a click on deck A's Play and the note; the note then plays and stops the deck.
  click(screen, skin.at("Setup"));
  click(screen, skin.at("Setup.Controllers"));
  const QRect deviceSwitch = firstDeviceSwitch(skin);
  const QRgb lit = skin.colour("/Scheme/Button/DownState").rgb();
  ASSERT_TRUE(ShellTest::waitUntil(
      [&] {
        return pixelsWhere(screen.image(_main).copy(deviceSwitch), [&](QRgb pixel) {
                 return !differ(pixel, lit);
               }).share > 0.3;
      },
      30000))
      << "the controller pairs";
  click(screen, skin.at("Setup.Learn"));
  click(screen, skin.at("DeckA.Play"));
  park(screen);
  const QRect learnText = skin.area("LearnText");
  const QImage asking = screen.image(_main).copy(learnText);
  ASSERT_NO_FATAL_FAILURE(send(*peer, kNoteOn));
  ASSERT_TRUE(changes(screen, learnText, asking)) << "the note is learned";
  key(screen, "Escape");
  ASSERT_NO_FATAL_FAILURE(send(*peer, kNoteOn));
  ASSERT_TRUE(hears(*recorder, marker)) << "the learned note plays deck A";
  ASSERT_NO_FATAL_FAILURE(send(*peer, kNoteOn));
  ASSERT_TRUE(silent(*recorder, marker)) << "and stops it";

  // The editor: the controller's first assignment (under its headline) is the learned one; its
  // target becomes Cue, typed into the field, and its action a held one.
  editController(screen, skin);
  click(screen, outputRow(skin, "Setup.Assignments", 1, 8).center());
  click(screen, skin.at("Setup.AssignmentTarget"));
  key(screen, "ctrl+a");
  screen.xdotool({"type", "--delay", "20", kCueTarget});
  key(screen, "Return");
  moveTo(screen, skin.at("Setup.AssignmentAction"));
  screen.xdotool({"click", "--repeat", QString::number(kToggleToHoldSteps), "--delay", "150", "1"});
  park(screen);
  keep(settled(screen, {skin.areaAround("ToolTip")}), "AssignmentCue.png");
  ASSERT_NO_FATAL_FAILURE(pressTwice(*peer));
  EXPECT_TRUE(hears(*recorder, marker)) << "the held note previews deck A from its cue";
  ASSERT_NO_FATAL_FAILURE(send(*peer, kNoteOff));
  EXPECT_TRUE(silent(*recorder, marker)) << "and let go it stops the deck: the note works Cue";

  // Saved; then deleted, so that only the file can bring it back.
  const QString saved = QString::fromStdString(scratchFolder()) + "/TestDeckCue.xml";
  click(screen, skin.at("Setup.AssignmentSave"));
  ASSERT_NO_FATAL_FAILURE(chooseFile(screen, "Save File", saved));
  ASSERT_TRUE(ShellTest::waitUntil([&] { return QFile::exists(saved); }, 20000)) << "the file is written";
  click(screen, skin.at("Setup.AssignmentDelete"));
  park(screen);
  ASSERT_NO_FATAL_FAILURE(pressTwice(*peer));
  QTest::qWait(1000);
  EXPECT_TRUE(silent(*recorder, marker)) << "the deleted note works nothing";
  ASSERT_NO_FATAL_FAILURE(send(*peer, kNoteOff));
  QFile file(saved);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_TRUE(text.contains(kCueTarget)) << text.toStdString();

  // Quit and started again: the note works nothing until the file is loaded, then Cue.
  key(screen, "Escape");
  ASSERT_NO_FATAL_FAILURE(quitProgram(screen));
  EXPECT_EQ(_host->exitCode(), 0);
  recorder.reset();
  ASSERT_NO_FATAL_FAILURE(startOn(screen));
  qunsetenv("VELK_ASSIGNMENT_PATH");
  recorder = record(server);
  ASSERT_NO_FATAL_FAILURE(open(screen, skin, "DeckA", track("deck1.wav")));
  ASSERT_TRUE(ShellTest::waitUntil([&] { return !inkIn(screen, skin.area("DeckA.Remaining")).isEmpty(); }, 60000));
  editController(screen, skin);
  ASSERT_NO_FATAL_FAILURE(pressTwice(*peer));
  QTest::qWait(1000);
  EXPECT_TRUE(silent(*recorder, marker)) << "before the load the note works nothing";
  ASSERT_NO_FATAL_FAILURE(send(*peer, kNoteOff));
  click(screen, skin.at("Setup.AssignmentLoad"));
  ASSERT_NO_FATAL_FAILURE(chooseFile(screen, "Open File", saved));
  park(screen);
  keep(settled(screen, {skin.areaAround("ToolTip")}), "AssignmentLoaded.png");
  ASSERT_NO_FATAL_FAILURE(pressTwice(*peer));
  EXPECT_TRUE(hears(*recorder, marker)) << "the loaded note previews deck A from its cue";
  ASSERT_NO_FATAL_FAILURE(send(*peer, kNoteOff));
  EXPECT_TRUE(silent(*recorder, marker)) << "and let go it stops the deck";
}

}  // namespace
