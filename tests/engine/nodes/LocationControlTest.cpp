// Where the system keeps its files, with real folders: the user and global data folders from the
// environment, the locations set at every start, the ones a stored state file keeps, and the found
// flags that follow the iTunes and music folders.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <iostream>

#include "support/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "common/state/StateDeSerializer.h"
#include "common/state/StateMap.h"
#include "common/state/StateTestSupport.h"
#include "common/state/files/StateSerializer.h"
#include "common/state/translators/ChildListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/nodes/LocationControl.h"
#include "fakes/WarningCapture.h"

namespace {

// Runs the locations node against real folders in a temporary directory and compares the paths,
// folders, flags and warnings it produces. The fixture first points the user data folder into that
// directory; a test then sets further variables or prepares folders, and builds an EngineStart,
// which sets the state and log paths and after that opens a stored state file if one is given.
// Tests of the other locations call initLocations with an application folder next. Variables and
// folders have to be ready before the start they are meant for, and a WarningCapture has to exist
// by then too.
void touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

/// One engine start: a fresh map and the locations node, optionally with a stored state file.
struct EngineStart {
  explicit EngineStart(const QString& stateFile = QString()) : map(nullptr) {
    root = new VelkNode(nullptr, "Engine", map.map.get(), nullptr);
    locations = new LocationControl(root.get(), map.map.get());
    root->addChildWithValue(locations.get(), "Node");
    // Runs before the reader exists, so the state and log paths are set without any stored value
    // at hand.
    locations->initStateAndLogPaths();
    if (!stateFile.isEmpty())
      reader = new StateDeSerializer(stateFile, map.map.get(), "");
  }
  // The map holds the reader it registered, and the reader the map: the pair would never go.
  ~EngineStart() { map->setDeSerializer(nullptr); }
  QString text(const char* name) { return textOf(map->getProperty(std::string("/Engine/Locations/") + name)); }
  QString flag(const char* name) {
    return map->getProperty(std::string("/Engine/Locations/") + name)->translator()->string();
  }
  void set(const char* name, const QString& value) {
    map->getProperty(std::string("/Engine/Locations/") + name)->stringTranslator()->setString(value);
  }

  // The nodes are built on this map, so it is declared first and destroyed last; the destructor
  // above has by then parted it from the reader.
  MapWithFactory map;
  ilx::RefPtr<VelkNode> root;
  ilx::RefPtr<LocationControl> locations;
  ilx::RefPtr<StateDeSerializer> reader;
};

struct LocationFixture : ::testing::Test {
  // dataHome puts the user data folder below temp, where user() expects it. The app folder gets
  // assignment files and a constants file but no MetronomeSamples or MIDITranslators folder; tests
  // of missing application files depend on that gap.
  LocationFixture()
      : dataHome("XDG_DATA_HOME", (temp.path() + "/data").toUtf8()), global("VELK_GLOBAL_DATA_DIR", QByteArray()) {
    QDir(temp.path()).mkpath("app/AssignmentFiles");
    touch(temp.path() + "/app/Constants/Constants.txt");
  }
  QString path(const QString& relative) const { return temp.path() + "/" + relative; }
  QString user(const QString& relative) const { return path("data/Corvane/Velk/" + relative); }

  // Has to stay the first member: dataHome's value is built from its path, and members are
  // initialised in declaration order.
  QTemporaryDir temp;
  ScopedEnvironment dataHome;
  ScopedEnvironment global;
};

}  // namespace

TEST_F(LocationFixture, StateAndLogFoldersLieInTheUserDataFolderAndExist) {
  EngineStart start;
  EXPECT_EQ(start.text("StatePath"), user("State"));
  EXPECT_EQ(start.text("LogPath"), user("Logs"));
  EXPECT_TRUE(QFileInfo(user("State")).isDir());
  EXPECT_TRUE(QFileInfo(user("Logs")).isDir());
  EXPECT_EQ(start.locations->userFolder(), user("").chopped(1));
  EXPECT_EQ(start.locations->globalFolder(), start.locations->userFolder());
  // Only the log folder is listed (and so saved with the state file).
  EXPECT_EQ(start.map->getProperty("/Engine/Locations/children")->childListTranslator()->children(),
            QStringList{"LogPath"});
  // Folders made here are not writable by group or others.
  EXPECT_FALSE(QFileInfo(user("State")).permissions() & (QFileDevice::WriteOther | QFileDevice::WriteGroup));
}

