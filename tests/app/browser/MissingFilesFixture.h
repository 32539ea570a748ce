#pragma once
// The missing-file search as the browser runs it: the panel's real script root showing a skin's
// message boxes (the Default skin's unless a test writes its own), a real "Velk.db", search roots
// in a folder of the test's own, and answers given as a user gives them, by keys and mouse clicks
// that xdotool sends to the boxes' windows under Xvfb.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QQmlContext>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <mutex>

#include "ShownBoxes.h"
#include "app/browser/MissingFilesSearch.h"
#include "app/library/DatabaseController.h"
#include "app/library/SongDatabaseFixture.h"
#include "app/panel/DeclarativeMessageBox.h"
#include "app/panel/VelkDeclarativeView.h"
#include "app/panel/VelkScriptRoot.h"
#include "app/shell/panel/LocalStateMap.h"
#include "app/shell/panel/QuickItems.h"
#include "app/shell/panel/RegisterQmlTypes.h"
#include "common/state/translators/IntegerTranslator.h"
#include "fakes/FakePanelServices.h"
#include "fakes/WarningCapture.h"
#include "support/WaitUntil.h"

/// One fileFound report.
struct FoundReport {
  QString provider;
  QString oldPath;
  QString newPath;
  bool operator==(const FoundReport& other) const {
    return provider == other.provider && oldPath == other.oldPath && newPath == other.newPath;
  }
};

inline void PrintTo(const FoundReport& report, std::ostream* out) {
  *out << (report.provider + " " + report.oldPath + " -> " + report.newPath).toStdString();
}

class MissingFilesTest : public ::testing::Test {
protected:
  static constexpr int kLong = 60000;

  void SetUp() override {
    ASSERT_TRUE(work.isValid());
    home = work.filePath("home");
    mount = work.filePath("mount");
    gone = work.filePath("gone");
    ASSERT_TRUE(QDir().mkpath(home) && QDir().mkpath(mount));
    // The skin's boxes import the Velk items, which the panel's window registers as it opens: here
    // no window registers them unless the test does.
    registerQmlTypes();
    services.skin = QString(VELK_SKINS_DIR) + "/Default";
    busyProperty = states.property("/Engine/Browser/Busy");
    busyProperty->setStateRaw(IntegerTranslator::createInitialState(0));
    ASSERT_TRUE(database.openAt(work.path()));
    makeSearch();
  }
  void TearDown() override {
    search.reset();
    for (QObject* box : QList<QObject*>(root.messageBoxes()))
      static_cast<QDialog*>(box)->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  void makeSearch() {
    search = std::make_unique<MissingFilesSearch>(&root, &database, &patterns, busyProperty, &owner);
    search->setSearchRoots({home, mount});
    QObject::connect(search.get(), &MissingFilesSearch::fileFound,
                     [this](const QString& provider, const QString& oldPath, const QString& newPath) {
                       found.push_back({provider, oldPath, newPath});
                     });
    QObject::connect(
        search.get(), &MissingFilesSearch::searchingFolder, search.get(),
        [this](const QString& folder) {
          const std::lock_guard<std::mutex> lock(walkedLock);
          walked.append(folder);
        },
        Qt::DirectConnection);
  }

  /// A song of the file-system root whose file is not there.
  SongPtr missing(const QString& name) { return SongPtr::create("/FileSystem/", gone + "/" + name); }
  /// Writes a file (and its folders) below the test's folder; its full path.
  QString file(const QString& path) {
    const QString full = work.filePath(path);
    QDir().mkpath(QFileInfo(full).path());
    QFile out(full);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("ID3");
    return full;
  }
  /// Stores the song, three days old, in the playlist "/PlayLists/Mix" and the crate "/Crates/House".
  void storeInPlaylists(const SongPtr& song) {
    ProbeEngine engine(database);
    engine.insertSong(song);
    for (const char* folder : {"/PlayLists/Mix", "/Crates/House"}) {
      engine.insertFolder(folder, 0);
      ASSERT_TRUE(engine.addSongToFolder(engine.folderByPath(folder)->id(), song,
                                         engine.maxPosition(engine.folderByPath(folder)) + 1));
    }
    ASSERT_TRUE(engine.run("update Songs set timestamp = datetime('now', '-3 days') where path = ?", {song->path()}));
    ASSERT_TRUE(engine.commit());
  }
  /// Every row of Velk.db, as text.
  QStringList rows() {
    ProbeEngine engine(database);
    return engine.column("select idSong || '|' || path || '|' || timestamp from Songs order by idSong") +
           engine.column(
               "select idFolder || '|' || idSong || '|' || position || '|' || provider from Relations "
               "order by idFolder, idSong") +
           engine.column("select idFolder || '|' || path from Folders order by idFolder");
  }
  /// The paths of the songs in the folder, by position.
  QStringList songsIn(const QString& folder) { return ProbeEngine(database).songsIn(folder); }

  int busy() { return busyProperty->translatorAs<IntegerTranslator>()->value(); }
  /// Waits, as the panel's event loop would run, deleting what was deleted later.
  static bool settle(const std::function<bool()>& condition, int timeoutMs = kLong) {
    return TestSupport::waitUntil(
        [&] {
          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
          return condition();
        },
        timeoutMs);
  }

  /// The boxes on screen with that title, in the order they opened.
  QList<DeclarativeMessageBox*> boxes(const QString& title) { return shownBoxes(root, title); }
  /// The one box of that title once it is on screen and drawn; null (with a failure) when none came.
  DeclarativeMessageBox* waitForBox(const QString& title) {
    EXPECT_TRUE(settle([&] { return !boxes(title).isEmpty(); })) << title.toStdString();
    DeclarativeMessageBox* box = boxes(title).value(0);
    if (box) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
    }
    return box;
  }
  static QString message(DeclarativeMessageBox* box) {
    return box->view()->rootContext()->contextProperty("Message").toString();
  }
  static QStringList buttonTexts(DeclarativeMessageBox* box) {
    return box->view()->rootContext()->contextProperty("ButtonTextList").toStringList();
  }

  /// The debug lines that begin with prefix, each without its time stamp ("[...] ").
  QStringList logged(const QString& prefix) {
    QStringList lines;
    for (const QString& line : log.debugLines() + log.warnings()) {
      if (!line.startsWith(prefix))
        continue;
      EXPECT_TRUE(line.endsWith("] ")) << line.toStdString();
      lines.append(line.left(line.lastIndexOf('[')));
    }
    return lines;
  }
  QStringList walkedFolders() {
    const std::lock_guard<std::mutex> lock(walkedLock);
    return walked;
  }

  QTemporaryDir work;
  QString home;
  QString mount;
  QString gone;
  WarningCapture log;
  LocalStateMap states;
  Property* busyProperty = nullptr;
  FakePanelServices services;
  VelkScriptRoot root{states.map(), &services, nullptr};
  DatabaseController database;
  QStringList patterns{"*.mp3", "*.wav"};
  QObject owner;
  std::vector<FoundReport> found;
  std::mutex walkedLock;
  QStringList walked;
  std::unique_ptr<MissingFilesSearch> search;
};
