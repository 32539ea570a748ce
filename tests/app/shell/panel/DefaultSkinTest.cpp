// The Default skin as the panel shows it: the main skin closes the splash dialog and draws the deck
// panels in the scheme's colours, its close button asks the engine to quit, the title bar moves the window, and the
// message box finishes with the role of the button clicked. The decks, mixer and master controls are
// worked with real mouse events on the items found by their object names, against states of the
// test's own map; each operation of the full skin is also done with the display's own pointer and
// keyboard and read back at a peer over a real port.

#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QQuickItem>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <functional>

#include "LocalStateMap.h"
#include "PanelLink.h"
#include "QuickItems.h"
#include "app/panel/DeclarativeDialog.h"
#include "app/panel/DeclarativeMessageBox.h"
#include "app/panel/ResizeableWidget.h"
#include "app/panel/VelkDeclarativeView.h"
#include "app/panel/VelkScriptRoot.h"
#include "app/shell/panel/RegisterQmlTypes.h"
#include "common/state/files/TextStateFile.h"
#include "common/state/translators/ChildListTranslator.h"
#include "common/state/translators/MeterTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "fakes/AnsweringDialogs.h"
#include "fakes/FakePanelServices.h"
#include "fakes/WarningCapture.h"
#include "support/WaitUntil.h"
#include "support/XPointer.h"

namespace {

using TestSupport::waitUntil;

/// The skin's main file in the window at that size, shown, the view filling the window inside its
/// margins; null (with a test failure) when it did not load.
VelkDeclarativeView* showSkin(ResizeableWidget& window, VelkScriptRoot& root, const QString& skin, QSize size) {
  window.restoreNormalGeometry(QRect(QPoint(0, 0), size));
  window.resize(size);
  window.setWindowStateIndex(ResizeableWidget::Normal);
  // A second skin in the same window goes into its layout.
  auto* layout = window.layout() ? static_cast<QVBoxLayout*>(window.layout()) : new QVBoxLayout(&window);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* view = new VelkDeclarativeView(&root, &window);
  layout->addWidget(view);
  view->setResizeMode(QQuickWidget::SizeRootObjectToView);
  view->setSource(QUrl::fromLocalFile(skin + "/Velk.qml"));
  EXPECT_EQ(view->status(), QQuickWidget::Ready) << view->errors().value(0).toString().toStdString();
  if (view->status() != QQuickWidget::Ready)
    return nullptr;
  window.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  return view;
}

/// The warnings written while the capture lived, less the X server's refusals of a focus request.
/// Xvfb runs no window manager, so Qt gives the focus to its windows itself; when the window is not
/// viewable at that moment (one still being mapped, or a window of an earlier test or a dialog being
/// closed) the server answers SetInputFocus with BadMatch, asynchronously, and Qt reports that as a
/// warning of its own whenever the reply arrives. It says nothing about the skin.
QStringList skinWarnings(const WarningCapture& warnings) {
  QStringList lines = warnings.warnings();
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [](const QString& line) {
                               return line.startsWith("QXcbConnection: XCB error: 8 (BadMatch)") &&
                                      line.contains("major code: 42 (SetInputFocus)");
                             }),
              lines.end());
  return lines;
}

class DefaultSkinTest : public ::testing::Test {
protected:
  void SetUp() override {
    registerQmlTypes();
    services.skin = QString(VELK_SKINS_DIR) + "/Default";
    states.property("/Engine/Quit")->setStateRaw(TwoStateTranslator::createInitialState(false, false, "", ""));
    states.text("/Engine/StartupProgressInfo", "Loading the engine");
    ASSERT_TRUE(loadTextStateFile(services.skin + "/Schemes/Default.scheme", states.map(), QString()));
  }
  /// The main skin in a window of that size, shown; null (with a test failure) when it did not load.
  VelkDeclarativeView* showMainSkin(QSize size = QSize(1280, 800)) {
    return showSkin(window, root, services.skin, size);
  }
  /// The item of that object name in the main skin, or a test failure.
  QQuickItem* item(VelkDeclarativeView* view, const QString& name) {
    QQuickItem* found = findItem(view->rootObject(), name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
  }
  void setState(const char* path, const State& state) { states.property(path)->setStateRaw(state); }
  static State fader(float value, float defaultValue) {
    return NormalizedFloatTranslator::createInitialState(value, defaultValue, 0.0f, 100.0f, 0.0f, "%.2f %%");
  }
  float value(const char* path) {
    ilx::RefPtr<NormalizedFloatTranslator> translator =
        states.property(path)->translatorAs<NormalizedFloatTranslator>();
    return translator ? translator->value() : -1.0f;
  }
  bool isOn(const char* path) {
    ilx::RefPtr<TwoStateTranslator> translator = states.property(path)->translatorAs<TwoStateTranslator>();
    return translator && translator->state();
  }
  int index(const char* path) {
    ilx::RefPtr<StringListTranslator> translator = states.property(path)->translatorAs<StringListTranslator>();
    return translator ? translator->index() : -1;
  }
  /// A mouse move with the left button held, to a point that may lie outside the view.
  static void dragTo(QWidget* view, QPoint at) {
    QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
  }
  static void wheel(QWidget* view, QPoint at, int notches) {
    QWheelEvent turn(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &turn);
  }

  bool quitIsOn() {
    ilx::RefPtr<TwoStateTranslator> quit = states.property("/Engine/Quit")->translatorAs<TwoStateTranslator>();
    return quit && quit->state();
  }

  LocalStateMap states;
  FakePanelServices services;
  VelkScriptRoot root{states.map(), &services, nullptr};
  ResizeableWidget window;
};

TEST_F(DefaultSkinTest, TheMainSkinReplacesTheSplashAndShowsTheDecks) {
  root.createDialog("SplashScreen.qml", "Welcome", false, false, nullptr, false);
  ASSERT_EQ(root.dialogs().size(), 1);
  DeclarativeDialog* splash = root.dialogs().first();
  EXPECT_EQ(splash->view()->status(), QQuickWidget::Ready);
  EXPECT_EQ(splash->size(), QSize(420, 180));

  VelkDeclarativeView* view = showMainSkin();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(waitUntil([&] { return root.dialogs().isEmpty(); }));

  QQuickItem* deckA = findItem(view->rootObject(), "Deck A");
  ASSERT_NE(deckA, nullptr);
  const QPoint centre = centreOf(deckA);
  QImage frame;
  EXPECT_TRUE(
      waitUntil([&] { return (frame = view->grabFramebuffer(), QColor(frame.pixel(centre)) == QColor("#EFB03D")); }));
  EXPECT_EQ(frame.size(), QSize(1272, 792));
  // The colour is the scheme's: the panel follows a change of it.
  setStringState(states.map(), "/Scheme/DeckA", "#204060");
  EXPECT_TRUE(
      waitUntil([&] { return (frame = view->grabFramebuffer(), QColor(frame.pixel(centre)) == QColor("#204060")); }));

  // The close button at the right end of the title bar.
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(1272 - 20, 16));
  EXPECT_TRUE(quitIsOn());

