// The start-up pieces: options, folders and paths, the translation choice, the engine library's
// registration, the mixer question and the ReWire session.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSettings>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ShellTestSupport.h"
#include "app/shell/Startup.h"
#include "platform/rewire/ReWire.h"

namespace {

using Velk::CommandLineOptions;

// Arguments are matched whole, so "--engine" and "-engine=1" set nothing. Position does not matter
// either: in the third row the file name between the two options is skipped and both flags still
// come out true.
TEST(CommandLineOptions, OnlyWholeCaseSensitiveArgumentsCount) {
  struct Case {
    QStringList arguments;
    bool gui, engine, noSplashScreen;
  };
  const Case cases[] = {
      {{"Velk"}, false, false, false},
      {{"Velk", "-gui"}, true, false, false},
      {{"Velk", "-engine", "file.mp3", "-noSplashScreen"}, false, true, true},
      {{"Velk", "-gui", "-engine"}, true, true, false},
      {{"Velk", "-GUI", "--engine", "-nosplashscreen", "-engine=1"}, false, false, false},
  };
  for (const Case& c : cases) {
    const CommandLineOptions options = CommandLineOptions::parse(c.arguments);
    EXPECT_EQ(options.gui, c.gui) << c.arguments.join(' ').toStdString();
    EXPECT_EQ(options.engine, c.engine) << c.arguments.join(' ').toStdString();
    EXPECT_EQ(options.noSplashScreen, c.noSplashScreen) << c.arguments.join(' ').toStdString();
  }
}

TEST(StartupPaths, ApplicationFolderAndEngineLibrary) {
  // The returned folder ends in exactly one slash. The library path is built by plain joining, so
  // without that slash the file name would run into the folder name.
  const QString path = Velk::applicationPath();
  EXPECT_EQ(path, QDir::cleanPath(QCoreApplication::applicationDirPath()) + "/");
  EXPECT_EQ(Velk::engineLibraryPath(), path + "libVelkEngine.so");
}

class StartupTest : public ShellTest::ShellEnvironment {
protected:
  // Creates the folder with its missing parents and returns the path without a trailing slash. A
  // test that stores it as ApplicationPath therefore adds the "/" itself.
  QString folder(const QString& relative) const {
    const QString path = QString::fromStdString(scratchFolder()) + "/" + relative;
    QDir().mkpath(path);
    return QDir::cleanPath(path);
  }
};

TEST_F(StartupTest, InstalledFoldersAreFoundInTheProgramFolderOrTheSharedAppsFolder) {
  const QString program = folder("install/a/b/c/bin");
  setSetting("ApplicationPath", program + "/");
  // The program folder has no translations folder yet, so the shared one is named. It lies four
  // levels above bin (c, b, a, install) and then down Apps/Velk. The test never creates it, so the
  // fallback path comes back without having to exist.
  EXPECT_EQ(Velk::installedFolderPath("translations"),
            QString::fromStdString(scratchFolder()) + "/install/Apps/Velk/translations");
  // Creating the folder changes the answer of the very next call, so the lookup has to read the
  // disk each time and must not keep its first result.
  folder("install/a/b/c/bin/translations");
  EXPECT_EQ(Velk::installedFolderPath("translations"), program + "/translations");
}

TEST_F(StartupTest, TranslationFollowsTheStoredLanguageOrTheSystemLocale) {
  const QString program = folder("bin");
  const QString translations = folder("bin/translations");
  setSetting("ApplicationPath", program + "/");
  const QString locale = QLocale::system().name();

  // No language is stored and the folder is empty, so the choice falls back to en_US. The path is
  // returned although that file does not exist either, and the choice is written to the settings
  // as a side effect.
  EXPECT_EQ(Velk::translationFilePath(), translations + "/Velk_2_0_en_US.qm") << "no file for " << locale.toStdString();
  EXPECT_EQ(QSettings("Corvane", "Velk").value("Language").toString(), "en_US");

  // Overwrites the en_US that the call above stored. If it stayed, it would count as the stored
  // language and the locale would not be consulted again.
  setSetting("Language", QString());
  // An empty file is enough, because the choice depends on the file's presence and not on its
  // content.
  QFile localeFile(translations + "/Velk_2_0_" + locale + ".qm");
  ASSERT_TRUE(localeFile.open(QIODevice::WriteOnly));
  localeFile.close();
  EXPECT_EQ(Velk::translationFilePath(), translations + "/Velk_2_0_" + locale + ".qm");
  EXPECT_EQ(QSettings("Corvane", "Velk").value("Language").toString(), locale);

  // There is no de_DE file in the folder. A stored language is taken as it is, without the check
  // for a file that the locale goes through.
  setSetting("Language", "de_DE");
  EXPECT_EQ(Velk::translationFilePath(), translations + "/Velk_2_0_de_DE.qm") << "a stored language wins";
}

TEST_F(StartupTest, LogFolderIsThePerUserDataFolderAndIsCreated) {
  const QString logs = Velk::logFolderPath();
  EXPECT_EQ(logs, logFolder());
  EXPECT_TRUE(QDir(logs).exists());
}

TEST_F(StartupTest, RegistrationOutcomesAreOnlyLogged) {
  // The test program has no engine library beside it: the registration fails.
  ShellTest::MessageCapture messages;
  EXPECT_FALSE(Velk::registerEngineDevice());
  EXPECT_EQ(messages.count("Registering device at: " + Velk::engineLibraryPath()), 1);
  EXPECT_EQ(messages.count("Failed to register device"), 1);
}

TEST_F(StartupTest, TheMixerQuestionReportsARunningMixer) {
  // Has to live until the end of the test, past RWM2Close, because both the question and the mixer
  // calls need the open session.
  Velk::ReWireSession session;  // the question is part of the panel interface
  ASSERT_TRUE(session.opened);
  ShellTest::MessageCapture messages;
  EXPECT_FALSE(Velk::isReWireMixerRunning());
  EXPECT_EQ(messages.count("No ReWire mixer found, launching standalone"), 1);
  // A mixer opened by this same process is enough to turn the answer from false to true.
  ASSERT_EQ(RWM2Open(44100, 8192), kRWOK);
  EXPECT_TRUE(Velk::isReWireMixerRunning());
  EXPECT_EQ(messages.count("ReWire mixer found, launching as slave"), 1);
  RWM2Close();
}

TEST_F(StartupTest, ASessionOpensThePanelInterfaceOrSaysWhyNot) {
  {
    // The inner scope closes this session before the folder's mode changes, so the second session
    // has to open from the start and meets the new mode.
    Velk::ReWireSession session;
    EXPECT_TRUE(session.opened);
  }
  // A runtime folder that others can enter is refused by the ReWire system.
  const std::string runtime = runtimeFolder();
  mkdir(runtime.c_str(), 0700);
  // chmod sets the mode exactly, while a mode given to mkdir is cut down by the umask. The mkdir
  // above may fail because the folder exists, which does no harm.
  ASSERT_EQ(chmod(runtime.c_str(), 0777), 0);
  // Must exist before the refused session: its constructor shows a modal box, which would
  // otherwise wait for a user and hang the test.
  ShellTest::ModalBoxCloser boxes;
  Velk::ReWireSession refused;
  EXPECT_FALSE(refused.opened);
  EXPECT_EQ(boxes.texts, QStringList{"RewireTest|Unable to open ReWire subsystem.\n"});
  chmod(runtime.c_str(), 0700);
}

}  // namespace