TEST_F(LocationFixture, EveryLocationIsSetAtStart) {
  EngineStart start;
  start.locations->initLocations(path("app"));
  struct Case {
    const char* name;
    QString expected;
    // True where the folder must exist after initLocations; false means the path alone is checked,
    // not that the folder is absent.
    bool folderMade;
  };
  const Case cases[] = {
      {"CachedVstPluginsPath", user("CachedVstPlugins"), true},
      {"SkinPath", user("Skins"), true},
      {"UserAssignmentPath", user("UserAssignmentFiles"), true},
      {"AutoSaveSamplePath", user("Samples"), true},
      {"SnapshotPath", user("Snapshots"), true},
      {"PlaylistPath", user("Playlists"), true},
      {"DeletedPlaylistPath", user("DeletedPlaylists"), true},
      {"EffectsPath", user("Effects"), true},
      {"SamplesPath", user("Samples"), true},
      {"DatabasePath", start.locations->userFolder(), true},
      {"AssignmentPath", path("app/AssignmentFiles"), false},
      {"ConstantsPath", path("app/Constants/Constants.txt"), false},
      {"MetronomeSamplePath", path("app/MetronomeSamples/Tiny.wav"), false},  // missing: still named
      {"MIDITranslatorPath", path("app"), false},                             // no MIDITranslators folder
      {"MusicPath", QStandardPaths::writableLocation(QStandardPaths::MusicLocation), false},
      {"ITunesPath", QStandardPaths::writableLocation(QStandardPaths::MusicLocation) + "/iTunes/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(start.text(c.name), c.expected) << c.name;
    if (c.folderMade) {
      EXPECT_TRUE(QFileInfo(c.expected).isDir()) << c.name;
    }
  }
  EXPECT_FALSE(QFileInfo::exists(path("app/MetronomeSamples")));
  // The order is that of creation: LogPath comes first because EngineStart sets it before
  // initLocations adds the rest. StatePath is not listed.
  EXPECT_EQ(start.map->getProperty("/Engine/Locations/children")->childListTranslator()->children(),
            (QStringList{"LogPath", "CachedVstPluginsPath", "SkinPath", "UserAssignmentPath", "AutoSaveSamplePath",
                         "SnapshotPath", "PlaylistPath", "DeletedPlaylistPath", "SamplesPath", "DatabasePath",
                         "AssignmentPath", "MetronomeSamplePath", "MIDITranslatorPath", "ConstantsPath", "ITunesPath",
                         "ITunesFound", "MusicPath", "MusicFolderFound", "EffectsPath"}));
}

TEST_F(LocationFixture, ApplicationFilesComeFromTheAppFolderOrTheDevelopmentTree) {
  // The app folder lies four levels below dev, so the development files are reached from
  // dev/a/b/c/app up to dev, then down to Apps/Velk/AdditionalFiles. MIDITranslators exists in the
  // app folder and AssignmentFiles just in the development tree. Constants is in neither and keeps
  // its path in the app folder.
  QDir(temp.path()).mkpath("dev/a/b/c/app/MIDITranslators");
  QDir(temp.path()).mkpath("dev/Apps/Velk/AdditionalFiles/AssignmentFiles");
  EngineStart start;
  start.locations->initLocations(path("dev/a/b/c/app"));
  EXPECT_EQ(start.text("MIDITranslatorPath"), path("dev/a/b/c/app/MIDITranslators"));
  EXPECT_EQ(start.text("AssignmentPath"), path("dev/Apps/Velk/AdditionalFiles/AssignmentFiles"));
  EXPECT_EQ(start.text("ConstantsPath"), path("dev/a/b/c/app/Constants/Constants.txt"));
}

TEST_F(LocationFixture, TheGlobalFolderComesFromTheEnvironment) {
  {
    ScopedEnvironment shared("VELK_GLOBAL_DATA_DIR", path("shared/velk").toUtf8());
    EngineStart start;
    start.locations->initLocations(path("app"));
    EXPECT_EQ(start.text("SkinPath"), path("shared/velk/Skins"));
    EXPECT_EQ(start.text("CachedVstPluginsPath"), path("shared/velk/CachedVstPlugins"));
    EXPECT_TRUE(QFileInfo(path("shared/velk/Skins")).isDir());
    EXPECT_FALSE(QFileInfo(path("shared/velk")).permissions() & QFileDevice::WriteOther);
    EXPECT_EQ(start.text("SnapshotPath"), user("Snapshots"));  // user data stays per user
  }
}

TEST_F(LocationFixture, TheAssignmentFolderComesFromTheEnvironmentWhenSet) {
  // The casts give both entries one type, since a string literal and nullptr would not form one
  // list. Null stands for the unset variable in the second round.
  for (const char* value : {static_cast<const char*>("own/assignments"), static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(value ? value : "unset");
    ScopedEnvironment assignments("VELK_ASSIGNMENT_PATH", value ? path(value).toUtf8() : QByteArray());
    EngineStart start;
    start.locations->initLocations(path("app"));
    // Nothing creates own/assignments, so the path from the environment is taken as it is, even
    // when no folder is there.
    EXPECT_EQ(start.text("AssignmentPath"), value ? path(value) : path("app/AssignmentFiles"));
    EXPECT_EQ(start.text("UserAssignmentPath"), user("UserAssignmentFiles"));  // the user's own files stay
  }
}

// Skins and plug-in lists are loaded from the global folder, so a folder someone else could change,
// or swap for another, is refused with the reason, and the user folder serves instead.
TEST_F(LocationFixture, AGlobalFolderOthersCouldChangeIsRefused) {
  // The link's target is an ordinary folder, so the link itself is the reason for the refusal.
  QDir(temp.path()).mkpath("good");
  const struct {
    const char* folder;
    const char* parentMode;  // null: the parent stays as it is
    mode_t mode;
    // Follows the temporary directory's path in the warning, so it names the folder at fault,
    // which for open/shared is the parent.
    const char* reason;
  } cases[] = {
      {"group", nullptr, 0775, "/group is writable by its group"},
      {"everyone", nullptr, 0777, "/everyone is writable by everyone"},
      {"stranger", nullptr, 0755, "/stranger is owned by another user"},
      {"link", nullptr, 0, "/link is a symbolic link"},
      {"open/shared", "open", 0755, "/open is writable by everyone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const QString folder = path(c.folder);
    if (QString(c.folder) == "link") {
      ASSERT_TRUE(QFile::link(path("good"), folder));
    } else {
      ASSERT_TRUE(QDir(temp.path()).mkpath(c.folder));
      // Sets the mode outright, because the one mkpath leaves depends on the process's umask.
      ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.mode), 0);
    }
    // The parent alone is opened to everyone while the folder itself stays at 0755. Whoever can
    // write to the parent can replace the folder, so the check has to climb the path.
    if (c.parentMode) {
      ASSERT_EQ(::chmod(QFile::encodeName(path(c.parentMode)).constData(), 0777), 0);
    }
    // Giving a folder away needs privileges an ordinary test run lacks. On failure this round
    // alone is left out, and the remaining cases still run.
    if (QString(c.folder) == "stranger" && ::chown(QFile::encodeName(folder).constData(), 65534, 65534) != 0) {
      std::cout << "[   SKIP   ] only an administrator can give a folder to another user\n";
      continue;
    }
    ScopedEnvironment shared("VELK_GLOBAL_DATA_DIR", folder.toUtf8());
    WarningCapture capture;
    EngineStart start;
    EXPECT_EQ(start.locations->globalFolder(), start.locations->userFolder());
    // One warning per start is allowed: 0777 is writable by the group too, but is reported once,
    // as writable by everyone.
    ASSERT_EQ(capture.warnings().size(), 1);
    EXPECT_EQ(capture.warnings()[0], folder + " is not a trusted folder (" + path("").chopped(1) + c.reason +
                                         "); using the user folder instead");
  }
}

TEST_F(LocationFixture, AFolderThatCannotBeCreatedIsReportedAndTheEngineGoesOn) {
  // A plain file in the way makes the creation fail even for an administrator, which a missing
  // write permission would not.
  touch(path("data/Corvane"));  // a file where the folder should be
  WarningCapture capture;
  EngineStart start;
  EXPECT_EQ(start.text("StatePath"), user("State"));
  EXPECT_FALSE(QFileInfo(user("State")).isDir());
  ASSERT_GE(capture.warnings().size(), 2);
  EXPECT_EQ(capture.warnings()[0], "Could not create path " + path("data") + "/Corvane");
  EXPECT_TRUE(capture.warnings().contains("Could not create " + user("").chopped(1) + "/State!"));
}

TEST_F(LocationFixture, StoredUserChoicesSurviveARestartAndFixedLocationsDoNot) {
  QDir(temp.path()).mkpath("itunes");
  touch(path("itunes/iTunes Music Library.xml"));
  const QString stateFile = path("EngineState.xml");
  {
    EngineStart first;
    first.locations->initLocations(path("app"));
    // Four changes to saved locations: the samples, iTunes and music paths must come back, while
    // SkinPath is in the file too but is set anew by initLocations.
    first.set("SamplesPath", path("MySamples"));
    first.set("SkinPath", path("OldSkins"));
    first.set("ITunesPath", path("itunes"));
    first.set("MusicPath", path("nowhere"));
    ASSERT_TRUE(StateSerializer(first.map.map.get()).write(stateFile, "/Engine/"));
  }
  EngineStart second(stateFile);
  ASSERT_TRUE(second.reader->isValid());
  second.locations->initLocations(path("app"));
  EXPECT_EQ(second.text("SamplesPath"), path("MySamples"));
  EXPECT_EQ(second.text("SkinPath"), user("Skins"));
  EXPECT_EQ(second.text("ITunesPath"), path("itunes"));
  EXPECT_EQ(second.text("MusicPath"), path("nowhere"));
  // The flags are forced at every start and follow the restored paths.
  EXPECT_EQ(second.flag("ITunesFound"), "Yes");
  EXPECT_EQ(second.flag("MusicFolderFound"), "No");
}

TEST_F(LocationFixture, FoundFlagsFollowTheITunesAndMusicFolders) {
  QDir(temp.path()).mkpath("itunes");
  QDir(temp.path()).mkpath("empty");
  touch(path("itunes/iTunes Music Library.xml"));
  EngineStart start;
  start.locations->initLocations(path("app"));

  start.set("ITunesPath", path("itunes"));
  EXPECT_EQ(start.flag("ITunesFound"), "Yes");
  // The folder exists but holds no library file, and that is what this flag asks for.
  start.set("ITunesPath", path("empty"));
  EXPECT_EQ(start.flag("ITunesFound"), "No");

  // For music the folder's existence is enough, so the same empty folder counts as found.
  start.set("MusicPath", path("empty"));
  EXPECT_EQ(start.flag("MusicFolderFound"), "Yes");
  start.set("MusicPath", path("does/not/exist"));
  EXPECT_EQ(start.flag("MusicFolderFound"), "No");
  // A path that leads nowhere is kept as entered; the flag alone reports it.
  EXPECT_EQ(start.text("MusicPath"), path("does/not/exist"));
  start.set("MusicPath", "");
  EXPECT_EQ(start.flag("MusicFolderFound"), "No");
}
