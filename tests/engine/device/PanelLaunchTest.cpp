// Launching the panel: the stub "Velk" program from the folder in "ApplicationPath", its
// arguments, the answers when it cannot be found or started, its replacement by a second launch,
// and what its end does (the host's audio device manager is released) and does not do.

#include <QDir>

#include "DeviceTestSupport.h"

namespace DeviceTest {
namespace {

using PanelLaunchTest = DeviceTest;

TEST_F(PanelLaunchTest, LaunchStartsTheProgramWithItsArguments) {
  struct LaunchCase {
    const char* name;
    bool withoutSplashScreen;  // through the device's launch request; else the ReWire entry point
    QStringList arguments;
  };
  const LaunchCase cases[] = {{"RWDEFLaunchPanelApp", false, {}}, {"without splash screen", true, {"-noSplashScreen"}}};
  for (const LaunchCase& test : cases) {
    SCOPED_TRACE(test.name);
    LogCapture log;  // this case's lines only
    FakeAudioDeviceManager hostManager;
    probe().reset();
    ASSERT_EQ(open(), kRWOK);
    library().setAudioDeviceManager(&hostManager);
    const QString folder = stubFolder();
    setApplicationPath(folder);
    auto panel = connectPanel();
    ASSERT_TRUE(waitForEngine());

    const int launched =
        test.withoutSplashScreen ? probe().device.load()->launchPanelAppRequest(true) : library().launchPanelApp();
    EXPECT_EQ(launched, kRWOK);
    EXPECT_EQ(log.count(QtDebugMsg, "RWDEFLaunchPanelApp fct called"), 1);
    EXPECT_EQ(log.count(QtDebugMsg, "Path to Panel: " + folder + "/"), 1);
    EXPECT_EQ(log.count(QtDebugMsg, "Starting app: " + folder + "/Velk"), 1);
    EXPECT_EQ(log.count(QtDebugMsg, "Survived GUI launch"), 1);
    ASSERT_TRUE(waitFor([&] { return launchedStubs(folder).size() == 1; }));
    const pid_t stub = launchedStubs(folder).front();
    EXPECT_EQ(stubArguments(folder, stub), test.arguments);
    EXPECT_TRUE(processRuns(stub));

    // The panel ends by itself: the host is asked to stop and close its audio device, once.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(hostManager.log.count("manager.stopAndCloseDevice"), 0);
    quitStubs(folder);
    EXPECT_TRUE(waitFor([&] { return hostManager.log.count("manager.stopAndCloseDevice") == 1; }));
    EXPECT_FALSE(processRuns(stub));
    panel->finish();
    close();
    EXPECT_EQ(hostManager.log.count("manager.stopAndCloseDevice"), 1);
  }
}

TEST_F(PanelLaunchTest, PanelThatCannotBeFoundOrStartedIsAnswered106) {
  struct MissingCase {
    const char* name;
    std::function<QString()> folder;  // the setting; empty removes it
    const char* logLine;
  };
  const MissingCase cases[] = {
      {"folder missing", [this] { return QString::fromStdString(scratchFolder()) + "/nowhere"; },
       "The Panel Application could not be found."},
      {"setting absent", [] { return QString(); }, "The Panel Application could not be found."},
      {"folder without the program",
       [this] {
         const QString folder = QString::fromStdString(scratchFolder()) + "/empty";
         QDir().mkpath(folder);
         return folder;
       },
       "The GUI Application did not start. Error Code: 0"},
  };
  ASSERT_EQ(open(), kRWOK);
  library().setAudioDeviceManager(&hostManager);
  for (const MissingCase& test : cases) {
    SCOPED_TRACE(test.name);
    setApplicationPath(test.folder());
    const int before = log.count(QtDebugMsg, test.logLine);
    EXPECT_EQ(library().launchPanelApp(), kRWPanelNotFound);
    EXPECT_EQ(log.count(QtDebugMsg, test.logLine), before + 1);
  }
  EXPECT_EQ(log.count(QtDebugMsg, "Survived GUI launch"), 0);
  EXPECT_EQ(hostManager.log.count("manager.stopAndCloseDevice"), 0) << "a panel that never ran does not stop the host";
}

TEST_F(PanelLaunchTest, SecondLaunchReplacesTheRunningPanel) {
  ASSERT_EQ(open(), kRWOK);
  library().setAudioDeviceManager(&hostManager);
  const QString folder = stubFolder();
  setApplicationPath(folder);

  ASSERT_EQ(library().launchPanelApp(), kRWOK);
  ASSERT_TRUE(waitFor([&] { return launchedStubs(folder).size() == 1; }));
  const pid_t first = launchedStubs(folder)[0];
  ASSERT_EQ(library().launchPanelApp(), kRWOK);
  ASSERT_TRUE(waitFor([&] { return launchedStubs(folder).size() == 2; }));
  const pid_t second = launchedStubs(folder)[1];

  EXPECT_NE(first, second);
  EXPECT_FALSE(processRuns(first));
  EXPECT_TRUE(processRuns(second));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(hostManager.log.count("manager.stopAndCloseDevice"), 0)
      << "the replaced panel's end is not the panel's end";

  // The device's end ends its panel, without stopping the host (which is closing the device).
  close();
  EXPECT_FALSE(processRuns(second));
  EXPECT_EQ(hostManager.log.count("manager.stopAndCloseDevice"), 0);
}

TEST_F(PanelLaunchTest, StalePortKillsThePanelProcess) {
  ASSERT_EQ(open(), kRWOK);
  library().setAudioDeviceManager(&hostManager);
  const QString folder = stubFolder();
  setApplicationPath(folder);
  ASSERT_EQ(library().launchPanelApp(), kRWOK);
  ASSERT_TRUE(waitFor([&] { return launchedStubs(folder).size() == 1; }));
  const pid_t stub = launchedStubs(folder)[0];
  auto panel = connectPanel();
  ASSERT_TRUE(waitForEngine());

  panel->kill();
  ASSERT_TRUE(waitFor([&] { return log.count(QtWarningMsg, "ReWire Device: kReWireError_PortStale") == 1; }));
  EXPECT_TRUE(waitFor([&] { return !processRuns(stub); }));
  EXPECT_TRUE(waitFor([&] { return hostManager.log.count("manager.stopAndCloseDevice") == 1; }));
}

}  // namespace
}  // namespace DeviceTest
