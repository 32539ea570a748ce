/*
 * Gives a shell test its own home, data and settings folders, and the means to watch the programs
 * it starts. SetUp points this process's environment at the scratch folder, so child processes
 * inherit it, and TearDown puts the old values back. Settings written here and logs read back pass
 * through files in those folders, which is how a test and a separate process share state. The rest
 * finds processes through /proc, bounds an event loop in time, records Qt messages and dismisses
 * message boxes.
 */
#include "ShellTestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include <cctype>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ShellTest {

// A card's line starts with its index after padding, so " 0 [PCH" counts and "--- no soundcards
// ---" does not. A missing file yields no lines and hence false.
bool hasAlsaCard() {
  std::ifstream cards("/proc/asound/cards");
  std::string line;
  while (std::getline(cards, line))
    if (line.find_first_not_of(' ') != std::string::npos && std::isdigit(line[line.find_first_not_of(' ')]))
      return true;
  return false;
}

// ---- ShellEnvironment -----------------------------------------------------------------------------

void ShellEnvironment::SetUp() {
  ReWireEnvironment::SetUp();
  const char* home = std::getenv("HOME");
  const char* data = std::getenv("XDG_DATA_HOME");
  // Kept apart from the text so that TearDown can tell an unset variable from an empty one. Both
  // are saved before the assertions below, because TearDown runs even when SetUp fails.
  _hadHome = home != nullptr;
  _savedHome = _hadHome ? home : "";
  _hadData = data != nullptr;
  _savedData = _hadData ? data : "";
  ASSERT_EQ(mkdir((scratchFolder() + "/home").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((scratchFolder() + "/data").c_str(), 0700), 0);
  setenv("HOME", (scratchFolder() + "/home").c_str(), 1);
  setenv("XDG_DATA_HOME", (scratchFolder() + "/data").c_str(), 1);
  // Qt reads XDG_CONFIG_HOME only once per process: point its user settings at this test's folder.
  const std::string config = configFolder().substr(0, configFolder().rfind('/'));
  // QSettings appends the organisation folder itself, so the last component of configFolder() is
  // cut off first.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(config));
}

void ShellEnvironment::TearDown() {
  if (_hadHome)
    setenv("HOME", _savedHome.c_str(), 1);
  else
    unsetenv("HOME");
  if (_hadData)
    setenv("XDG_DATA_HOME", _savedData.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  ReWireEnvironment::TearDown();
}

QString ShellEnvironment::settingsFile() const {
  return QString::fromStdString(configFolder()) + "/Velk.conf";
}

void ShellEnvironment::setSetting(const QString& key, const QVariant& value) const {
  QSettings settings("Corvane", "Velk");
  settings.setValue(key, value);
  settings.sync();
}

QString ShellEnvironment::logFolder() const {
  return QString::fromStdString(scratchFolder()) + "/data/Corvane/Velk/Logs";
}

QString ShellEnvironment::logText(const QString& fileName) const {
  QFile file(logFolder() + "/" + fileName);
  // A log that does not exist yet reads as empty, so callers can poll for text before the program
  // has created it.
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QProcessEnvironment ShellEnvironment::processEnvironment() const {
  return QProcessEnvironment::systemEnvironment();  // this process's, which SetUp pointed here
}

QProcessEnvironment ShellEnvironment::screenEnvironment(const QString& display) const {
  QProcessEnvironment environment = processEnvironment();
  environment.insert("DISPLAY", display);
  environment.insert("QT_QPA_PLATFORM", "xcb");
  environment.insert("QT_QUICK_BACKEND", "software");
  // A Wayland session of the developer's would otherwise take the windows off the test's screen.
  environment.remove("WAYLAND_DISPLAY");
  return environment;
}

// ---- Programs and waiting -------------------------------------------------------------------------

std::vector<qint64> processesWhere(int field, qint64 value) {
  std::vector<qint64> found;
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
    QFile stat("/proc/" + entry + "/stat");
    // Names that are not numbers convert to 0, so this skips them along with process 1; a process
    // that ended since the listing fails to open.
    if (entry.toLongLong() <= 1 || !stat.open(QIODevice::ReadOnly))
      continue;
    // "pid (name) state ppid pgrp ...": the name may hold spaces, so the fields count from its end.
    const QByteArray line = stat.readAll();
    // Field 0 is therefore the state: "42 (a b) S 7 9" leaves "S 7 9", where field 1 is the parent
    // 7 and field 2 the group 9.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > field && fields[field].toLongLong() == value)
      found.push_back(entry.toLongLong());
  }
  return found;
}

QString velkProgram() {
  return QStringLiteral(VELK_PROGRAM);
}

bool runApplicationUntilQuit(int timeoutMs) {
  bool timedOut = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&timedOut] {
    timedOut = true;
    QCoreApplication::quit();
  });
  guard.start(timeoutMs);
  QCoreApplication::exec();
  return !timedOut;
}

namespace {
// The message handler is a plain function without an instance and may be called from several
// threads, so the list lives here under a lock. A second capture clears what the first one
// gathered.
std::mutex s_captureLock;
QStringList s_captured;
}  // namespace

MessageCapture::MessageCapture() {
  {
    std::lock_guard<std::mutex> guard(s_captureLock);
    s_captured.clear();
  }
  _previous = qInstallMessageHandler(&MessageCapture::_handler);
}

MessageCapture::~MessageCapture() {
  qInstallMessageHandler(_previous);
}

void MessageCapture::_handler(QtMsgType, const QMessageLogContext&, const QString& text) {
  std::lock_guard<std::mutex> guard(s_captureLock);
  s_captured << text;
}

QStringList MessageCapture::texts() const {
  std::lock_guard<std::mutex> guard(s_captureLock);
  return s_captured;
}

int MessageCapture::count(const QString& text) const {
  // Counts messages equal to the whole text, not those merely containing it.
  return texts().count(text);
}

ModalBoxCloser::ModalBoxCloser() {
  _timer.setInterval(20);
  // A modal box runs its own event loop, which still delivers this timer, so the box closes while
  // the code that opened it is blocked. Other modal widgets fail the cast and stay open.
  QObject::connect(&_timer, &QTimer::timeout, this, [this] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      texts << box->windowTitle() + "|" + box->text();
      box->done(QMessageBox::Ok);
    }
  });
  _timer.start();
}

}  // namespace ShellTest
