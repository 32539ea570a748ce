#pragma once
// The browser as the panel shows it: the GUI root (the main window with its QML view) loads the
// Default skin, whose "Browser" element puts the browser's widgets above the view. The panel's map
// is linked to an engine side holding the real browser and locations nodes and the four decks'
// "TrackName", "Play" and "LoadTrackToDeck", under a HOME of the test's own whose Music folder the
// tests fill with generated songs.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <memory>

#include "app/browser/BrowserDeclarativeItem.h"
#include "app/browser/VelkAudioDataTableModel.h"
#include "app/browser/VelkBrowserController.h"
#include "app/browser/VelkBrowserModel.h"
#include "app/library/MediaItem.h"
#include "app/library/TagReaderFixtures.h"
#include "app/panel/VelkDeclarativeView.h"
#include "app/panel/VelkKeyboardHandler.h"
#include "app/panel/VelkScriptRoot.h"
#include "app/shell/panel/VelkGUI.h"
#include "common/state/StateTestSupport.h"
#include "common/state/translators/ByteArrayTranslator.h"
#include "common/state/translators/DeltaActionTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/nodes/BrowserControl.h"
#include "engine/nodes/LocationControl.h"
#include "fakes/WarningCapture.h"
#include "support/ScopedEnvironment.h"
#include "support/WaitUntil.h"