  // Dragging the title bar moves the window.
  const QPoint before = window.pos();
  QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(300, 16));
  QMouseEvent drag(QEvent::MouseMove, QPointF(330, 26), view->mapToGlobal(QPoint(330, 26)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &drag);
  QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(330, 26));
  EXPECT_EQ(window.pos(), before + QPoint(30, 10));
}

// Each strip covers its seconds of playing time at its deck's speed, sync included: synced decks'
// beats stand at the same places across the strips.
TEST_F(DefaultSkinTest, EachWaveformStripFollowsItsDecksPlayingSpeed) {
  const float speeds[] = {0.0f, -4.8f, 6.0f, -8.0f};
  for (int deck = 0; deck < 4; ++deck)
    setState(qPrintable(QString("/Engine/Deck%1/Deck/SpeedState").arg(deck + 1)),
             NormalizedFloatTranslator::createInitialState((speeds[deck] + 8.0f) / 16.0f, 0.5f, -8.0f, 8.0f, -1.0f,
                                                           "%.1f %%"));
  VelkDeclarativeView* view = showMainSkin();
  ASSERT_NE(view, nullptr);
  for (int deck = 0; deck < 4; ++deck) {
    QQuickItem* strip = item(view, QString("Deck%1.Waveform").arg(QChar('A' + deck)));
    ASSERT_NE(strip, nullptr);
    EXPECT_NEAR(strip->property("speed").toFloat(), speeds[deck], 1e-3) << deck;
  }
  // Sync moves deck B's speed: its strip follows.
  setState("/Engine/Deck2/Deck/SpeedState",
           NormalizedFloatTranslator::createInitialState((2.5f + 8.0f) / 16.0f, 0.5f, -8.0f, 8.0f, -1.0f, "%.1f %%"));
  EXPECT_TRUE(
      waitUntil([&] { return std::abs(item(view, "DeckB.Waveform")->property("speed").toFloat() - 2.5f) < 1e-3; }));
}

TEST_F(DefaultSkinTest, ButtonsSwitchTheirStatesAsTheMouseWorksThem) {
  setState("/Engine/Deck1/Deck/Play", TwoStateTranslator::createInitialState(false, false, "Pause", "Play"));
  setState("/Engine/Deck1/Deck/CueAction", ActionHoldTranslator::createInitialState(false, false, "Up", "Down"));
  setState("/Engine/Deck2/Mixer/PFL", TwoStateTranslator::createInitialState(false, false, "Off", "On"));
  setState("/Engine/Master/MasterDeckSet",
           StringListTranslator::createInitialState(0, 0, {"Deck A", "Deck B", "Deck C", "Deck D", "External"}));
  setState("/Engine/Deck1/Deck/SpeedRange",
           StringListTranslator::createInitialState(1, 1, {"4%", "8%", "10%", "20%", "50%", "100%"}));
  VelkDeclarativeView* view = showMainSkin();
  ASSERT_NE(view, nullptr);

  // Play and PFL toggle at each click.
  for (const char* name : {"DeckA.Play", "MixerB.PFL"}) {
    const char* path = QByteArray(name) == "DeckA.Play" ? "/Engine/Deck1/Deck/Play" : "/Engine/Deck2/Mixer/PFL";
    QQuickItem* button = item(view, name);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, centreOf(button));
    EXPECT_TRUE(isOn(path)) << name;
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, centreOf(button));
    EXPECT_FALSE(isOn(path)) << name;
  }

  // Cue is on while the mouse holds it, off when it lets go.
  QQuickItem* cue = item(view, "DeckA.Cue");
  ASSERT_NE(cue, nullptr);
  QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, centreOf(cue));
  EXPECT_TRUE(isOn("/Engine/Deck1/Deck/CueAction"));
  QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, centreOf(cue));
  EXPECT_FALSE(isOn("/Engine/Deck1/Deck/CueAction"));

  // Deck B's master button selects deck B.
  QQuickItem* master = item(view, "DeckB.Master");
  ASSERT_NE(master, nullptr);
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, centreOf(master));
  EXPECT_EQ(index("/Engine/Master/MasterDeckSet"), 1);

  // A selector steps forward with a click and back with a right click, wrapping round.
  QQuickItem* range = item(view, "DeckA.SpeedRange");
  ASSERT_NE(range, nullptr);
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, centreOf(range));
  EXPECT_EQ(index("/Engine/Deck1/Deck/SpeedRange"), 2);
  for (int each = 0; each < 3; ++each)
    QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, centreOf(range));
  EXPECT_EQ(index("/Engine/Deck1/Deck/SpeedRange"), 5);
}

