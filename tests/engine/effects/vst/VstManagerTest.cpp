// The plug-in scan: the cache file and the paths it may hold, the folder walk with its links and
// repeats, and check runs of the real host program on Debian's plug-ins, on a test plug-in that
// crashes and on a program that never ends.

#include "ScanFixtures.h"
#include "VstTestSupport.h"

#include "engine/effects/vst/VstManager.h"
#include "fakes/WarningCapture.h"
#include "support/ScopedEnvironment.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Velk::VstManager;
using Velk::VstPluginInfo;
using VstScanTest::readAll;
using VstScanTest::writeFile;

namespace {

// The cache file as a map path -> "status:type".
QMap<QString, QString> cacheEntries(const QString& folder) {
  // Keyed by path, so a repeated path keeps its last line and keys() comes back sorted.
  // Comparisons therefore do not depend on the order of lines in the file.
  QMap<QString, QString> entries;
  // A cache file that is absent or cannot be opened reads as empty bytes, so the result is an
  // empty map and not an error.
  const QString text = QString::fromUtf8(readAll(QDir(folder).filePath(VstManager::kCacheFileName)));
  for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    VstPluginInfo info;
    // Lines the parser refuses are left out, so a check on the number of entries says nothing
    // about junk lines in the file.
    if (VstManager::parseCacheLine(line, info))
      entries[info.path] = VstManager::statusText(info.status) + ":" + VstManager::typeText(info.type);
  }
  return entries;
}

// A manager whose cache (in dir's "cache") lists the paths as valid, with a host program that counts
// its checks.
struct CachedScan {
  // The join puts the suffix between the paths and the last one is added by hand: {"/x.so",
  // "/y.so"} becomes "/x.so:valid:\n/y.so:valid:\n". The "cache" folder must exist already, since
  // writeFile makes no folders; cacheWritten reports whether the write worked.
  CachedScan(const QDir& dir, const QStringList& validPaths)
      : cacheWritten(writeFile(dir.filePath("cache/") + VstManager::kCacheFileName,
                               (validPaths.join(":valid:\n") + ":valid:\n").toUtf8())),
        manager(nullptr, QDir(dir.filePath("cache")), program.folder()) {}

  // The order of these members matters, because C++ initialises them as declared: the cache file
  // is written and the program folder made before the manager is given both. On the way out the
  // manager goes first, while the program's folder still exists.
  const bool cacheWritten;
  VstScanTest::CountingProgram program{QStringLiteral(VELK_VSTHOST)};
  VstManager manager;
};

// Returns false when no finish arrives within the timeout. The spy is connected before startScan,
// so a finish signalled from inside that call, as may happen with nothing to check, is counted
// too.
bool runScan(VstManager& manager, bool full, int timeoutMs = 120000) {
  QSignalSpy finished(&manager, &VstManager::scanFinished);
  manager.setFullCheck(full);
  manager.startScan();
  return TestSupport::waitUntil([&] { return !finished.isEmpty(); }, timeoutMs);
}

}  // namespace

