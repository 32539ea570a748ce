#pragma once
// JACK servers for tests: jackd with the dummy driver as the sound card, one a test program shares
// or a test's own, each with a probe client of the test that counts the server's process cycles.

#include <QStringList>
#include <atomic>
#include <memory>
#include <string>

typedef struct _jack_client jack_client_t;  // libjack's handle, as <jack/types.h> declares it

namespace TestSupport {

class JackProcess;

/// A JACK server (jackd with the dummy driver as the sound card, "velk-test-1" to "-8") as one test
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
  /// What jackd has printed so far (its start, the xruns it found and their cause).
  std::string serverLog() const;
  /// The cycles that a part of the server's log says the server itself started late: its timer
  /// woke after the cycle's time, which no client causes (a busy or virtual machine does).
  static int lateCycleStarts(const std::string& log);
  /// The cycles of such a part that the server started in time and found the named client still
  /// running its process callback: the client overran the period. (A client found "Triggered"
  /// had not been given the processor yet: its thread woke late, which is the machine's.)
  static int overrunCycles(const std::string& log, const std::string& client);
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

}  // namespace TestSupport