TEST_F(DefaultSkinTest, ThePositionBarSeeksAndOpenLoadsTheChosenTrack) {
  setState("/Engine/Deck1/Deck/SongPosition",
           NormalizedFloatTranslator::createInitialState(0.5f, 0.0f, 0.0f, 1.0f, 0.0f, "%.2f"));
  setState("/Engine/Deck1/Deck/SetSongPosition",
           NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 1.0f, 0.0f, "%.2f"));
  states.text("/Engine/Deck1/Deck/TrackName", "");
  VelkDeclarativeView* view = showMainSkin();
  ASSERT_NE(view, nullptr);

  QQuickItem* bar = item(view, "DeckA.Position");
  ASSERT_NE(bar, nullptr);
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier,
                    bar->mapToScene(QPointF(bar->width() / 4, bar->height() / 2)).toPoint());
  EXPECT_NEAR(value("/Engine/Deck1/Deck/SetSongPosition"), 0.25f, 0.01f);

  AnsweringDialogs dialogs;
  dialogs.answer = "/music/First Track.wav";
  QQuickItem* open = item(view, "DeckA.Open");
  QQuickItem* title = item(view, "DeckA.Title");
  ASSERT_TRUE(open && title);
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, centreOf(open));
  ASSERT_EQ(dialogs.asked.size(), 1);
  EXPECT_TRUE(dialogs.asked.first().contains("*.wav")) << dialogs.asked.first().toStdString();
  ilx::RefPtr<StringTranslator> track =
      states.property("/Engine/Deck1/Deck/TrackName")->translatorAs<StringTranslator>();
  ASSERT_TRUE(track);
  EXPECT_EQ(track->string(), "/music/First Track.wav");
  // Without artist and title the deck shows the file's name.
  EXPECT_TRUE(waitUntil([&] { return title->property("text").toString() == "First Track.wav"; }))
      << title->property("text").toString().toStdString();
}

// A knob or fader dragged far past either end stops at that end, shows its value text only while it
// is dragged, and shows an engine value outside its range at the nearer end; a double click centres
// the crossfader.
TEST_F(DefaultSkinTest, KnobsAndFadersStopAtTheirEnds) {
  struct Case {
    const char* name;
    const char* path;
    QPoint drag;
    float expected;
  };
  const Case cases[] = {
      {"Crossfader", "/Engine/Master/Crossfader", {2000, 0}, 1.0f},
      {"Crossfader", "/Engine/Master/Crossfader", {-2000, 0}, 0.0f},
      {"MixerA.Volume", "/Engine/Deck1/Mixer/Volume", {0, -2000}, 1.0f},
      {"MixerA.Volume", "/Engine/Deck1/Mixer/Volume", {0, 2000}, 0.0f},
      {"MixerC.EqHigh", "/Engine/Deck3/Mixer/EqHigh", {0, -2000}, 1.0f},
      {"MixerC.EqHigh", "/Engine/Deck3/Mixer/EqHigh", {0, 2000}, 0.0f},
  };
  for (const Case& each : cases)
    setState(each.path, fader(0.5f, 0.5f));
  VelkDeclarativeView* view = showMainSkin();
  ASSERT_NE(view, nullptr);

  for (const Case& each : cases) {
    QQuickItem* control = item(view, each.name);
    ASSERT_NE(control, nullptr);
    const QPoint from = centreOf(control);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    dragTo(view, from + each.drag / 2);
    dragTo(view, from + each.drag);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, from + each.drag);
    EXPECT_FLOAT_EQ(value(each.path), each.expected) << each.name << " " << each.drag.x() << "," << each.drag.y();
  }

  // The value text shows while the fader is held.
  QQuickItem* volume = item(view, "MixerA.Volume");
  QQuickItem* text = item(view, "MixerA.Volume.Value");
  ASSERT_TRUE(volume && text);
  EXPECT_FALSE(text->isVisible());
  QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, centreOf(volume));
  EXPECT_TRUE(text->isVisible());
  EXPECT_FALSE(text->property("text").toString().isEmpty());
  QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, centreOf(volume));
  EXPECT_FALSE(text->isVisible());

  // Engine values beyond the range put the crossfader's handle at the nearer end.
  QQuickItem* crossfader = item(view, "Crossfader");
  QQuickItem* handle = item(view, "Crossfader.Handle");
  ASSERT_TRUE(crossfader && handle);
  setState("/Engine/Master/Crossfader", fader(1.7f, 0.5f));
  EXPECT_TRUE(waitUntil([&] { return handle->x() + handle->width() == crossfader->width(); })) << handle->x();
  setState("/Engine/Master/Crossfader", fader(-0.4f, 0.5f));
  EXPECT_TRUE(waitUntil([&] { return handle->x() == 0.0; })) << handle->x();

  // A double click centres the crossfader.
  QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, centreOf(crossfader));
  EXPECT_FLOAT_EQ(value("/Engine/Master/Crossfader"), 0.5f);
}

TEST_F(DefaultSkinTest, DoubleClickSetsTheDefaultAndTheWheelMovesInSmallSteps) {
  setState("/Engine/Deck2/Mixer/EqMid", fader(0.2f, 0.75f));
  VelkDeclarativeView* view = showMainSkin();
  ASSERT_NE(view, nullptr);

  QQuickItem* knob = item(view, "MixerB.EqMid");
  ASSERT_NE(knob, nullptr);
  wheel(view, centreOf(knob), 1);
  EXPECT_NEAR(value("/Engine/Deck2/Mixer/EqMid"), 0.22f, 1e-4f);
  wheel(view, centreOf(knob), -2);
  EXPECT_NEAR(value("/Engine/Deck2/Mixer/EqMid"), 0.18f, 1e-4f);
  wheel(view, centreOf(knob), -1);
  EXPECT_NEAR(value("/Engine/Deck2/Mixer/EqMid"), 0.16f, 1e-4f);

  QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, centreOf(knob));
  EXPECT_FLOAT_EQ(value("/Engine/Deck2/Mixer/EqMid"), 0.75f);
}

