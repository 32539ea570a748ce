/*
 * Loads the engine library and gathers its entry points in one table, records Qt messages, and
 * builds and tears down the surroundings of each device test. The table is filled on first use and
 * shared by all tests, while the log lines sit in one process-wide list behind a mutex because a
 * Qt message handler is a plain function without an object. SetUp redirects the folders and
 * installs the test engine factory before a test can open a device. TearDown closes whatever is
 * still open before it withdraws the factory and restores the environment. The stub helpers talk
 * to the launched programs only through files in a numbered folder.
 */
#include "DeviceTestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTextStream>
#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <dlfcn.h>
#include <sys/stat.h>

namespace DeviceTest {

// ---- EngineLibrary --------------------------------------------------------------------------------

namespace {

// Looks up one symbol and casts it to its procedure type. A missing symbol ends the whole test
// program with its name on stderr, so no caller ever holds a null entry point.
template <typename Proc>
Proc resolve(void* library, const char* name) {
  auto entry = reinterpret_cast<Proc>(dlsym(library, name));
  if (!entry) {
    std::fprintf(stderr, "libVelkEngine.so lacks %s\n", name);
    std::abort();
  }
  return entry;
}

// RTLD_NOW binds all undefined functions at load, so an unresolved one fails here and not in the
// middle of a test. RTLD_LOCAL keeps the library's symbols from resolving references in libraries
// loaded later. The handle is dropped without dlclose, because the returned pointers must stay
// valid until the process ends.
EngineLibrary load() {
  void* library = dlopen(VELK_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "cannot load %s: %s\n", VELK_ENGINE_LIBRARY, dlerror());
    std::abort();
  }
  EngineLibrary entries;
  entries.getDeviceNameAndVersion = resolve<RWDEFGetDeviceNameAndVersionProc>(library, "RWDEFGetDeviceNameAndVersion");
  entries.getDeviceInfo = resolve<RWDEFGetDeviceInfoProc>(library, "RWDEFGetDeviceInfo");
  entries.openDevice = resolve<RWDEFOpenDeviceProc>(library, "RWDEFOpenDevice");
  entries.isCloseOK = resolve<RWDEFIsCloseOKProc>(library, "RWDEFIsCloseOK");
  entries.closeDevice = resolve<RWDEFCloseDeviceProc>(library, "RWDEFCloseDevice");
  entries.driveAudio = resolve<RWDEFDriveAudioProc>(library, "RWDEFDriveAudio");
  entries.idle = resolve<RWDEFIdleProc>(library, "RWDEFIdle");
  entries.setAudioInfo = resolve<RWDEFSetAudioInfoProc>(library, "RWDEFSetAudioInfo");
  entries.launchPanelApp = resolve<RWDEFLaunchPanelAppProc>(library, "RWDEFLaunchPanelApp");
  entries.isPanelAppLaunched = resolve<RWDEFIsPanelAppLaunchedProc>(library, "RWDEFIsPanelAppLaunched");
  entries.quitPanelApp = resolve<RWDEFQuitPanelAppProc>(library, "RWDEFQuitPanelApp");
  entries.getEventInfo = resolve<RWDEFGetEventInfoProc>(library, "RWDEFGetEventInfo");
  entries.getEventBusInfo = resolve<RWDEFGetEventBusInfoProc>(library, "RWDEFGetEventBusInfo");
  entries.getEventChannelInfo = resolve<RWDEFGetEventChannelInfoProc>(library, "RWDEFGetEventChannelInfo");
  entries.getEventControllerInfo = resolve<RWDEFGetEventControllerInfoProc>(library, "RWDEFGetEventControllerInfo");
  entries.getEventNoteInfo = resolve<RWDEFGetEventNoteInfoProc>(library, "RWDEFGetEventNoteInfo");
  entries.driveAudioDirect = resolve<VelkDriveAudioProc>(library, "VelkDriveAudio");
  entries.setAudioDeviceManager = resolve<VelkSetAudioDeviceManagerProc>(library, "setAudioDeviceManager");
  entries.setDebugOutput = resolve<VelkSetDebugOutputProc>(library, "setDebugOutput");
  entries.setEngineFactory = resolve<VelkSetEngineFactoryForTestingProc>(library, "velkSetEngineFactoryForTesting");
  return entries;
}

}  // namespace

const EngineLibrary& EngineLibrary::get() {
  // A function-local static is initialised once, even when several threads arrive together, so
  // load() runs a single time.
  static const EngineLibrary entries = load();
  return entries;
}

