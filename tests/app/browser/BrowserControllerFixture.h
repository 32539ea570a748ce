#pragma once
// The browser controller as the panel runs it: in the panel's real main window, whose script root
// shows the Default skin's message boxes, over the panel's side of a linked state map whose engine
// side holds the real locations and browser nodes, with HOME, the user data folder and the panel's
// settings in a folder of the test's own. The window is shown under Xvfb; the controller works over
// a real "Velk.db".

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QQmlContext>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <deque>
#include <memory>

#include "ShownBoxes.h"
#include "app/browser/VelkAudioDataTableModel.h"
#include "app/browser/VelkBrowserController.h"
#include "app/browser/VelkBrowserModel.h"
#include "app/library/CrateProvider.h"
#include "app/library/DBDataProvider.h"
#include "app/library/DataSpider.h"
#include "app/library/IDataProvider.h"
#include "app/library/MediaItem.h"
#include "app/library/PlayListProvider.h"
#include "app/library/TagReaderFixtures.h"
#include "app/panel/DeclarativeMessageBox.h"
#include "app/panel/VelkDeclarativeView.h"
#include "app/panel/VelkKeyboardHandler.h"
#include "app/panel/VelkScriptRoot.h"
#include "app/shell/panel/VelkGUI.h"
#include "common/state/StateTestSupport.h"
#include "common/state/translators/IntegerTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/nodes/BrowserControl.h"
#include "engine/nodes/LocationControl.h"
#include "fakes/WarningCapture.h"
#include "support/ScopedEnvironment.h"
#include "support/WaitUntil.h"