// A state the engine does not create leaves its control disabled and greyed, with one warning, and
// the rest of the skin works; the control comes alive once the state appears.
TEST_F(DefaultSkinTest, AStateTheEngineLacksGreysItsControlWithOneWarning) {
  WarningCapture warnings;
  setState("/Engine/Deck1/Deck/Play", TwoStateTranslator::createInitialState(false, false, "Pause", "Play"));
  VelkDeclarativeView* view = showMainSkin();
  ASSERT_NE(view, nullptr);
  QQuickItem* speed = item(view, "DeckA.Speed");
  QQuickItem* play = item(view, "DeckA.Play");
  ASSERT_TRUE(speed && play);
  EXPECT_FALSE(speed->isEnabled());
  EXPECT_LT(speed->opacity(), 0.5);
  EXPECT_TRUE(play->isEnabled());
  EXPECT_DOUBLE_EQ(play->opacity(), 1.0);

  auto about = [&](const QString& path) { return warnings.warnings().filter(path + ";").size(); };
  EXPECT_TRUE(waitUntil([&] { return about("/Engine/Deck1/Deck/Speed") > 0; }, 20000));
  EXPECT_TRUE(waitUntil([&] { return about("/Engine/Deck4/Mixer/EqLow") > 0; }, 20000));
  EXPECT_EQ(about("/Engine/Deck1/Deck/Speed"), 1);
  EXPECT_EQ(about("/Engine/Deck1/Deck/Play"), 0);
  // Nothing but those warnings: no error of the skin's scripts.
  for (const QString& line : skinWarnings(warnings))
    EXPECT_TRUE(line.contains("its control stays disabled")) << line.toStdString();

  // A click on the greyed fader changes nothing; once the state exists, the fader works.
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, centreOf(speed));
  setState("/Engine/Deck1/Deck/Speed", fader(0.5f, 0.5f));
  EXPECT_TRUE(waitUntil([&] { return speed->isEnabled(); }));
  EXPECT_DOUBLE_EQ(speed->opacity(), 1.0);
  QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, centreOf(speed));
  wheel(view, centreOf(speed), 1);
  EXPECT_NEAR(value("/Engine/Deck1/Deck/Speed"), 0.52f, 1e-4f);
  EXPECT_EQ(about("/Engine/Deck1/Deck/Speed"), 1);
}

TEST_F(DefaultSkinTest, AnEmptyDeckShowsNoTempoAndASamplerShowsItsFilesName) {
  for (const char* deck : {"/Engine/Deck1/Deck/", "/Engine/Deck2/Deck/"}) {
    setState((std::string(deck) + "CurrentBPM").c_str(),
             NormalizedFloatTranslator::createInitialState(0.24f, 0.0f, 0.0f, 500.0f, 0.01f, "%.1f"));  // 120
    states.text((std::string(deck) + "TrackName").c_str(), "");
  }
  states.text("/Engine/Deck2/Deck/TrackName", "/music/Second.wav");
  setState("/Engine/Samplers/children", ChildListTranslator::createInitialStateFromList({"Sampler1"}));
  states.text("/Engine/Samplers/Sampler1/SampleName", "/home/dj/Samples/Air Horn.wav");
  VelkDeclarativeView* view = showMainSkin();
  ASSERT_NE(view, nullptr);
  QQuickItem* emptyTempo = item(view, "DeckA.BPM.Edit");
  QQuickItem* loadedTempo = item(view, "DeckB.BPM.Edit");
  ASSERT_TRUE(emptyTempo && loadedTempo);
  // The engine's stand-in tempo of an empty deck is no tempo of a track.
  EXPECT_EQ(emptyTempo->property("text").toString(), "");
  EXPECT_EQ(loadedTempo->property("text").toString(), "120.0");
  states.text("/Engine/Deck1/Deck/TrackName", "/music/First.wav");
  EXPECT_TRUE(waitUntil([&] { return emptyTempo->property("text").toString() == "120.0"; }));
  states.text("/Engine/Deck1/Deck/TrackName", "");
  EXPECT_TRUE(waitUntil([&] { return emptyTempo->property("text").toString().isEmpty(); })) << "unloaded";

  QQuickItem* sample = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (sample = findItem(view->rootObject(), "Sampler1.Name")) != nullptr; }));
  EXPECT_EQ(sample->property("text").toString(), "Air Horn.wav");
  states.text("/Engine/Samplers/Sampler1/SampleName", "C:\\Samples\\Scratch.mp3");
  EXPECT_TRUE(waitUntil([&] { return sample->property("text").toString() == "Scratch.mp3"; }));
  states.text("/Engine/Samplers/Sampler1/SampleName", "");
  EXPECT_TRUE(waitUntil([&] { return sample->property("text").toString() == "Empty"; }));
}