TEST(VstCacheLine, FindsTheTwoFieldsFromTheLineEnd) {
  // Status and type are plain ints so that refused rows can hold 0 as a filler; those fields are
  // compared only for accepted rows.
  struct Case {
    const char* line;
    bool accepted;
    const char* path;
    int status;
    int type;
  };
  // The row with "/a:b/c:d.so:pending:" shows why the fields are counted from the end: the last
  // two colons delimit status and type, and the colons before them belong to the path. The type
  // may be empty, but its colon must be there, and an empty path is refused.
  const Case cases[] = {
      {"/a/b.so:valid:", true, "/a/b.so", Velk::VstStatusValid, Velk::VstTypeNone},
      {"/a/b.so:ignored:vsti", true, "/a/b.so", Velk::VstStatusIgnored, Velk::VstTypeInstrument},
      {"/a/b.so:ignored:manual", true, "/a/b.so", Velk::VstStatusIgnored, Velk::VstTypeManual},
      {"/a:b/c:d.so:pending:", true, "/a:b/c:d.so", Velk::VstStatusPending, Velk::VstTypeNone},
      {"/a,b/c.so:valid:", true, "/a,b/c.so", Velk::VstStatusValid, Velk::VstTypeNone},
      // An unknown type reads as none; an unknown or differently cased status drops the line.
      {"/a/b.so:ignored:strange", true, "/a/b.so", Velk::VstStatusIgnored, Velk::VstTypeNone},
      {"/a/b.so:broken:notvst", false, "", 0, 0},
      {"/a/b.so:Valid:", false, "", 0, 0},
      {"/a/b.so:valid", false, "", 0, 0},
      {"/a/b.so", false, "", 0, 0},
      {":valid:", false, "", 0, 0},
      {"", false, "", 0, 0},
  };
  for (const Case& c : cases) {
    VstPluginInfo info;
    // A wrong verdict stops the whole test, because the field checks below make sense only for a
    // line that was accepted as expected.
    ASSERT_EQ(VstManager::parseCacheLine(QString::fromUtf8(c.line), info), c.accepted) << c.line;
    if (!c.accepted)
      continue;
    EXPECT_EQ(info.path, QString::fromUtf8(c.path)) << c.line;
    EXPECT_EQ(info.status, c.status) << c.line;
    EXPECT_EQ(info.type, c.type) << c.line;
  }
}

TEST(VstCacheFile, ReadsCrLfAndWritesUtf8WithLfInPathOrder) {
  QTemporaryDir cache;
  // The lines are out of path order and mix both line ends, with one unusable line between them.
  // In these literals the character after \xbc must not be a hex digit, or the compiler would read
  // it as part of the escape.
  const QByteArray stored =
      "/plug\xc3\xbcins/z.so:ignored:notvst\r\n"
      "/plug\xc3\xbcins/a,b.so:pending:\r\n"
      "junk without colons\r\n"
      "/plug\xc3\xbcins/m.so:valid:\n";
  ASSERT_TRUE(writeFile(QDir(cache.path()).filePath(VstManager::kCacheFileName), stored));
  {
    // The inner scope ends the manager before the file is read back, so the bytes compared below
    // are its final ones.
    VstManager manager(nullptr, QDir(cache.path()), VstTest::programFolder());
    EXPECT_EQ(manager.pendingPlugins(), QStringList{QString::fromUtf8("/plug\xc3\xbcins/a,b.so")});
    EXPECT_EQ(manager.ignoredPlugins(), QStringList{QString::fromUtf8("/plug\xc3\xbcins/z.so")});
    // No folder is known before a scan: nothing is available yet.
    EXPECT_TRUE(manager.availablePlugins().isEmpty());
    ASSERT_TRUE(manager.saveCache());
  }
  // Comparing bytes shows several things at once: the carriage returns and the junk line are gone,
  // the two-byte letters are unchanged, and the lines that came in as z, a, m go out as a, m, z.
  EXPECT_EQ(readAll(QDir(cache.path()).filePath(VstManager::kCacheFileName)),
            QByteArray("/plug\xc3\xbcins/a,b.so:pending:\n"
                       "/plug\xc3\xbcins/m.so:valid:\n"
                       "/plug\xc3\xbcins/z.so:ignored:notvst\n"));
}

TEST(VstCacheFile, IsMadeInAFolderCreatedWithItsParents) {
  QTemporaryDir root;
  const QString folder = QDir(root.path()).filePath("a/b/c");
  VstManager manager(nullptr, QDir(folder), VstTest::programFolder());
  // Nothing was scanned or loaded here, so saving an empty list must also succeed and leave a
  // file.
  EXPECT_TRUE(manager.saveCache());
  EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(VstManager::kCacheFileName)));
}