RWOpenInfo standardOpenInfo() {
  // Both the outer record and the nested audio record carry their own size in bytes; the sample
  // rate is 44100.
  return RWOpenInfo{int32_t(sizeof(RWOpenInfo)), {int32_t(sizeof(RWAudioInfo)), 44100, 8192}};
}

// ---- LogCapture -----------------------------------------------------------------------------------

namespace {

struct LoggedMessage {
  QtMsgType type;
  QString text;
};

// Guards logLines(). Messages can arrive from the engine's thread while the test thread is
// counting.
std::mutex& logLock() {
  static std::mutex lock;
  return lock;
}

// Hold logLock() for as long as the returned reference is in use.
std::vector<LoggedMessage>& logLines() {
  static std::vector<LoggedMessage> lines;
  return lines;
}

}  // namespace

// The list outlives each capture, so lines left by an earlier test are cleared before the handler
// goes in; clearing afterwards could lose a new message.
LogCapture::LogCapture() {
  {
    std::lock_guard<std::mutex> guard(logLock());
    logLines().clear();
  }
  _previous = qInstallMessageHandler(&LogCapture::_handler);
}

LogCapture::~LogCapture() {
  qInstallMessageHandler(_previous);
}

// Runs on whichever thread logged the message. It stores the text and does not pass it on to the
// previous handler, so captured messages are not printed.
void LogCapture::_handler(QtMsgType type, const QMessageLogContext&, const QString& text) {
  std::lock_guard<std::mutex> guard(logLock());
  logLines().push_back({type, text});
}

int LogCapture::count(QtMsgType type, const QString& text) const {
  std::lock_guard<std::mutex> guard(logLock());
  return int(std::count_if(logLines().begin(), logLines().end(),
                           [&](const LoggedMessage& line) { return line.type == type && line.text == text; }));
}

int LogCapture::countStartingWith(const QString& text) const {
  std::lock_guard<std::mutex> guard(logLock());
  return int(std::count_if(logLines().begin(), logLines().end(),
                           [&](const LoggedMessage& line) { return line.text.startsWith(text); }));
}

QStringList LogCapture::all() const {
  std::lock_guard<std::mutex> guard(logLock());
  QStringList texts;
  for (const LoggedMessage& line : logLines())
    texts << line.text;
  return texts;
}

// ---- Waiting and processes ------------------------------------------------------------------------

bool processRuns(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line))
    return false;
  // The process name stands in parentheses and may itself contain ')', so the last one is searched
  // for. The state letter is two places further: in "42 (Velk) S 1" the parenthesis is at index 8
  // and 'S' at index 10. Z is a zombie and X a dead process.
  const auto end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] != 'Z' && line[end + 2] != 'X';
}

bool threadExists(pid_t tid) {
  struct stat info;
  // Each thread of this process has a folder under /proc/self/task, which goes away once the
  // thread has left the kernel's list.
  return stat(("/proc/self/task/" + std::to_string(tid)).c_str(), &info) == 0;
}

// ---- DeviceTest -----------------------------------------------------------------------------------

void DeviceTest::SetUp() {
  ReWireEnvironment::SetUp();
  // The parent of the scratch folder: "/tmp/a/scratch" gives "/tmp/a".
  const std::string root = scratchFolder().substr(0, scratchFolder().rfind('/'));
  const char* home = std::getenv("HOME");
  _hadHome = home != nullptr;
  _savedHome = _hadHome ? home : "";
  // The old HOME is noted before this point, along with whether it was set at all, so TearDown can
  // tell an empty value from a missing one.
  ASSERT_EQ(mkdir((scratchFolder() + "/home").c_str(), 0700), 0);
  setenv("HOME", (scratchFolder() + "/home").c_str(), 1);
  // A real engine object keeps its files in the user's data folder: this test's own.
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  _hadDataHome = dataHome != nullptr;
  _savedDataHome = _hadDataHome ? dataHome : "";
  setenv("XDG_DATA_HOME", (scratchFolder() + "/data").c_str(), 1);
  // Qt reads XDG_CONFIG_HOME only once per process: point its user settings at this test's folder.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(root + "/config"));
  probe().reset();
  // Has to be in place before the first open, so that the engine object made for a device is the
  // test's own.
  library().setEngineFactory(&TestEngineObject::create);
}