TEST_F(DefaultSkinTest, TheEffectRacksStatesThatAreNoSlotsGetNoControlAndNoWarning) {
  WarningCapture warnings;
  // The engine's rack lists its preset and bypass states before its slots.
  setState("/Engine/Deck1/Mixer/FXRack/children",
           ChildListTranslator::createInitialStateFromList({"Load", "Save", "BypassFX", "FX1", "FX2"}));
  for (const char* slot : {"FX1", "FX2"}) {
    const std::string fx = std::string("/Engine/Deck1/Mixer/FXRack/") + slot + "/";
    setState((fx + "Effect").c_str(), StringListTranslator::createInitialState(0, 0, {"", "Delay"}));
    setState((fx + "Enable").c_str(), TwoStateTranslator::createInitialState(false, false, "Off", "On"));
    setState((fx + "Mix").c_str(), fader(0.5f, 0.0f));
  }
  VelkDeclarativeView* view = showMainSkin();
  ASSERT_NE(view, nullptr);
  QQuickItem* first = item(view, "DeckA.FX1");
  QQuickItem* second = item(view, "DeckA.FX2");
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->isVisible() && second->isVisible());
  // The two slots side by side in the rack's first row, as without the other states.
  EXPECT_EQ(first->mapToScene(QPointF(0, 0)).y(), second->mapToScene(QPointF(0, 0)).y());
  EXPECT_LT(first->mapToScene(QPointF(0, 0)).x(), second->mapToScene(QPointF(0, 0)).x());
  for (const char* other : {"Load", "Save", "BypassFX"}) {
    EXPECT_EQ(findItem(view->rootObject(), QString("DeckA.") + other + ".Effect"), nullptr) << other;
    EXPECT_EQ(states.map()->findProperty(std::string("/Engine/Deck1/Mixer/FXRack/") + other + "/Effect"), nullptr)
        << other << ": nothing asked for";
  }
  // The skin's warnings about missing states come five seconds after it loaded; deck B's rack,
  // with states the test did not make, warns that its controls stay disabled.
  EXPECT_TRUE(waitUntil([&] { return !warnings.warnings().filter("/Engine/Deck2/").isEmpty(); }, 20000));
  for (const char* other : {"Load", "Save", "BypassFX"})
    EXPECT_EQ(warnings.warnings().filter(QString("/Engine/Deck1/Mixer/FXRack/") + other + "/"), QStringList());
}

// The controls keep their proportions in a larger window: the playing surface scales to the space
// below the title bar. Pictures of both sizes are left in the build folder.
TEST_F(DefaultSkinTest, TheSkinScalesWithTheWindow) {
  struct Case {
    QSize window;
    double scale;
  };
  // The view is the window less its margins; the surface's design size is 1272 x 760 below the
  // 32-pixel title bar, which holds the tool tip line.
  for (const Case& each : {Case{{1280, 800}, 1.0}, Case{{1920, 1080}, (1072.0 - 32.0) / 760.0}}) {
    VelkDeclarativeView* view = showMainSkin(each.window);
    ASSERT_NE(view, nullptr);
    QQuickItem* play = item(view, "DeckA.Play");
    QQuickItem* crossfader = item(view, "Crossfader");
    ASSERT_TRUE(play && crossfader);
    EXPECT_TRUE(waitUntil([&] { return view->size() == each.window - QSize(8, 8); }))
        << view->width() << "x" << view->height();
    EXPECT_NEAR(play->mapRectToScene(QRectF(0, 0, play->width(), play->height())).width(), 58 * each.scale, 0.5);
    EXPECT_NEAR(crossfader->mapRectToScene(QRectF(0, 0, crossfader->width(), 1)).width(), 300 * each.scale, 0.5);
    const QImage picture = view->grabFramebuffer();
    EXPECT_EQ(picture.size(), each.window - QSize(8, 8));
    EXPECT_TRUE(picture.save(QCoreApplication::applicationDirPath() +
                             QString("/DefaultSkin%1x%2.png").arg(each.window.width()).arg(each.window.height())));
    delete view;
  }
}

// The message box finishes with the role of the clicked button, drawn in the scheme's colours.
TEST_F(DefaultSkinTest, TheMessageBoxFinishesWithTheRoleOfTheClickedButton) {
  struct Case {
    int button;
    int role;
  };
  setStringState(states.map(), "/Scheme/MessageBox/Background", "#204060");
  for (const Case& each : {Case{0, 1}, Case{1, 0}}) {
    DeclarativeMessageBox* box =
        root.createMessageBox("Default", "Warning", "Do you really want to QUIT Velk?",
                              {{"Yes", {QKeySequence("Y")}, 1}, {"No", {QKeySequence("N")}, 0}});
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->view()->status(), QQuickWidget::Ready);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    QQuickItem* button = findItem(box->view()->rootObject(), "button" + QString::number(each.button));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(waitUntil([&] { return QColor(box->view()->grabFramebuffer().pixel(8, 100)) == QColor("#204060"); }));
    QSignalSpy finished(box, &QDialog::finished);
    const QPoint at = centreOf(button);
    QTest::mouseClick(box->view(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), each.role);
  }
}

