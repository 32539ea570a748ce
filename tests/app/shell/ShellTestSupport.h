#pragma once
// Helpers of the shell tests: the JACK servers of support/JackServer.h (one the tests
// share, or a test's own), a private world per test (runtime, configuration and data folders,
// HOME), the Velk program as a real child process, and a closer for the modal message boxes the
// shell shows.

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/JackServer.h"
#include "support/WaitUntil.h"
#include "tests/platform/rewire/ReWireTestSupport.h"

namespace ShellTest {

using TestSupport::JackServer;
using TestSupport::SharedJackServer;

/// Whether this machine has an ALSA sound card (then "no sound card" cannot be shown).
bool hasAlsaCard();

/// A test with its own runtime, configuration and data folders and HOME (XDG_DATA_HOME included),
/// and Qt's settings pointed there.
class ShellEnvironment : public ReWireTest::ReWireEnvironment {
protected:
  void SetUp() override;
  void TearDown() override;

  /// The application settings file of this world.
  QString settingsFile() const;
  /// Writes one application setting ("Corvane", "Velk").
  void setSetting(const QString& key, const QVariant& value) const;
  /// The log folder of this world.
  QString logFolder() const;
  /// The text of a log file of this world ("" when missing).
  QString logText(const QString& fileName) const;
  /// This world's environment for a child process.
  QProcessEnvironment processEnvironment() const;
  /// This world's environment for a child process that shows its windows on an X server of the
  /// test's own (display ":N"): Qt's X11 platform and the software Qt Quick renderer, whose frames
  /// the test can grab from the screen.
  QProcessEnvironment screenEnvironment(const QString& display) const;

private:
  std::string _savedHome;
  std::string _savedData;
  bool _hadHome = false;
  bool _hadData = false;
};

/// The ids of the processes whose /proc stat field equals value: field 1 is the parent, 2 the
/// process group (counted from the state, the first field after the name).
std::vector<qint64> processesWhere(int field, qint64 value);

/// The Velk program beside the engine library in the build's bin folder.
QString velkProgram();

/// Polls the condition every 10 ms, running Qt events, until it holds or the time is up.
using TestSupport::waitUntil;
/// Polls the condition for a while, running Qt events: true when it held all along.
using TestSupport::holds;

/// Runs the application's event loop (QCoreApplication::exec, as the program does) until something
/// quits it; false when the time ran out first.
bool runApplicationUntilQuit(int timeoutMs);

/// Every Qt message written while it lives (from any thread), in order.
class MessageCapture {
public:
  MessageCapture();
  ~MessageCapture();
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  QStringList texts() const;
  /// How many messages had exactly this text.
  int count(const QString& text) const;

private:
  static void _handler(QtMsgType type, const QMessageLogContext& context, const QString& text);
  QtMessageHandler _previous;
};

/// Closes every modal message box that opens while it lives and remembers the texts.
class ModalBoxCloser : public QObject {
public:
  ModalBoxCloser();
  QStringList texts;

private:
  QTimer _timer;
};

}  // namespace ShellTest
