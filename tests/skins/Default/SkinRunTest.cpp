// The real program as a DJ meets it: `Velk` on a screen of its own (Xvfb at 1440×900) and the
// test's JACK server as the sound card, played only with the mouse through the Default skin. Two
// tracks load through the Open buttons and the file dialog, play with moving waveforms, sync and
// crossfade, a channel fader silences its deck, and the window closes after its question; a JACK
// client of the test hears every step, and the engine's state file keeps both tracks and deck 1
// playing. The main window is kept as pictures in the test's folder (idle, loaded, playing twice)
// and compared: the idle one with a reference, each later one with the one before. A DJ also
// records the master through the Rec buttons and the save dialog: the take is a file as long as
// the recording and as loud as the master played it.

#include <gtest/gtest.h>

#include "SkinRun.h"

namespace {

using namespace SkinRunSupport;

TEST_F(SkinRunTest, ADjLoadsPlaysSyncsAndMixesTwoTracksWithTheMouse) {
  // Deck 1's track at 120 BPM with a 440 Hz marker, deck 2's at 126 BPM with a 2500 Hz marker.
  ASSERT_TRUE(TrackFixtures::writeWav(track("deck1.wav"), TrackFixtures::kDeck1Bpm, TrackFixtures::kDeck1Marker));
  ASSERT_TRUE(TrackFixtures::writeWav(track("deck2.wav"), TrackFixtures::kDeck2Bpm, TrackFixtures::kDeck2Marker));
  const double markerA = TrackFixtures::kDeck1Marker;
  // Synced to deck A, deck B plays slower: its marker drops with its tempo.
  const double markerB = TrackFixtures::kDeck2Marker * TrackFixtures::kDeck1Bpm / TrackFixtures::kDeck2Bpm;
  SkinLayout skin;
  ASSERT_TRUE(skin.loaded());
  ShellTest::SharedJackServer server;
  XvfbServer screen(1440, 900);
  ASSERT_NE(screen.x(), nullptr) << "Xvfb runs";
  ASSERT_NO_FATAL_FAILURE(startOn(screen));
  std::unique_ptr<JackTestClient> recorder = record(server);
  // What changes without a track or a sound: the time readouts and the line with the tool tip of
  // what the pointer last rested on.
  std::vector<QRect> masks;
  for (const char* deck : {"DeckA", "DeckB", "DeckC", "DeckD"})
    for (const char* readout : {".Elapsed", ".Remaining", ".BPM"})
      masks.push_back(skin.area(QString(deck) + readout));
  masks.push_back(skin.area("RecordTime"));
  masks.push_back(skin.areaAround("ToolTip"));
  for (const QRect& mask : masks)
    ASSERT_FALSE(mask.isEmpty());

  // The idle window, once the browser has drawn its rows, against its reference picture: at most
  // 1 % of its pixels may differ (font rendering).
  park(screen);
  ASSERT_TRUE(ShellTest::waitUntil([&] { return logText("PanelLog.log").contains("Device monitor"); }, 60000));
  const QString referenceFile = QString(VELK_SOURCE_DIR) + "/tests/skins/Default/IdleWindow.png";
  QImage idle;
  // A deliberate change of the skin replaces the reference: VELK_WRITE_SKIN_REFERENCE=1 writes the
  // idle window there, and the new picture is reviewed like code.
  if (qEnvironmentVariableIsSet("VELK_WRITE_SKIN_REFERENCE")) {
    ASSERT_TRUE((idle = settled(screen, masks)).save(referenceFile));
  }
  const QImage reference(referenceFile);
  ASSERT_FALSE(reference.isNull());
  EXPECT_TRUE(
      ShellTest::waitUntil([&] { return difference(screen.image(_main), reference, masks).share < 0.01; }, 30000))
      << difference(screen.image(_main), reference, masks) << " of the idle window against its reference";
  idle = settled(screen, masks);
  ASSERT_FALSE(idle.isNull()) << "the idle window keeps changing";
  keep(idle, "SkinIdle.png");
  EXPECT_EQ(idle.size(), QSize(1280, 800));
  EXPECT_LT(difference(idle, reference, masks).share, 0.01);
  // A quiet start: the skin builds only controls whose states the engine has, whose warnings come
  // a few seconds after the skin loaded, and the log tells the skins' folder once.
  EXPECT_TRUE(TestSupport::holds([&] { return panelWarnings().isEmpty(); }, 6000))
      << panelWarnings().join('\n').toStdString();
  EXPECT_EQ(logText("PanelLog.log").count("Loading skin from"), 1);
  // Each deck's colour strip in its scheme colour.
  for (const char deck : {'A', 'B', 'C', 'D'}) {
    const QString strip = QString("Deck ") + deck;
    const QColor expected = skin.colour(QString("/Scheme/Deck") + deck);
    ASSERT_TRUE(expected.isValid()) << deck;
    EXPECT_EQ(QColor(idle.pixel(skin.at(strip))).name().toStdString(), expected.name().toStdString())
        << strip.toStdString();
  }
  EXPECT_EQ(skin.colour("/Scheme/DeckA"), QColor("#EFB03D")) << "the built-in scheme's deck A";
  // The browser's widgets fill the room the skin leaves them: pixels that are not the skin's
  // background from edge to edge, not a few of them inside it.
  const QRect browser = skin.area("Browser");
  ASSERT_FALSE(browser.isEmpty());
  const QRgb background = skin.colour("/Scheme/Background").rgb();
  const Pixels browserInk = pixelsWhere(idle.copy(browser), [&](QRgb pixel) { return differ(pixel, background); });
  EXPECT_GT(browserInk.share, 0.05) << "the browser's rectangle shows the browser";
  EXPECT_GE(browserInk.bounds.width(), browser.width() * 9 / 10);
  EXPECT_GE(browserInk.bounds.height(), browser.height() * 9 / 10);

  // Deck A loaded: its title, waveform and overview show the track once the pictures are drawn. The
  // rest of the window stays as it was, but for two controls that follow the load: deck A's Cue lit,
  // as the deck stands at its cue point, and its channel's gain knob, which the engine's auto gain
  // sets from the track.
  const QRect remainingA = skin.area("DeckA.Remaining");
  ASSERT_NO_FATAL_FAILURE(open(screen, skin, "DeckA", track("deck1.wav")));
  ASSERT_TRUE(changes(screen, remainingA, idle.copy(remainingA)))
      << "deck A shows its track's time at " << remainingA.x() << "," << remainingA.y() << " " << remainingA.width()
      << "x" << remainingA.height() << "\n"
      << (keep(screen.image(_main), "SkinDeckAFailed.png"), "")
      << logText("PanelLog.log").split('\n').filter("deck1").join('\n').toStdString() << "\n--\n"
      << logText("VelkEngine.log").split('\n').filter("deck1").join('\n').toStdString();
  // The waveform draws the track in its pen's colour, the overview the part still to play in its own.
  const std::vector<std::pair<std::string, QString>> loading = {{"DeckA.Title", QString()},
                                                                {"DeckA.Waveform", "/Scheme/Waveform/Elapsed"},
                                                                {"DeckA.Overview", "/Scheme/Waveform/UnLooped"}};
  for (const auto& [name, pen] : loading) {
    const QRect area = skin.area(QString::fromStdString(name));
    ASSERT_FALSE(area.isEmpty()) << name;
    if (pen.isEmpty())
      continue;
    const QRgb ink = skin.colour(pen).rgb();
    const auto inked = [&] {
      return pixelsWhere(screen.image(_main).copy(area), [&](QRgb pixel) { return !differ(pixel, ink); }).share;
    };
    EXPECT_EQ(pixelsWhere(idle.copy(area), [&](QRgb pixel) { return !differ(pixel, ink); }).share, 0.0) << name;
    EXPECT_TRUE(ShellTest::waitUntil([&] { return inked() > 0.005; }, 60000))
        << name << " shows ink in " << pen.toStdString() << ": " << inked();
  }
  park(screen);
  const QImage loaded = settled(screen, masks);
  ASSERT_FALSE(loaded.isNull()) << "the loaded window keeps changing";
  keep(loaded, "SkinLoaded.png");
  std::vector<QRect> deckALoaded = masks;
  const QPoint cueA = skin.at("DeckA.Cue", 0.1, 0.5);
  EXPECT_EQ(QColor(loaded.pixel(cueA)).name().toStdString(), skin.colour("/Scheme/DeckA").name().toStdString())
      << "deck A's Cue lit";
  deckALoaded.push_back(skin.area("DeckA.Cue"));
  deckALoaded.push_back(skin.area("MixerA.Gain"));
  for (const auto& [name, pen] : loading) {
    const QRect area = skin.area(QString::fromStdString(name));
    EXPECT_GT(difference(loaded.copy(area), idle.copy(area), {}).pixels, 0) << name << " shows the track";
    deckALoaded.push_back(area);
  }
  EXPECT_EQ(difference(loaded, idle, deckALoaded).pixels, 0)
      << difference(loaded, idle, deckALoaded) << " outside deck A's title, waveform and overview";

  listen(*recorder, 1.0);
  EXPECT_LT(markerDb(*recorder, markerA, 1.0), -70.0) << "silence before Play";
  recorder->countXruns();
  const size_t logAtPlay = server.serverLog().size();
  const int64_t playAt = TestSupport::monotonicNs();
  EXPECT_TRUE(playUntilHeard(screen, skin, *recorder, "DeckA", markerA)) << "deck A plays";
  // While it plays, two pictures 2 s apart: deck A's waveform and elapsed time move, and only what
  // follows the playing deck changes besides them: its overview's and position bar's play
  // positions, the time readouts, and the meters of its channel and of the master, which follow
  // the kicks on its beats.
  std::vector<QRect> deckAPlaying = masks;
  for (const char* moving : {"DeckA.Waveform", "DeckA.Overview", "DeckA.Position", "MixerA.Meter", "MasterMeter"}) {
    deckAPlaying.push_back(skin.area(moving));
    ASSERT_FALSE(deckAPlaying.back().isEmpty()) << moving;
  }
  // The lamps the play lights reach the window a moment after the sound: the first picture waits
  // for the rest of the window to settle.
  const QImage playing = settled(screen, deckAPlaying);
  ASSERT_FALSE(playing.isNull()) << "the playing window keeps changing beyond deck A's moving parts";
  listen(*recorder, 2.0);
  QImage later = screen.image(_main);
  // A loaded machine may paint a frame late: the moving parts get a few more seconds to show it.
  for (const char* moving : {"DeckA.Waveform", "DeckA.Elapsed"})
    EXPECT_TRUE(ShellTest::waitUntil(
        [&] {
          later = screen.image(_main);
          return playing.copy(skin.area(moving)) != later.copy(skin.area(moving));
        },
        10000))
        << moving;
  keep(playing, "SkinPlaying.png");
  keep(later, "SkinPlaying2s.png");
  for (const char* still : {"DeckB.Waveform", "DeckC.Waveform", "DeckD.Waveform"})
    EXPECT_EQ(playing.copy(skin.area(still)), later.copy(skin.area(still))) << still;
  EXPECT_EQ(difference(later, playing, deckAPlaying).pixels, 0)
      << difference(later, playing, deckAPlaying) << " outside what follows deck A's play";

  // Deck B starts on the crossfader's right; the crossfader to deck A's end: deck B is not heard yet.
  drag(screen, skin.at("Crossfader"), skin.at("Crossfader", -0.6), 10);
  const QRect remainingB = skin.area("DeckB.Remaining");
  const QImage idleB = screen.image(_main).copy(remainingB);
  ASSERT_NO_FATAL_FAILURE(open(screen, skin, "DeckB", track("deck2.wav")));
  ASSERT_TRUE(changes(screen, remainingB, idleB)) << "deck B shows its track's time";
  click(screen, skin.at("DeckB.Sync"));
  click(screen, skin.at("DeckB.Play"));
  listen(*recorder, 2.0);
  const double aBefore = markerDb(*recorder, markerA, 1.5);
  const double bBefore = markerDb(*recorder, markerB, 1.5);
  keep(screen.image(_main), "SkinTwoDecksPlaying.png");

  // The crossfader dragged from deck A's end to deck B's: A falls, B rises.
  drag(screen, skin.at("Crossfader", 0.02), skin.at("Crossfader", 1.5), 20);
  listen(*recorder, 2.0);
  const double aAfter = markerDb(*recorder, markerA, 1.5);
  const double bAfter = markerDb(*recorder, markerB, 1.5);
  EXPECT_LT(aAfter, aBefore - 30.0) << "deck A falls";
  EXPECT_GT(bAfter, bBefore + 30.0) << "deck B rises";

  // Crossfader centred by a double click: both decks sound; deck A's channel fader to zero silences
  // it, while it plays on.
  moveTo(screen, skin.at("Crossfader"));
  screen.xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
  listen(*recorder, 1.5);
  const double aCentred = markerDb(*recorder, markerA, 1.0);
  EXPECT_GT(aCentred, aAfter + 30.0) << "deck A is heard again at the centre";
  drag(screen, skin.at("MixerA.Volume"), skin.at("MixerA.Volume", 0.5, 2.5), 10);
  listen(*recorder, 1.5);
  EXPECT_LT(markerDb(*recorder, markerA, 1.0), aCentred - 30.0) << "deck A's fader at zero silences it";
  EXPECT_GT(markerDb(*recorder, markerB, 1.0), bAfter - 10.0) << "deck B plays on";

  const std::string serverLog = server.serverLog().substr(logAtPlay);
  const int velkOverruns = ShellTest::JackServer::overrunCycles(serverLog, kVelkClient);
  const int machineStalls = machineStallsSince(playAt);
  std::printf(
      "played by the mouse: %d xrun(s) heard, Velk overran %d cycle(s), the machine stalled every processor %d "
      "time(s)\n",
      recorder->xruns(), velkOverruns, machineStalls);
  // A cycle the machine stalls now and then, and one for each stall of every processor, are the machine's.
  EXPECT_LE(velkOverruns, 2 + machineStalls) << serverLog;

  // A quiet set: two tracks loaded, played, synced and mixed left no warning and no developer's note.
  EXPECT_EQ(panelWarnings(), QStringList());
  EXPECT_EQ(debugNotes(), QStringList());

  // Deck A still plays as the window closes (its Play lit in its colour): its 60 s track has not
  // ended, so the state file must keep it playing.
  const QPoint playA = skin.at("DeckA.Play", 0.1, 0.5);
  EXPECT_TRUE(ShellTest::waitUntil(
      [&] { return QColor(screen.image(_main).pixel(playA)) == skin.colour("/Scheme/DeckA"); }, 5000))
      << "deck A plays when the window closes";
  // The close button asks first; yes ends the program, which saves both tracks and deck 1 playing.
  ASSERT_NO_FATAL_FAILURE(quitProgram(screen));
  EXPECT_EQ(_host->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(_host->exitCode(), 0);
  // The server's count above also takes in a cycle the machine stalls now and then; on Velk's own
  // clock no block of the whole set took longer than its period.
  EXPECT_EQ(ownOverruns(), 0) << logText("VelkEngine.log").toStdString();
  const auto [deck1Plays, trackNames] = storedDecks();
  EXPECT_TRUE(deck1Plays) << "/Engine/Deck1/Deck/Play";
  EXPECT_EQ(trackNames, QStringList({track("deck1.wav"), track("deck2.wav")}));
}

TEST_F(SkinRunTest, ADjRecordsTheMasterIntoAFileNamedThroughTheRecButtons) {
  ASSERT_TRUE(TrackFixtures::writeWav(track("deck1.wav"), TrackFixtures::kDeck1Bpm, TrackFixtures::kDeck1Marker));
  const double marker = TrackFixtures::kDeck1Marker;
  SkinLayout skin;
  ASSERT_TRUE(skin.loaded());
  ShellTest::SharedJackServer server;
  XvfbServer screen(1440, 900);
  ASSERT_NE(screen.x(), nullptr) << "Xvfb runs";
  ASSERT_NO_FATAL_FAILURE(startOn(screen));
  std::unique_ptr<JackTestClient> recorder = record(server);
  ASSERT_NO_FATAL_FAILURE(openAndPlayDeckA(screen, skin, *recorder, track("deck1.wav"), marker));

  // The file named through "Rec file" and the save dialog, typed without its extension: the
  // dialog's filter gives it ".wav".
  click(screen, skin.at("RecordFile"));
  Window dialog = 0;
  ASSERT_TRUE(ShellTest::waitUntil([&] { return (dialog = screen.window("Save File")) != 0; }, 20000))
      << "the save dialog shows";
  screen.xdotool({"windowfocus", "--sync", QString::number(dialog)});
  screen.xdotool({"type", "--delay", "20", track("set")});
  screen.xdotool({"key", "Return"});
  ASSERT_TRUE(ShellTest::waitUntil([&] { return screen.window("Save File") == 0; }, 20000)) << "and closes";
  const QString file = track("set.wav");

  // Rec on until its lamp is lit, three seconds heard, Rec off until its lamp is out. The recording
  // starts before its lamp lights and ends after the click that stops it: its length lies between
  // what the master played from the lamp to that click and from the click that started it to the
  // lamp going out, by the server's clock that drives both.
  const QPoint lamp = skin.at("Record", 0.1, 0.5);
  const QColor recording = skin.colour("/Scheme/Recorder/Recording");
  const auto lit = [&] { return QColor(screen.image(_main).pixel(lamp)) == recording; };
  ASSERT_FALSE(lit());
  const long clickedOn = recorder->recordedFrames();
  click(screen, skin.at("Record"));
  park(screen);
  ASSERT_TRUE(ShellTest::waitUntil(lit, 20000)) << "Rec lights" << (keep(screen.image(_main), "SkinRecFailed.png"), "");
  const long litAt = recorder->recordedFrames();
  listen(*recorder, 3.0);
  const double heardDb = markerDb(*recorder, marker, 2.0);
  const long clickedOff = recorder->recordedFrames();
  click(screen, skin.at("Record"));
  park(screen);
  ASSERT_TRUE(ShellTest::waitUntil([&] { return !lit(); }, 20000)) << "Rec goes out";
  const long outAt = recorder->recordedFrames();

  // The take is in the named file once its writer has finished it: stereo at the program's rate,
  // as long as the take, and deck A's marker at the level the master played it.
  juce::WavAudioFormat wav;
  std::unique_ptr<juce::AudioFormatReader> reader;
  ASSERT_TRUE(ShellTest::waitUntil(
      [&] {
        reader.reset(wav.createReaderFor(new juce::FileInputStream(juce::File(file.toStdString())), true));
        return reader && reader->lengthInSamples >= clickedOff - litAt - 2L * recorder->period();
      },
      20000))
      << file.toStdString() << (QFileInfo::exists(file) ? " stays shorter than the take" : " is not written");
  EXPECT_EQ(reader->numChannels, 2u);
  EXPECT_EQ(reader->sampleRate, kRate);
  const long length = static_cast<long>(reader->lengthInSamples);
  // The engine's cycle and the recorder's may lie a period apart in the server's graph.
  const long slack = 2L * recorder->period();
  EXPECT_GE(length, clickedOff - litAt - slack);
  EXPECT_LE(length, outAt - clickedOn + slack);
  juce::AudioBuffer<float> buffer(2, static_cast<int>(length));
  ASSERT_TRUE(reader->read(&buffer, 0, static_cast<int>(length), 0, true, true));
  const std::vector<float> left(buffer.getReadPointer(0), buffer.getReadPointer(0) + length);
  const double fileDb = TestSupport::bandLevelDb(left, length / 4, length, marker, kRate);
  EXPECT_GT(heardDb, -45.0);
  EXPECT_NEAR(fileDb, heardDb, 1.0) << "the file's marker against the master's";
  EXPECT_FALSE(QFileInfo::exists(track("set001.wav"))) << "one take, one file";
}

TEST_F(SkinRunTest, ATracksTagsShowAsTextAndTheMarkupInThemFetchesNothing) {
  // A title naming an image on a server of the test, and an artist naming a local image: shown as
  // HTML they would make the panel connect to the server and open the file.
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  int connections = 0;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
      ++connections;
      socket->deleteLater();
    }
  });
  const QString images = QString::fromStdString(scratchFolder()) + "/images";
  ASSERT_TRUE(QDir().mkpath(images));
  const QString picture = images + "/probe.png";
  QImage probe(8, 8, QImage::Format_RGB32);
  probe.fill(Qt::red);
  ASSERT_TRUE(probe.save(picture));
  const QString title = QString("<img src=\"http://127.0.0.1:%1/cover.png?user=dj\">").arg(server.serverPort());
  const QString artist = "<img src=\"" + QUrl::fromLocalFile(picture).toString() + "\">";
  ASSERT_TRUE(TrackFixtures::writeWav(track("source.wav"), TrackFixtures::kDeck1Bpm, TrackFixtures::kDeck1Marker, 10));
  QProcess lame;
  lame.start("lame",
             {"--quiet", "--id3v2-only", "--ta", artist, "--tt", title, track("source.wav"), track("hostile.mp3")});
  ASSERT_TRUE(lame.waitForFinished(120000) && lame.exitCode() == 0) << lame.readAllStandardError().toStdString();
  OpenWatch watch(picture);
  ASSERT_TRUE(watch.watching());

  SkinLayout skin;
  ASSERT_TRUE(skin.loaded());
  ShellTest::SharedJackServer jack;
  XvfbServer screen(1440, 900);
  ASSERT_NE(screen.x(), nullptr) << "Xvfb runs";
  ASSERT_NO_FATAL_FAILURE(startOn(screen));
  ASSERT_FALSE(watch.opened());
  const QRect titleArea = skin.area("DeckA.Title");
  ASSERT_FALSE(titleArea.isEmpty());
  ASSERT_NO_FATAL_FAILURE(open(screen, skin, "DeckA", track("hostile.mp3")));
  park(screen);
  // The tags as text: "artist – title" fills the title's width up to its ellipsis, where the file's
  // name or two images would not.
  EXPECT_TRUE(
      ShellTest::waitUntil([&] { return inkIn(screen, titleArea).width() > titleArea.width() * 8 / 10; }, 60000))
      << "the title shows the tags' text: ink " << inkIn(screen, titleArea).width() << " of " << titleArea.width()
      << (keep(screen.image(_main), "SkinHostileTags.png"), "");
  EXPECT_TRUE(TestSupport::holds([&] { return connections == 0 && !watch.opened(); }, 5000))
      << connections << " connection(s) to the server named in the title; the artist's file "
      << (watch.opened() ? "opened" : "left alone");
  EXPECT_EQ(connections, 0);
  EXPECT_FALSE(watch.opened());
}

}  // namespace