// The skin against a peer over a real port: every operation is done with the real pointer and
// keyboard of the display (xdotool) and read back at the engine's end.
class DefaultSkinOperationTest : public PanelLink {
protected:
  void SetUp() override {
    PanelLink::SetUp();
    registerQmlTypes();
    QObject::connect(&tick, &QTimer::timeout, [this] { panelMap->applyQueued(); });
    tick.start(30);
    services.skin = QString(VELK_SKINS_DIR) + "/Default";
    ASSERT_TRUE(loadTextStateFile(services.skin + "/Schemes/Default.scheme", panelMap.get(), QString()));
    const State normalized = NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0.0f, 100.0f, 0.0f, "%.2f %%");
    for (int deck = 1; deck <= 4; ++deck) {
      const std::string prefix = "/Engine/Deck" + std::to_string(deck) + "/";
      for (const char* name : {"Deck/Play", "Deck/Sync", "Deck/DoubleInstance", "Mixer/PFL", "Mixer/EqLowKill"})
        create(prefix + name, TwoStateTranslator::createInitialState(false, false, "Off", "On"));
      create(prefix + "Deck/CueAction", ActionHoldTranslator::createInitialState(false, false, "Up", "Down"));
      for (const char* name : {"Deck/Speed", "Mixer/Volume", "Mixer/EqHigh"})
        create(prefix + name, normalized);
      for (const char* name : {"Deck/TrackName", "Deck/SetOriginalTempo"})
        create(prefix + name, StringTranslator::createInitialState(QByteArray()));
      create(prefix + "Deck/CurrentBPM", StringTranslator::createInitialState("120.00"));
      create(prefix + "Deck/DoubleInstanceTarget",
             StringListTranslator::createInitialState(0, 0, {"None", "A", "B", "C", "D"}));
      create(prefix + "Mixer/FXRack/children", ChildListTranslator::createInitialStateFromList({"FX1", "FX2"}));
      for (const char* slot : {"FX1", "FX2"}) {
        const std::string fx = prefix + "Mixer/FXRack/" + slot + "/";
        create(fx + "Effect", StringListTranslator::createInitialState(0, 0, {"", "Delay", "Reverb", "Flanger"}));
        create(fx + "Enable", TwoStateTranslator::createInitialState(false, false, "Off", "On"));
        create(fx + "Mix", NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 100.0f, 0.0f, "%.0f %%"));
      }
    }
    create("/Engine/Master/Crossfader", normalized);
    // The rack lists its saved folder among its children, as the engine's does.
    create("/Engine/Samplers/children", ChildListTranslator::createInitialStateFromList(
                                            {"CurrentFolder", "Sampler1", "Sampler2", "Sampler3", "Sampler4"}));
    for (int sampler = 1; sampler <= 4; ++sampler)
      create("/Engine/Samplers/Sampler" + std::to_string(sampler) + "/Play",
             TwoStateTranslator::createInitialState(false, false, "Off", "On"));
    root = std::make_unique<VelkScriptRoot>(panelMap.get(), &services, nullptr);
    view = showSkin(window, *root, services.skin, QSize(1280, 800));
    ASSERT_NE(view, nullptr);
    window.activateWindow();
    // Every control's state has reached the panel once the last one made has.
    ASSERT_TRUE(waitFor([&] {
      QQuickItem* play = findItem(view->rootObject(), "Sampler4.Play");
      QQuickItem* mix = findItem(view->rootObject(), "DeckD.FX2.Mix");
      return play && play->isEnabled() && mix && mix->isEnabled() &&
             QGuiApplication::focusWindow() == window.windowHandle();
    }));
  }
  void TearDown() override {
    ScreenPointer::xdotool({"mouseup", "1"});
    ScreenPointer::xdotool({"keyup", "shift"});
    delete view;
    root.reset();
    PanelLink::TearDown();
  }
  void create(const std::string& path, const State& state) { engineMap->createProperty(path, state, true); }
  Property* atPeer(const char* path) { return engineMap->getProperty(path); }
  bool isOn(const char* path) {
    ilx::RefPtr<TwoStateTranslator> translator = atPeer(path)->translatorAs<TwoStateTranslator>();
    return translator && translator->state();
  }
  float value(const char* path) {
    ilx::RefPtr<NormalizedFloatTranslator> translator = atPeer(path)->translatorAs<NormalizedFloatTranslator>();
    return translator ? translator->value() : -1.0f;
  }
  int index(const char* path) {
    ilx::RefPtr<StringListTranslator> translator = atPeer(path)->translatorAs<StringListTranslator>();
    return translator ? translator->index() : -1;
  }
  QString text(const char* path) {
    ilx::RefPtr<StringTranslator> translator = atPeer(path)->translatorAs<StringTranslator>();
    return translator ? translator->string() : QString();
  }
  /// The screen point at a fraction of the named item's width and height.
  QPoint on(const char* name, double across = 0.5, double down = 0.5) {
    QQuickItem* found = findItem(view->rootObject(), name);
    EXPECT_NE(found, nullptr) << name;
    if (!found)
      return QPoint(-1, -1);
    return view->mapToGlobal(found->mapToScene(QPointF(found->width() * across, found->height() * down)).toPoint());
  }
  /// Runs xdotool's commands and lets the panel take the events they made.
  void hand(const QStringList& commands) {
    ASSERT_TRUE(ScreenPointer::xdotool(commands)) << commands.join(' ').toStdString();
  }
  void moveTo(QPoint at) { ASSERT_TRUE(ScreenPointer::moveTo(at)); }
  void click(const char* name) {
    moveTo(on(name));
    hand({"click", "1"});
  }
  /// Presses on the item, moves the pointer by (dx, dy) in steps, and lets go. Knobs and faders hold
  /// the hidden cursor in the middle of the screen once it moves while pressed: each step is a
  /// relative move that the control has taken once the cursor is back there.
  /// The control gives the cursor back where it was pressed once it has taken the release, which
  /// is awaited: a pointer moved on before that would be put back over the control.
  void drag(const char* name, int dx, int dy) {
    const QPoint from = on(name);
    moveTo(from);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint pin(screen.width() / 2, screen.height() / 2);
    hand({"mousedown", "1"});
    for (int step = 0; step < 5; ++step) {
      ASSERT_TRUE(ScreenPointer::moveBy(dx / 5, dy / 5));
      ASSERT_TRUE(waitFor([&] { return QCursor::pos() == pin; }));
    }
    hand({"mouseup", "1"});
    ASSERT_TRUE(waitFor([&] { return QCursor::pos() == from; })) << "the cursor is given back where it was pressed";
  }

  QTimer tick;
  WarningCapture warnings;
  FakePanelServices services;
  std::unique_ptr<VelkScriptRoot> root;
  ResizeableWidget window;
  VelkDeclarativeView* view = nullptr;
};

