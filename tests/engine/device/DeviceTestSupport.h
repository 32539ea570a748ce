#pragma once
// Helpers of the engine device tests: the real engine library loaded with dlopen, a capture of
// every Qt message (the library logs through the test's Qt), a private world per test (runtime and
// configuration folders, HOME, the application settings), the fake panel as a real second process,
// and a folder holding the stub "Velk" program that the engine launches as its panel.

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestEngineObject.h"
#include "engine/api/VelkEngineApi.h"
#include "fakes/FakeAudioDeviceManager.h"
#include "support/WaitUntil.h"
#include "tests/engine/device/testlibrary/VelkEngineTesting.h"
#include "tests/platform/rewire/ReWireTestSupport.h"

namespace DeviceTest {

/// The entry points of libVelkEngine.so, loaded once for the whole test program (never unloaded).
struct EngineLibrary {
  RWDEFGetDeviceNameAndVersionProc getDeviceNameAndVersion;
  RWDEFGetDeviceInfoProc getDeviceInfo;
  RWDEFOpenDeviceProc openDevice;
  RWDEFIsCloseOKProc isCloseOK;
  RWDEFCloseDeviceProc closeDevice;
  RWDEFDriveAudioProc driveAudio;
  RWDEFIdleProc idle;
  RWDEFSetAudioInfoProc setAudioInfo;
  RWDEFLaunchPanelAppProc launchPanelApp;
  RWDEFIsPanelAppLaunchedProc isPanelAppLaunched;
  RWDEFQuitPanelAppProc quitPanelApp;
  RWDEFGetEventInfoProc getEventInfo;
  RWDEFGetEventBusInfoProc getEventBusInfo;
  RWDEFGetEventChannelInfoProc getEventChannelInfo;
  RWDEFGetEventControllerInfoProc getEventControllerInfo;
  RWDEFGetEventNoteInfoProc getEventNoteInfo;
  VelkDriveAudioProc driveAudioDirect;
  VelkSetAudioDeviceManagerProc setAudioDeviceManager;
  VelkSetDebugOutputProc setDebugOutput;
  VelkSetEngineFactoryForTestingProc setEngineFactory;

  static const EngineLibrary& get();
};

/// The open info the main program passes.
RWOpenInfo standardOpenInfo();

/// Every Qt message written while it lives, with its type.
class LogCapture {
public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  /// How many messages of that type had exactly this text.
  int count(QtMsgType type, const QString& text) const;
  /// How many messages of any type began with this text.
  int countStartingWith(const QString& text) const;
  QStringList all() const;

private:
  static void _handler(QtMsgType type, const QMessageLogContext& context, const QString& text);
  QtMessageHandler _previous;
};

/// Polls the condition every 5 ms until it holds or the time is up; whether it held.
using TestSupport::waitFor;

/// Whether a process of ours still runs (neither gone nor a zombie), read from /proc.
bool processRuns(pid_t pid);

/// Whether a thread of this process still exists, read from /proc.
bool threadExists(pid_t tid);

/// A test with its own runtime, configuration and data folders, HOME and application settings, the test
/// engine object as the library's engine object and a clean probe. Devices the test opened and did
/// not close are closed at its end.
class DeviceTest : public ReWireTest::ReWireEnvironment {
protected:
  void SetUp() override;
  void TearDown() override;

  const EngineLibrary& library() const { return EngineLibrary::get(); }
  /// Opens the device with the main program's open info; the result of RWDEFOpenDevice.
  int32_t open(const RWOpenInfo* info);
  int32_t open();
  /// One device close.
  void close();

  /// A fake panel process connected to the device's port (asserts that it connected).
  std::unique_ptr<ReWireTest::PeerProcess> connectPanel();
  /// Waits until the engine object exists and was told that the panel connected.
  bool waitForEngine(int timeoutMs = 5000);

  /// Writes the setting "ApplicationPath"; an empty text removes it.
  void setApplicationPath(const QString& folder);
  /// A fresh folder holding a copy of the stub "Velk" program; its launch records appear in it.
  QString stubFolder();
  /// The process ids of the stub programs launched from that folder, in launch order.
  std::vector<pid_t> launchedStubs(const QString& folder) const;
  /// The arguments that stub received.
  QStringList stubArguments(const QString& folder, pid_t pid) const;
  /// Makes every stub of that folder end.
  void quitStubs(const QString& folder) const;

  FakeAudioDeviceManager hostManager;
  LogCapture log;

private:
  int _opens = 0;
  int _stubFolders = 0;
  std::string _savedHome;
  bool _hadHome = false;
  std::string _savedDataHome;
  bool _hadDataHome = false;
};

}  // namespace DeviceTest
