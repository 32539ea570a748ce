#pragma once
// Helpers of the shell tests: JACK servers with the dummy driver as the sound card (one the tests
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

#include "support/WaitUntil.h"
#include "tests/platform/rewire/ReWireTestSupport.h"

typedef struct _jack_client jack_client_t;  // libjack's handle, as <jack/types.h> declares it

namespace ShellTest {

class JackProcess;

/// A JACK server (jackd with the dummy driver as the sound card, "velk-test-<pid>-<n>") as one test
/// uses it: while the object lives, JACK_DEFAULT_SERVER names the server in this process and in the
/// programs the test starts.
class JackServer {
public:
  /// A server of its own, started now (waiting until it accepts clients) and stopped with the
  /// object: for a test that needs other channels or another period than the shared server's.
  JackServer(int playbackChannels, int captureChannels, int period = 512);
  ~JackServer();
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;

  const std::string& name() const;
  /// The ports of this server whose names start with the prefix ("JUCEJack:" for Velk's client).
  QStringList ports(const std::string& prefix) const;
  /// Whether any port of the prefix is connected.
  bool connected(const std::string& prefix) const;
  /// Waits until the server has run that many more process cycles, each of which also calls every
  /// other active client once; false when the time ran out first.
  bool waitForCycles(int cycles, int timeoutMs = 30000) const;

protected:
  explicit JackServer(std::shared_ptr<JackProcess> process);
  /// Makes this object a use of that server: the default server, with a probe client of its own.
  void _use(std::shared_ptr<JackProcess> process);

  /// The test's one client of the server, for every query (no ports; counts the process cycles),
  /// or null when the server did not accept it. libjack may deadlock when a client closes while it
  /// handles a notification, and every client that comes or goes notifies the others: a client per
  /// query would close hundreds of times while the Velk processes come and go. Only one server of
  /// a test program may have this program's clients at a time, so the client lives with the use.
  jack_client_t* _client = nullptr;

private:
  void _closeClient();

  std::shared_ptr<JackProcess> _process;
  std::atomic<quint64> _cycles{0};  // counted by the server's process thread, read by the test thread
  bool _hadServer = false;
  std::string _savedServer;
};

/// The test program's one server with 2 playback and 2 capture channels at 512 frames, for the
/// tests that take a server as it comes: the first test that asks starts it, and it runs until the
/// program ends. The constructor waits until the clients an earlier test made have left it.
class SharedJackServer : public JackServer {
public:
  SharedJackServer();
};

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

private:
  std::string _savedHome;
  std::string _savedData;
  bool _hadHome = false;
  bool _hadData = false;
};

/// The Velk program beside the engine library in the build's bin folder.
QString velkProgram();

/// Polls the condition every 10 ms, running Qt events, until it holds or the time is up.
using TestSupport::waitUntil;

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