TEST_F(DefaultSkinOperationTest, EachControlWorkedByTheMouseReachesThePeer) {
  struct Case {
    const char* control;
    std::function<void()> act;
    std::function<bool()> done;
  };
  const Case cases[] = {
      {"DeckA.Play", [&] { click("DeckA.Play"); }, [&] { return isOn("/Engine/Deck1/Deck/Play"); }},
      {"DeckA.Play", [&] { click("DeckA.Play"); }, [&] { return !isOn("/Engine/Deck1/Deck/Play"); }},
      // Cue is on while held, off once let go.
      {"DeckB.Cue",
       [&] {
         hand({"mousedown", "1"});
         EXPECT_TRUE(waitFor([&] { return isOn("/Engine/Deck2/Deck/CueAction"); }));
         hand({"mouseup", "1"});
       },
       [&] { return !isOn("/Engine/Deck2/Deck/CueAction"); }},
      {"DeckC.Sync", [&] { click("DeckC.Sync"); }, [&] { return isOn("/Engine/Deck3/Deck/Sync"); }},
      // 100 pixels upwards are half the pitch fader's range.
      {"DeckD.Speed", [&] { drag("DeckD.Speed", 0, -100); }, [&] { return value("/Engine/Deck4/Deck/Speed") == 1.0f; }},
      {"MixerA.Volume", [&] { drag("MixerA.Volume", 0, 200); },
       [&] { return value("/Engine/Deck1/Mixer/Volume") == 0.0f; }},
      {"MixerB.EqHigh",
       [&] {
         hand({"click", "4"});
       },
       [&] { return std::abs(value("/Engine/Deck2/Mixer/EqHigh") - 0.52f) < 1e-4f; }},
      {"MixerB.EqLowKill", [&] { click("MixerB.EqLowKill"); }, [&] { return isOn("/Engine/Deck2/Mixer/EqLowKill"); }},
      {"MixerA.PFL", [&] { click("MixerA.PFL"); }, [&] { return isOn("/Engine/Deck1/Mixer/PFL"); }},
      {"Crossfader", [&] { drag("Crossfader", 400, 0); }, [&] { return value("/Engine/Master/Crossfader") == 1.0f; }},
      // A wheel notch up over the effect's name chooses the next effect of the list.
      {"DeckC.FX1.Effect",
       [&] {
         hand({"click", "4"});
       },
       [&] { return index("/Engine/Deck3/Mixer/FXRack/FX1/Effect") == 1; }},
      {"DeckC.FX1.Enable", [&] { click("DeckC.FX1.Enable"); },
       [&] { return isOn("/Engine/Deck3/Mixer/FXRack/FX1/Enable"); }},
      {"DeckC.FX1.Mix", [&] { drag("DeckC.FX1.Mix", 0, -40); },
       [&] { return value("/Engine/Deck3/Mixer/FXRack/FX1/Mix") > 0.1f; }},
      {"Sampler2.Play", [&] { click("Sampler2.Play"); }, [&] { return isOn("/Engine/Samplers/Sampler2/Play"); }},
      // A Shift double click opens the tempo for typing: the keys go to the field, not to the
      // engine's keyboard mapping, until Return hands the typed tempo over.
      {"DeckA.BPM",
       [&] {
         hand({"keydown", "shift", "click", "--repeat", "2", "--delay", "80", "1", "keyup", "shift"});
         QQuickItem* field = findItem(view->rootObject(), "DeckA.BPM.Edit");
         ASSERT_TRUE(waitFor([&] { return field->hasActiveFocus(); })) << "the tempo takes the keys";
         hand({"type", "--delay", "30", "128"});
         hand({"key", "Return"});
       },
       [&] { return text("/Engine/Deck1/Deck/SetOriginalTempo") == "128"; }},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.control);
    // The tool tip line tells what the control under the mouse does: the pointer comes from the
    // empty background at the bottom, which tells nothing.
    moveTo(view->mapToGlobal(QPoint(640, 740)));
    EXPECT_TRUE(waitFor([&] { return root->toolTip().isEmpty(); }));
    moveTo(on(each.control));
    const QString toolTip = findItem(view->rootObject(), each.control)->property("toolTip").toString();
    EXPECT_FALSE(toolTip.isEmpty());
    EXPECT_TRUE(waitFor([&] { return root->toolTip() == toolTip; })) << root->toolTip().toStdString();
    ASSERT_NO_FATAL_FAILURE(each.act());
    EXPECT_TRUE(waitFor(each.done));
  }
  // The rack's folder gets no slot: sampler 1 is the first sampler, alive like the others.
  QQuickItem* first = findItem(view->rootObject(), "Sampler1.Play");
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isEnabled());
  // The skin loaded and ran without a warning of its scripts; the peer leaves some states out, which
  // only greys their controls.
  for (const QString& line : skinWarnings(warnings))
    EXPECT_TRUE(line.contains("its control stays disabled")) << line.toStdString();
}

// A deck's title dragged onto another deck makes that deck play the same track; a file dropped on a
// title loads it; the open-file button loads the file the dialog answers.
// The set-up view covers the decks: a click on it, where a deck's button lies beneath, works no
// deck; closed again, the decks take the clicks.
TEST_F(DefaultSkinOperationTest, TheSetupViewKeepsClicksFromTheDecksBeneath) {
  create("/Engine/Preferences/AutoSetupKnownDevices",
         TwoStateTranslator::createInitialState(false, false, "Off", "On"));
  const std::pair<const char*, const char*> beneath[] = {{"DeckA.Play", "/Engine/Deck1/Deck/Play"},
                                                         {"DeckC.Sync", "/Engine/Deck3/Deck/Sync"},
                                                         {"MixerA.PFL", "/Engine/Deck1/Mixer/PFL"},
                                                         {"MixerB.EqLowKill", "/Engine/Deck2/Mixer/EqLowKill"},
                                                         {"Sampler2.Play", "/Engine/Samplers/Sampler2/Play"}};
  std::vector<QPoint> spots;
  for (const auto& control : beneath)
    spots.push_back(on(control.first));
  click("Setup");
  click("Setup.Interface");
  for (const QPoint& spot : spots) {
    moveTo(spot);
    hand({"click", "1"});
  }
  // The view's own button is worked after them: once its change is at the peer, theirs would be.
  QQuickItem* automatic = nullptr;
  for (QQuickItem* item : view->rootObject()->findChildren<QQuickItem*>())
    if (item->property("path").toString() == "/Engine/Preferences/AutoSetupKnownDevices")
      automatic = item;
  ASSERT_NE(automatic, nullptr);
  moveTo(view->mapToGlobal(automatic->mapToScene(QPointF(automatic->width() / 2, automatic->height() / 2)).toPoint()));
  hand({"click", "1"});
  ASSERT_TRUE(waitFor([&] { return isOn("/Engine/Preferences/AutoSetupKnownDevices"); }));
  for (const auto& control : beneath)
    EXPECT_FALSE(isOn(control.second)) << control.first << " worked through the set-up view";

  click("Setup.Close");
  moveTo(spots.front());
  hand({"click", "1"});
  EXPECT_TRUE(waitFor([&] { return isOn("/Engine/Deck1/Deck/Play"); })) << "closed, the decks take the clicks";
}