void DeviceTest::TearDown() {
  // Ends because close() lowers the count each time. Devices go first, while the factory and the
  // test's folders are still in place.
  while (_opens > 0)
    close();
  library().setEngineFactory(nullptr);
  // Rebuilds the names stubFolder() handed out, stub1 up to the last number used.
  for (int folder = 1; folder <= _stubFolders; ++folder)
    quitStubs(QString::fromStdString(scratchFolder()) + "/stub" + QString::number(folder));
  if (_hadHome)
    setenv("HOME", _savedHome.c_str(), 1);
  else
    unsetenv("HOME");
  if (_hadDataHome)
    setenv("XDG_DATA_HOME", _savedDataHome.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  ReWireEnvironment::TearDown();
}

// Only successful opens are counted, so a refused one is not matched by a close in TearDown.
int32_t DeviceTest::open(const RWOpenInfo* info) {
  const int32_t result = library().openDevice(info);
  if (result == kRWOK)
    ++_opens;
  return result;
}

int32_t DeviceTest::open() {
  const RWOpenInfo info = standardOpenInfo();
  return open(&info);
}

void DeviceTest::close() {
  // A failed assertion returns at once, leaving both the count and the library untouched.
  ASSERT_GT(_opens, 0);
  --_opens;
  library().closeDevice();
}

std::unique_ptr<ReWireTest::PeerProcess> DeviceTest::connectPanel() {
  auto panel = std::make_unique<ReWireTest::PeerProcess>(std::vector<std::string>{"panel"});
  EXPECT_EQ(panel->readLine(), "connected 1");
  return panel;
}

bool DeviceTest::waitForEngine(int timeoutMs) {
  // Both counters are needed: the engine object may exist before it has been told about the panel.
  return waitFor([] { return probe().created.load() > 0 && probe().panelConnected.load() > 0; }, timeoutMs);
}

void DeviceTest::setApplicationPath(const QString& folder) {
  QSettings settings("Corvane", "Velk");
  if (folder.isEmpty())
    settings.remove("ApplicationPath");
  else
    settings.setValue("ApplicationPath", folder);
  // Writes the change to disk now, so that another process reading the same settings sees it.
  settings.sync();
}

QString DeviceTest::stubFolder() {
  // The number is raised first, so the first folder is stub1 and two calls in one test never share
  // a folder.
  const QString folder = QString::fromStdString(scratchFolder()) + "/stub" + QString::number(++_stubFolders);
  EXPECT_TRUE(QDir().mkpath(folder));
  const QString program = folder + "/Velk";
  EXPECT_TRUE(QFile::copy(VELK_STUB_VELK, program));
  // The copy must be executable by its owner, or it could not be launched.
  QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return folder;
}

std::vector<pid_t> DeviceTest::launchedStubs(const QString& folder) const {
  QDir dir(folder);
  std::vector<std::pair<qint64, pid_t>> found;
  for (const QFileInfo& entry : dir.entryInfoList({"launched-*"}, QDir::Files)) {
    // A name such as "launched-812.part" would not convert to a number and would yield process id
    // 0.
    if (entry.fileName().endsWith(".part"))
      continue;
    found.emplace_back(entry.lastModified().toMSecsSinceEpoch(),
                       pid_t(entry.fileName().mid(int(qstrlen("launched-"))).toInt()));
  }
  // Pairs sort by modification time in milliseconds and then by process id, so records from the
  // same millisecond come out in id order, which need not be launch order.
  std::sort(found.begin(), found.end());
  std::vector<pid_t> pids;
  for (const auto& [when, pid] : found)
    pids.push_back(pid);
  return pids;
}

QStringList DeviceTest::stubArguments(const QString& folder, pid_t pid) const {
  QFile record(folder + "/launched-" + QString::number(pid));
  if (!record.open(QIODevice::ReadOnly))
    return {"<no record>"};
  // One argument per line after the id: "812\na\nb\n" gives a and b. Empty lines are skipped, so
  // an empty argument would not appear.
  QStringList lines = QString::fromUtf8(record.readAll()).split('\n', Qt::SkipEmptyParts);
  lines.removeFirst();  // the process id
  return lines;
}

void DeviceTest::quitStubs(const QString& folder) const {
  // Opening for writing creates the file and nothing is put in it; its presence is the signal. A
  // folder whose stub was never launched just gains an unused file.
  QFile quit(folder + "/quit");
  if (quit.open(QIODevice::WriteOnly))
    quit.close();
}

}  // namespace DeviceTest