class BrowserControllerTest : public ::testing::Test {
protected:
  static constexpr int kLong = 60000;

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir().mkpath(home));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
    gui = std::make_unique<VelkGUI>(nullptr, link.a.map.get(), &keyboard);
    engine = new VelkNode(nullptr, "Engine", link.b.map.get(), nullptr);
    browserNode = new BrowserControl(engine.get(), link.b.map.get());
    engine->addChildWithValue(browserNode.get(), "Node");
  }
  void TearDown() override {
    controller.reset();
    for (QObject* box : QList<QObject*>(root().messageBoxes()))
      static_cast<QDialog*>(box)->close();
    settle([] { return true; }, 0);
    gui.reset();
    browserNode = nullptr;
    locations = nullptr;
    engine = nullptr;
  }

  /// The engine's locations node, which sets "/Engine/Locations/DatabasePath" to the user folder.
  void addLocations() {
    locations = new LocationControl(engine.get(), link.b.map.get());
    engine->addChildWithValue(locations.get(), "Node");
    locations->initStateAndLogPaths();
    locations->initLocations(dir.filePath("app"));
  }
  /// The user data folder, where Velk.db belongs.
  QString userFolder() const { return locations->userFolder(); }

  /// The main window's script root, which the browser's item hands the controller.
  VelkScriptRoot& root() { return *gui->scriptRoot(); }

  /// A controller in the main window, where the browser's item puts it; the panel's map knows the
  /// engine's state first, as it does when the browser's skin loads.
  void makeController(DeviceMonitor* monitor = nullptr) {
    link.a->getProperty("/Engine/Locations/DatabasePath");
    link.pump();
    controller = std::make_unique<VelkBrowserController>(&root(), monitor, &root(), gui.get());
    controller->setGeometry(0, 0, 900, 600);
    link.pump();
    gui->show();
  }

  /// Waits, as the panel's event loop would run, delivering the map's frames and deleting what was
  /// deleted later.
  /// How often sender (a spider, the song list's model) emits signal, counted on this thread, where
  /// the test polls the count while the sender emits from a thread of its own. A QSignalSpy would
  /// take the report on the emitting thread, racing with the test's reads.
  template <class Sender, class Signal>
  const int& countReports(Sender* sender, Signal signal) {
    int& count = reportCounts.emplace_back(0);
    QObject::connect(sender, signal, &reportReceiver, [&count] { ++count; });
    return count;
  }
  /// The songs and results spider reports by signal (arrivedSong, arrivedVkd), taken on this thread
  /// as countReports counts.
  const QVector<QPair<SongPtr, int>>& songReports(DataSpider* spider, void (DataSpider::*signal)(SongPtr, int)) {
    QVector<QPair<SongPtr, int>>& reports = reportedSongs.emplace_back();
    QObject::connect(spider, signal, &reportReceiver, [&reports](const SongPtr& song, int result) {
      reports.append({song, result});
    });
    return reports;
  }
  bool settle(const std::function<bool()>& condition, int timeoutMs = kLong) {
    return TestSupport::waitUntil(
        [&] {
          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
          link.pump();
          return condition();
        },
        timeoutMs);
  }

  /// The engine's value of a browser property.
  Property* engineProperty(const char* path) { return link.b->getProperty(path); }
  int engineBusy() { return engineProperty("/Engine/Browser/Busy")->translatorAs<IntegerTranslator>()->value(); }

  /// The boxes on screen with that title.
  QList<DeclarativeMessageBox*> boxes(const QString& title) { return shownBoxes(root(), title); }
  static QString message(DeclarativeMessageBox* box) {
    return box->view()->rootContext()->contextProperty("Message").toString();
  }

  /// The index of the top row of root (such as "/Crates/").
  QModelIndex rootRow(const QString& rootPath) { return controller->browserModel()->rootIndex(rootPath); }
  /// The texts of the context menu's entries, in order.
  QStringList menuTexts() {
    QStringList texts;
    for (QAction* action : controller->contextMenu()->actions())
      texts << action->text();
    return texts;
  }

  /// Stores a folder (a crate, a playlist, a database folder) below its root with songs of the
  /// file-system root at the given paths; the songs get artist and BPM from their order.
  template <class Store>
  FolderPtr storedFolder(Store& store, const QString& parentPath, const QString& path, const QStringList& files) {
    store.cd(parentPath.isEmpty() ? store.rootFolder() : store.findFolder(parentPath));
    const FolderPtr folder = store.addFolder(path);
    EXPECT_TRUE(folder && store.cd(folder)) << path.toStdString();
    QVector<SongPtr> songs;
    for (const QString& file : files) {
      const SongPtr song = SongPtr::create("/FileSystem/", dir.filePath(file));
      song->setArtist(QString("Artist %1").arg(files.size() - songs.size()));
      songs << song;
    }
    if (!songs.isEmpty())
      store.addSongs(songs);
    return folder;
  }
  /// A sine of seconds as a WAV below the test's folder (its folders made); its song of the
  /// file-system root.
  SongPtr wav(const QString& name, int seconds = 2) {
    const QString path = dir.filePath(name);
    EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    EXPECT_TRUE(TagReaderFixtures::wav16(path, 44100 * seconds, 1,
                                         [](int, int frame) { return 0.3f * std::sin(frame * 0.06f); }));
    return SongPtr::create("/FileSystem/", path);
  }
  /// The library as an earlier run left it in the user folder's Velk.db: the database folder
  /// "/Database/F" with three songs whose files are gone, the crates A (holding A/B) and C, and the
  /// playlist "/PlayLists/Mix" whose one song is there, so that only a test's own songs are missing.
  void storeLibrary() {
    DatabaseController stored;
    ASSERT_TRUE(stored.openAt(userFolder()));
    DBDataProvider database(&stored);
    storedFolder(database, "", "/Database/F", {"f1.mp3", "f2.mp3", "f3.mp3"});
    CrateProvider crates(QSharedPointer<CrateStateWatch>::create(), &stored);
    storedFolder(crates, "", "/Crates/A", {"a.mp3"});
    storedFolder(crates, "/Crates/A", "/Crates/A/B", {"b.mp3"});
    storedFolder(crates, "", "/Crates/C", {});
    PlayListProvider playlists(nullptr, &stored);
    wav("m.wav");
    storedFolder(playlists, "", "/PlayLists/Mix", {"m.wav"});
  }
  /// The set-up of the tests that work a library: the engine's locations, the stored library and
  /// a controller over it.
  void makeControllerOverLibrary() {
    addLocations();
    storeLibrary();
    makeController();
  }
  /// The row of a browser path, once its root's rows (and the rows below, when a parent is given)
  /// have been read by the tree model.
  QModelIndex row(const QString& path, const QString& parent = QString()) {
    VelkBrowserModel* model = controller->browserModel();
    const QString root = path.left(path.indexOf('/', 1) + 1);
    if (path == root)
      return rootRow(root);
    const QModelIndex above = parent.isEmpty() ? rootRow(root) : row(parent);
    // A folder row made before the probe of its folder found subfolders counts as read until the
    // probe's report comes: it is read again then, as the view does when it is expanded.
    EXPECT_TRUE(settle([&] {
      const MediaItem* item = VelkBrowserModel::itemOf(above);
      if (item && !item->fetched() && !item->fetching())
        model->fetchMore(above);
      return model->index(path).isValid();
    })) << path.toStdString();
    return model->index(path);
  }
  /// Makes the row current in the location tree, as a click does, and waits for the queued change.
  void go(const QModelIndex& index) {
    controller->locationView()->setCurrentIndex(index);
    settle([&] { return controller->currentLocationIndex() == index; });
  }

  QTemporaryDir dir;
  const QString home = dir.filePath("home");
  ScopedEnvironment homeVariable{"HOME", home.toUtf8()};
  ScopedEnvironment dataHome{"XDG_DATA_HOME", dir.filePath("data").toUtf8()};
  ScopedEnvironment globalData{"VELK_GLOBAL_DATA_DIR", QByteArray()};
  ScopedEnvironment skins{"VELK_GUI_SKINS_DIRECTORY", VELK_SKINS_DIR};
  WarningCapture log;
  LinkedMaps link;
  ilx::RefPtr<VelkNode> engine;
  ilx::RefPtr<LocationControl> locations;
  ilx::RefPtr<BrowserControl> browserNode;
  VelkKeyboardHandler keyboard{nullptr, nullptr, nullptr};
  std::unique_ptr<VelkGUI> gui;
  // The receiver of the spiders' counted reports on this thread, and their counts.
  QObject reportReceiver;
  std::deque<int> reportCounts;
  std::deque<QVector<QPair<SongPtr, int>>> reportedSongs;
  std::unique_ptr<VelkBrowserController> controller;
};