// The window puts its default keyboard state on top whenever it becomes active (as the GUI root
// does); the open set-up view still gets the keys: Down shows its next page.
TEST_F(DefaultSkinOperationTest, TheOpenSetupViewKeepsTheKeysWhenTheWindowIsActivatedAgain) {
  const char* active = "/Engine/GuiWindowActiveState";
  create(active, TwoStateTranslator::createInitialState(false, false, "On", "Off"));
  ASSERT_TRUE(waitFor([&] { return panelMap->getProperty(active)->translatorAs<TwoStateTranslator>() != nullptr; }));
  click("Setup");
  QQuickItem* setup = findItem(view->rootObject(), "SetupView");
  ASSERT_NE(setup, nullptr);
  ASSERT_TRUE(waitFor([&] { return setup->isVisible(); }));
  ASSERT_EQ(setup->property("page").toString(), "Sound");

  VelkKeyboardHandler* keyboard = services.keyboardHandler();
  const int defaultKeys = keyboard->createState("Default");
  keyboard->raiseState(defaultKeys);
  panelMap->getProperty(active)->translatorAs<TwoStateTranslator>()->setState(true);
  hand({"key", "Down"});
  EXPECT_TRUE(waitFor([&] { return setup->property("page").toString() == "Controllers"; }))
      << "the key went on to the decks";
  keyboard->destroyState(defaultKeys);
}

TEST_F(DefaultSkinOperationTest, TitlesTakeDecksAndFilesAndOpenAsksForAFile) {
  create("/Engine/Deck1/Deck/TrackName", StringTranslator::createInitialState("/music/a.wav"));
  ASSERT_TRUE(waitFor([&] {
    QQuickItem* title = findItem(view->rootObject(), "DeckA.Title");
    return title->property("text").toString() == "a.wav";
  }));
  // Deck A's title dragged onto another deck's title makes that deck play A's track too. The hand's
  // gesture reaches a panel that serves it as it goes, or one busy until the hand has let go, which
  // then finds the press, the moves and the release waiting together: the drag must already run
  // when the panel reads the release, or the gesture is lost.
  const int distance = QApplication::startDragDistance();
  struct Case {
    const char* name;
    const char* onto;
    const char* target;
    const char* doubled;
    bool busy;
  };
  const Case cases[] = {
      {"served", "DeckC.Title", "/Engine/Deck3/Deck/DoubleInstanceTarget", "/Engine/Deck3/Deck/DoubleInstance", false},
      {"busy", "DeckD.Title", "/Engine/Deck4/Deck/DoubleInstanceTarget", "/Engine/Deck4/Deck/DoubleInstance", true},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    const QPoint from = on("DeckA.Title"), to = on(each.onto);
    const QStringList gesture = {"mousemove",
                                 QString::number(from.x()),
                                 QString::number(from.y()),
                                 "mousedown",
                                 "1",
                                 "sleep",
                                 "0.3",
                                 "mousemove",
                                 QString::number(from.x() + 2 * distance),
                                 QString::number(from.y()),
                                 "sleep",
                                 "0.5",
                                 "mousemove",
                                 QString::number(to.x()),
                                 QString::number(to.y()),
                                 "sleep",
                                 "0.5",
                                 "mousemove",
                                 QString::number(to.x() + 2),
                                 QString::number(to.y()),
                                 "sleep",
                                 "0.5",
                                 "mouseup",
                                 "1"};
    if (each.busy) {
      // The panel takes no event while xdotool runs.
      ASSERT_TRUE(ScreenPointer::xdotool(gesture));
    } else {
      // The drag loop runs inside the waiting, so the whole gesture is one xdotool run of its own.
      QProcess hand;
      hand.start("xdotool", gesture);
      // A hang bound on the gesture's end, no time of Velk's: the gesture's own pauses take 1.8 s, and a
      // busy machine stretches them and the drag loop that serves them.
      EXPECT_TRUE(waitFor([&] { return hand.state() == QProcess::NotRunning; }, 120000));
    }
    // A hang bound on the drop's effect.
    EXPECT_TRUE(waitFor([&] { return index(each.target) == 1 && isOn(each.doubled); }, 60000));
  }

  QMimeData file;
  file.setUrls({QUrl::fromLocalFile("/music/dropped.wav")});
  const QPoint at = view->mapFromGlobal(on("DeckB.Title"));
  QDragEnterEvent enter(at, Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &enter);
  QDragMoveEvent move(at, Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &move);
  QDropEvent dropped(at, Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &dropped);
  EXPECT_TRUE(waitFor([&] { return text("/Engine/Deck2/Deck/TrackName") == "/music/dropped.wav"; }));

  AnsweringDialogs dialogs;
  dialogs.answer = "/music/opened.wav";
  click("DeckB.Open");
  EXPECT_TRUE(waitFor([&] { return text("/Engine/Deck2/Deck/TrackName") == "/music/opened.wav"; }));
  EXPECT_EQ(dialogs.asked.size(), 1);
}

}  // namespace