TEST(VstScan, AvailableNeedsTheWholeFolderNameAndTheFolderListed) {
  QTemporaryDir root;
  const QDir dir(root.path());
  // "vst" is a prefix of "vst2" on purpose: a comparison of path beginnings without the separator
  // would offer vst2/y.so for the folder vst.
  ASSERT_TRUE(dir.mkpath("vst") && dir.mkpath("vst2") && dir.mkpath("cache"));
  // Empty files are enough, as both are listed as valid and a quick scan does not run the host
  // program on them. The run count of 0 below confirms it.
  ASSERT_TRUE(writeFile(dir.filePath("vst/x.so"), "") && writeFile(dir.filePath("vst2/y.so"), ""));
  CachedScan scan(dir, {dir.filePath("vst/x.so"), dir.filePath("vst2/y.so"), dir.filePath("gone.so")});
  ASSERT_TRUE(scan.cacheWritten);
  VstManager& manager = scan.manager;
  manager.setPluginFolders({dir.filePath("vst")});
  ASSERT_TRUE(runScan(manager, false));
  EXPECT_EQ(manager.availablePlugins(), QStringList{dir.filePath("vst/x.so")});
  EXPECT_EQ(scan.program.runs(), 0);
  // The plug-in outside the folders stays known; the file that is gone is dropped.
  const QMap<QString, QString> entries = cacheEntries(dir.filePath("cache"));
  EXPECT_EQ(entries.value(dir.filePath("vst2/y.so")), "valid:");
  EXPECT_FALSE(entries.contains(dir.filePath("gone.so")));

  // Listed with a trailing separator and a detour, the folder is the same folder.
  manager.setPluginFolders({dir.filePath("vst2/") + "../vst2/", QString()});
  // The same manager scans again, so y.so can be offered only because the first scan kept its
  // entry although its folder was not listed. The empty folder name adds nothing, and x.so drops
  // out of the available list.
  ASSERT_TRUE(runScan(manager, false));
  EXPECT_EQ(manager.availablePlugins(), QStringList{dir.filePath("vst2/y.so")});
}

namespace {

class DebianTree : public ::testing::Test {
protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body is not run, so a machine without these
    // plug-ins reports a skip instead of a failure.
    if (!_tree.missing().isEmpty())
      GTEST_SKIP() << _tree.missing().toStdString();
    ASSERT_TRUE(_tree.build());
  }
  QString root() const { return _tree.root(); }
  QString at(const char* name) const { return _tree.at(name); }
  QString cache() const { return _tree.cache(); }

  // GoogleTest makes a new fixture object for each test, so the tree is fresh and the run count
  // starts at 0. A manager local to a test body is destroyed before these folders are removed.
  VstScanTest::DebianPluginTree _tree;
  VstScanTest::CountingProgram _program{QStringLiteral(VELK_VSTHOST)};
};

}  // namespace

TEST_F(DebianTree, QuickThenFullScanClassifiesEachFileOnceAndAWalkThroughLinksEnds) {
  VstManager manager(nullptr, QDir(cache()), _program.folder());
  QSignalSpy progress(&manager, &VstManager::scanProgress);
  manager.setPluginFolders({root()});
  ASSERT_TRUE(runScan(manager, false));
  // One run for each real file. The links "twin" and "sub/loop" lead to the same four files by
  // other paths, and those must not add runs.
  EXPECT_EQ(_program.runs(), 4);
  QStringList pending = manager.pendingPlugins();
  // Sorted before comparing, so the test does not depend on the order in which the folder walk
  // finds the files.
  pending.sort();
  EXPECT_EQ(pending,
            (QStringList{at("DragonflyRoomReverb-vst.so"), at("compressor-stereo.so"), at("sub/sampler-stereo.so")}));
  EXPECT_EQ(manager.ignoredPlugins(), QStringList{at("sub/lsp-plugins-vst2-1.2.5.so")});
  EXPECT_EQ(cacheEntries(cache()).value(at("sub/lsp-plugins-vst2-1.2.5.so")), "ignored:notvst");
  EXPECT_TRUE(manager.availablePlugins().isEmpty());
  // One signal per file, sent with the share already done: the first carries 0.0 and the last
  // stays below 1.0, so the end of a scan is told by scanFinished and not by a progress of 1.
  ASSERT_EQ(progress.size(), 4);
  EXPECT_EQ(progress.first().at(0).toReal(), 0.0);
  for (const QList<QVariant>& step : progress)
    EXPECT_LT(step.at(0).toReal(), 1.0);

  ASSERT_TRUE(runScan(manager, true));
  // The full scan checks just the three pending files again; the core, already ignored as no
  // plug-in, costs no run.
  EXPECT_EQ(_program.runs(), 4 + 3);
  QStringList available = manager.availablePlugins();
  available.sort();
  EXPECT_EQ(available, (QStringList{at("DragonflyRoomReverb-vst.so"), at("compressor-stereo.so")}));
  EXPECT_TRUE(manager.pendingPlugins().isEmpty());
  const QMap<QString, QString> entries = cacheEntries(cache());
  // The quick scan had left the sampler pending. That it is an instrument comes out only in the
  // full check, which then moves it to the ignored list.
  EXPECT_EQ(entries.value(at("sub/sampler-stereo.so")), "ignored:vsti");
  EXPECT_EQ(entries.value(at("compressor-stereo.so")), "valid:");
  // Still four entries, so no second path through a link was recorded for a file.
  EXPECT_EQ(entries.size(), 4);

  // The same folder listed twice, and its sub-folder as well: nothing is checked again and both
  // effects stay valid and available.
  manager.setPluginFolders({root(), root(), at("sub")});
  ASSERT_TRUE(runScan(manager, false));
  EXPECT_EQ(_program.runs(), 7);
  available = manager.availablePlugins();
  available.sort();
  EXPECT_EQ(available, (QStringList{at("DragonflyRoomReverb-vst.so"), at("compressor-stereo.so")}));
  EXPECT_EQ(cacheEntries(cache()).value(at("DragonflyRoomReverb-vst.so")), "valid:");

  // A new manager reads what the last one wrote.
  VstManager next(nullptr, QDir(cache()), _program.folder());
  // The two are the core, ignored by the quick scan, and the sampler, ignored by the full one.
  EXPECT_EQ(next.ignoredPlugins().size(), 2);
}