class BrowserItemTest : public ::testing::Test {
protected:
  static constexpr int kLong = 60000;

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir().mkpath(home + "/Music"));
    // As the panel's own map: the translators signal each change, so the skin's bindings follow.
    link.a->setNotifiesTranslators(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
    QSettings("Corvane", "Velk").setValue("ApplicationPath", dir.filePath("app") + "/");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("app")));
    ASSERT_TRUE(QFile::link(QString(VELK_SKINS_DIR), dir.filePath("app/Skins")));

    engine = new VelkNode(nullptr, "Engine", link.b.map.get(), nullptr);
    browserNode = new BrowserControl(engine.get(), link.b.map.get());
    engine->addChildWithValue(browserNode.get(), "Node");
    locations = new LocationControl(engine.get(), link.b.map.get());
    engine->addChildWithValue(locations.get(), "Node");
    locations->initStateAndLogPaths();
    locations->initLocations(dir.filePath("app"));
    for (int deck = 1; deck <= 4; ++deck) {
      const std::string prefix = "/Engine/Deck" + std::to_string(deck) + "/Deck/";
      link.b->createProperty(prefix + "TrackName", text(""), true);
      link.b->createProperty(prefix + "Play", TwoStateTranslator::createInitialState(false, false, "Pause", "Play"),
                             true);
      link.b->createProperty(prefix + "LoadTrackToDeck",
                             ActionTriggerTranslator::createInitialState(false, false, "", "Load"), true);
    }
    link.b->createProperty("/Engine/ControlStates/Shift", TwoStateTranslator::createInitialState(false, false, "", ""),
                           true);
  }
  void TearDown() override {
    gui.reset();
    keyboard.reset();
    settle([] { return true; }, 0);
    browserNode = nullptr;
    locations = nullptr;
    engine = nullptr;
  }

  /// The main window with the Default skin shown, once the engine reported that it has loaded.
  void showSkin() {
    // The Music folder is known before the browser reads its root, as the tests' rows below it
    // need (a root read before the folder is known stays without rows).
    link.a->getProperty("/Engine/Locations/MusicPath");
    link.pump();
    gui = std::make_unique<VelkGUI>(nullptr, link.a.map.get(), keyboard.get());
    gui->start();
    link.pump();
    link.b->createProperty("/Engine/StartupProgress",
                           NormalizedFloatTranslator::createInitialState(1.0f, 0, 0, 1, 0.01f, "%.2f"), true);
    ASSERT_TRUE(settle([&] { return gui->view() && gui->view()->rootObject(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gui.get(), 10000));
    gui->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(gui.get(), 10000));
    ASSERT_TRUE(settle([&] { return browser() && browser()->controller() && browser()->isReady(); }));
    ASSERT_TRUE(settle([&] { return controller()->geometry() == itemRectInWindow(); }, 10000));
  }

  /// Waits as the panel's event loop would run, delivering the map's frames.
  bool settle(const std::function<bool()>& condition, int timeoutMs = kLong) {
    return TestSupport::waitUntil(
        [&] {
          link.pump();
          return condition();
        },
        timeoutMs);
  }

  BrowserDeclarativeItem* browser() const {
    QQuickItem* root = gui && gui->view() ? gui->view()->rootObject() : nullptr;
    return root ? root->findChild<BrowserDeclarativeItem*>("Browser") : nullptr;
  }
  VelkBrowserController* controller() const { return browser()->controller(); }
  VelkAudioDataTableModel* songs() const { return controller()->tableModel(); }
  QTreeView* tree() const { return controller()->locationView(); }
  QTreeView* list() const { return controller()->fileListView(); }

  /// The item's rectangle in the main window's coordinates.
  QRect itemRectInWindow() const {
    const QRectF scene = browser()->mapRectToScene(QRectF(0, 0, browser()->width(), browser()->height()));
    return QRect(gui->view()->mapTo(gui.get(), scene.topLeft().toPoint()),
                 gui->view()->mapTo(gui.get(), scene.bottomRight().toPoint()) - QPoint(1, 1));
  }

  /// The engine's side of a path.
  Property* engineProperty(const std::string& path) { return link.b->getProperty(path); }
  Property* panelProperty(const std::string& path) { return link.a->getProperty(path); }
  int currentView() {
    const ilx::RefPtr<StringListTranslator> view =
        panelProperty("/Engine/Browser/CurrentView")->translatorAs<StringListTranslator>();
    return view ? view->index() : -1;
  }
  /// Sets the browser's focus from the engine, as a controller's mapping does.
  void setCurrentViewFromEngine(int index) {
    engineProperty("/Engine/Browser/CurrentView")->translatorAs<StringListTranslator>()->setIndex(index);
    link.pump();
  }
  /// Triggers an engine command of the browser, as a controller's button does.
  void trigger(const std::string& path) {
    engineProperty(path)->translatorAs<TwoStateTranslator>()->setState(true);
    link.pump();
    engineProperty(path)->translatorAs<TwoStateTranslator>()->setState(false);
    link.pump();
  }
  void shiftBy(float delta) {
    engineProperty("/Engine/Browser/CurrentItemShift")->translatorAs<DeltaActionTranslator>()->setValue(delta, 0, 0);
    link.pump();
  }
  QString engineText(const std::string& path) { return textOf(engineProperty(path)); }

  /// A two-second sine as a WAV in the user's Music folder.
  QString musicWav(const QString& name) {
    const QString path = home + "/Music/" + name;
    EXPECT_TRUE(
        TagReaderFixtures::wav16(path, 88200, 1, [](int, int frame) { return 0.3f * std::sin(frame * 0.06f); }));
    return path;
  }
  /// Shows the Music root in the song list and waits for rows (and their metadata) to arrive.
  void showMusic(int rows) {
    const QModelIndex music = controller()->browserModel()->rootIndex("/Music/");
    ASSERT_TRUE(music.isValid());
    tree()->setCurrentIndex(music);
    ASSERT_TRUE(settle([&] {
      if (songs()->rowCount() != rows)
        return false;
      // Each row's tags there: read from its file, or from the song database when the file has not
      // changed since they were stored there (the spider then leaves the row as it is), or the row
      // marked as unreadable.
      for (int row = 0; row < rows; ++row) {
        const MediaItem* item = songs()->itemAt(row);
        if (!item || (item->metadataValid() && item->song()->metainfoState() == Song::NothingRead))
          return false;
      }
      return true;
    })) << songs()->rowCount();
  }

  QTemporaryDir dir;
  const QString home = dir.filePath("home");
  ScopedEnvironment homeVariable{"HOME", home.toUtf8()};
  ScopedEnvironment dataHome{"XDG_DATA_HOME", dir.filePath("data").toUtf8()};
  ScopedEnvironment configHome{"XDG_CONFIG_HOME", dir.filePath("config").toUtf8()};
  ScopedEnvironment globalData{"VELK_GLOBAL_DATA_DIR", QByteArray()};
  WarningCapture log;
  LinkedMaps link;
  ilx::RefPtr<VelkNode> engine;
  ilx::RefPtr<BrowserControl> browserNode;
  ilx::RefPtr<LocationControl> locations;
  // The panel's keyboard handler, for the tests that make one before showSkin; none otherwise.
  std::unique_ptr<VelkKeyboardHandler> keyboard;
  std::unique_ptr<VelkGUI> gui;
};