TEST_F(DebianTree, TakingAFileOffTheIgnoreListMakesItPendingAgain) {
  VstManager manager(nullptr, QDir(cache()), _program.folder());
  manager.setPluginFolders({root()});
  ASSERT_TRUE(runScan(manager, false));
  const QString core = at("sub/lsp-plugins-vst2-1.2.5.so");
  ASSERT_EQ(manager.ignoredPlugins(), QStringList{core});

  WarningCapture warnings;
  // One path the manager does not know, one it knows as pending and one it ignores. The first two
  // each give a warning, in list order, and do not keep the third from being handled.
  manager.removeIgnoredPluginsFromList({at("nowhere.so"), at("compressor-stereo.so"), core});
  EXPECT_TRUE(manager.ignoredPlugins().isEmpty());
  EXPECT_TRUE(manager.pendingPlugins().contains(core));
  // An assertion, since the two lines below index into the list.
  ASSERT_EQ(warnings.warnings().size(), 2);
  EXPECT_TRUE(warnings.warnings().at(0).contains("Plugin not found:")) << warnings.warnings().at(0).toStdString();
  EXPECT_TRUE(warnings.warnings().at(1).contains("Plugin is not ignored"));
  ASSERT_TRUE(manager.saveCache());
  EXPECT_EQ(cacheEntries(cache()).value(core), "pending:");

  // A quick scan leaves it alone; a full one checks it again.
  const int runs = _program.runs();
  ASSERT_TRUE(runScan(manager, false));
  EXPECT_EQ(_program.runs(), runs);
  ASSERT_TRUE(runScan(manager, true));
  EXPECT_EQ(cacheEntries(cache()).value(core), "ignored:notvst");
}

namespace {

// A scan whose checks never end by themselves: the program only sleeps.
class EndlessCheck : public ::testing::Test {
protected:
  void SetUp() override {
    const QDir dir(_root.path());
    ASSERT_TRUE(dir.mkpath("plugins") && dir.mkpath("cache"));
    // Of these names only a.so and b.SO count: the suffix is matched without regard to case, while
    // a leading dot or another suffix rules a file out.
    for (const char* name : {"a.so", "b.SO", ".hidden.so", "c.txt"})
      ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("plugins/") + name), ""));
    // d.so has a visible name, so it is its hidden folder that must keep the walk away from it.
    ASSERT_TRUE(dir.mkpath("plugins/.hidden"));
    ASSERT_TRUE(writeFile(dir.filePath("plugins/.hidden/d.so"), ""));
    // Made here and not in the member list, because the folders and files must exist first.
    _manager = std::make_unique<VstManager>(nullptr, QDir(dir.filePath("cache")), _program.folder());
    _manager->setPluginFolders({dir.filePath("plugins")});
    _manager->setFullCheck(true);
  }
  QString plugin(const char* name) const { return QDir(_root.path()).filePath(QStringLiteral("plugins/") + name); }
  QString cache() const { return QDir(_root.path()).filePath("cache"); }
  // Waits for the check of the next file to start.
  bool nextCheck(QSignalSpy& progress, int count) {
    // Both conditions are needed: the signal count tells that the scan has reached this file, and
    // the process id that its check is really running, so that a skip or an abort has something to
    // end.
    return TestSupport::waitUntil([&] { return progress.size() >= count && _manager->checkProcessId() != 0; });
  }

  VstTest::SleepingProgram _program;
  QTemporaryDir _root;
  // Declared last and so destroyed first, while the program and the scanned folders are still
  // there.
  std::unique_ptr<VstManager> _manager;
};

}  // namespace

TEST_F(EndlessCheck, SkipKeepsPendingIgnoreRecordsManualAndOnlyVisibleSoFilesAreFound) {
  QSignalSpy progress(_manager.get(), &VstManager::scanProgress);
  QSignalSpy finished(_manager.get(), &VstManager::scanFinished);
  _manager->startScan();
  ASSERT_TRUE(nextCheck(progress, 1));
  // The second argument is the bare file name. Which file comes first is not assumed: the test
  // takes the names from the signals and sorts them before comparing.
  const QString first = progress.at(0).at(1).toString();
  _manager->skipCurrentPlugin(VstManager::Keep);
  ASSERT_TRUE(nextCheck(progress, 2));
  // One of two files is done, 1 / 2 = 0.5, so a skipped file counts as done.
  EXPECT_EQ(progress.at(1).at(0).toReal(), 0.5);
  _manager->skipCurrentPlugin(VstManager::IgnoredByUser);
  ASSERT_TRUE(TestSupport::waitUntil([&] { return !finished.isEmpty(); }));
  EXPECT_EQ(progress.size(), 2);
  const QString second = progress.at(1).at(1).toString();
  QStringList names{first, second};
  names.sort();
  EXPECT_EQ(names, (QStringList{"a.so", "b.SO"}));

  const QMap<QString, QString> entries = cacheEntries(cache());
  EXPECT_EQ(entries.size(), 2);
  EXPECT_EQ(entries.value(plugin(first.toUtf8().constData())), "pending:");
  EXPECT_EQ(entries.value(plugin(second.toUtf8().constData())), "ignored:manual");
}

TEST_F(EndlessCheck, AbortEndsTheCheckKeepsItPendingAndSignalsNoFinish) {
  QSignalSpy progress(_manager.get(), &VstManager::scanProgress);
  QSignalSpy finished(_manager.get(), &VstManager::scanFinished);
  QSignalSpy state(_manager.get(), &VstManager::stateChanged);
  _manager->startScan();
  ASSERT_TRUE(nextCheck(progress, 1));
  // Read before the abort, since checkProcessId gives 0 afterwards.
  const qint64 pid = _manager->checkProcessId();
  _manager->abortScan();
  EXPECT_FALSE(_manager->isScanning());
  // Two changes: one when the scan began and one when the abort ended it.
  EXPECT_EQ(state.size(), 2);
  EXPECT_EQ(_manager->checkProcessId(), 0);
  // On Linux a process that has ended keeps its /proc entry until its parent collects it. A
  // missing entry right after the call therefore shows that abortScan waited for the process and
  // did not merely signal it.
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1/cmdline").arg(pid)));
  const QMap<QString, QString> entries = cacheEntries(cache());
  // Only the file whose check had begun is recorded; the other one, never reached, has no entry.
  EXPECT_EQ(entries.size(), 1);
  EXPECT_EQ(entries.value(plugin(progress.at(0).at(1).toString().toUtf8().constData())), "pending:");
  // Delivers what is still queued, so a finish signal posted late would be seen by the next line.
  QCoreApplication::processEvents();
  EXPECT_TRUE(finished.isEmpty());
  // Skip and abort without a scan do nothing.
  _manager->skipCurrentPlugin(VstManager::IgnoredByUser);
  _manager->abortScan();
  EXPECT_EQ(state.size(), 2);
  EXPECT_EQ(cacheEntries(cache()), entries);
}

// A cache line whose path leaves the folder it names ("<folder>/../...") or takes a detour is no
// entry the scan wrote: it is neither offered nor kept.
TEST(VstScan, ACachedPathThatLeavesItsFolderIsNeitherOfferedNorKept) {
  QTemporaryDir root;
  const QDir dir(root.path());
  ASSERT_TRUE(dir.mkpath("vst") && dir.mkpath("elsewhere") && dir.mkpath("cache"));
  // Both files exist, so the entries below can only be dropped for the form of their paths and not
  // because a file is gone.
  ASSERT_TRUE(writeFile(dir.filePath("vst/x.so"), "") && writeFile(dir.filePath("elsewhere/evil.so"), ""));
  // The text begins with the listed folder and a separator, so comparing beginnings alone would
  // accept it.
  const QString escaping = dir.filePath("vst") + "/../elsewhere/evil.so";
  const QString detour = dir.filePath("vst") + "/./x.so";
  // Three of the four lines name the same x.so, by its plain path, through "/./" and with a
  // doubled separator. Only the plain spelling may survive, or one plug-in would be offered
  // several times.
  CachedScan scan(dir, {dir.filePath("vst/x.so"), escaping, detour, dir.filePath("vst") + "//x.so"});
  ASSERT_TRUE(scan.cacheWritten);
  scan.manager.setPluginFolders({dir.filePath("vst")});
  ASSERT_TRUE(runScan(scan.manager, false));
  EXPECT_EQ(scan.manager.availablePlugins(), QStringList{dir.filePath("vst/x.so")});
  EXPECT_EQ(scan.program.runs(), 0);
  EXPECT_EQ(cacheEntries(dir.filePath("cache")).keys(), QStringList{dir.filePath("vst/x.so")});
}

// Several checks at once load the machine, and a good plug-in may crash in one of them: a check
// that crashed runs once more before the plug-in is ignored; one that crashes again is ignored.
TEST(VstScan, ACrashedCheckRunsOnceMoreBeforeThePluginIsIgnored) {
  QTemporaryDir root;
  const QDir dir(root.path());
  ASSERT_TRUE(dir.mkpath("plugins") && dir.mkpath("cache"));
  const QString plugin = dir.filePath("plugins/gain.so");
  ASSERT_TRUE(QFile::link(VstTest::pluginPath("gain"), plugin));
  struct Case {
    QString marker;
    int runs;
    bool ignored;
  };
  // Both cases expect two runs, so the run count alone cannot tell them apart; the ignored and
  // available lists do. The second marker lies in a folder this test does not make.
  const Case cases[] = {
      {dir.filePath("crashed"), 2, false},         // crashes in the first check only
      {dir.filePath("missing/crashed"), 2, true},  // crashes in every check
  };
  for (const Case& c : cases) {
    // The cases share one cache folder. Without this the second case would start from the entry
    // the first one left for gain.so.
    QFile::remove(dir.filePath("cache/") + VstManager::kCacheFileName);
    // Set before the scan starts, so that the check processes inherit it, and undone at the end of
    // each pass.
    ScopedEnvironment script("VELK_TEST_PLUGIN", "crashonce=" + c.marker.toUtf8());
    VstScanTest::CountingProgram program(QStringLiteral(VELK_VSTHOST));
    VstManager manager(nullptr, QDir(dir.filePath("cache")), program.folder());
    manager.setPluginFolders({dir.filePath("plugins")});
    ASSERT_TRUE(runScan(manager, true)) << c.marker.toStdString();
    EXPECT_EQ(program.runs(), c.runs) << c.marker.toStdString();
    EXPECT_EQ(manager.ignoredPlugins(), c.ignored ? QStringList{plugin} : QStringList()) << c.marker.toStdString();
    EXPECT_EQ(manager.availablePlugins(), c.ignored ? QStringList() : QStringList{plugin}) << c.marker.toStdString();
  }
}
