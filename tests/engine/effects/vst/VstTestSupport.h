#pragma once
// Helpers of the VST effect tests: the real host program and test plug-ins, the exchange objects
// a key leaves in /dev/shm, the engine listener's VST notifications, and a scripted peer that
// plays the host program's side of the exchange from a thread of the test, behind a real second
// process that only sleeps.

#include "common/vstexchange/VstIpcManager.h"
#include "engine/core/EngineObserver.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace VstTest {

// The folder of the host program, and a test plug-in ("gain", "synth", ...).
QString programFolder();
QString pluginPath(const char* variant);
// The names in /dev/shm that belong to the exchange of `key`.
QStringList exchangeNames(const QString& key);
// Serves the events (deferred deletions too) until no name of `key` is left; false after 10 s.
bool exchangeNamesGo(const QString& key);
// Hosts and effects let their exchange go on the event loop (and a stopping host once its process
// ended): made first and gone last, this serves the events until every exchange name that was not
// there at its making is gone (at most 10 s), so that no test leaves names in /dev/shm.
class ExchangeSweep {
public:
  ExchangeSweep() : _before(exchangeNames(QStringLiteral("%2Fvh"))) {}
  ~ExchangeSweep();

private:
  const QStringList _before;
};

// The lines a test plug-in logged.
QStringList logLines(const QString& path);

// The VST notifications of an engine listener, with whether each came on the thread that made the
// notes (the engine thread of the test).
class VstNotes : public EngineObserver {
public:
  void vstHostStarted(int deck) override { _note("started " + std::to_string(deck)); }
  void vstHostFinished(int deck, bool crashed) override {
    _note("finished " + std::to_string(deck) + (crashed ? " crashed" : " clean"));
  }
  void vstParameterTracked(int deck, int index, double value) override {
    _note("tracked " + std::to_string(deck) + " " + std::to_string(index) + " " + std::to_string(value));
  }
  std::vector<std::string> lines() const;
  bool has(const std::string& line) const;
  // Every note came on the thread that made this object.
  bool onOwnThread() const { return !_elsewhere.load(); }

private:
  void _note(const std::string& line);
  mutable std::mutex _lock;
  std::vector<std::string> _lines;
  const std::thread::id _thread = std::this_thread::get_id();
  std::atomic<bool> _elsewhere{false};
};

// A folder whose "VelkVstHost" is a real process that only sleeps: the test plays the program's
// side through a ScriptedPeer attached to the host's exchange.
class SleepingProgram {
public:
  SleepingProgram();
  QString folder() const { return _folder.path(); }

private:
  QTemporaryDir _folder;
};

// The program's side of the exchange, played by a thread: ready, the parameter count, the name
// answers, the audio-started byte, and one answer per wake with output = gain x input. Each field
// of the script may be changed while it runs.
class ScriptedPeer {
public:
  ScriptedPeer(const QString& key, int parameterCount);
  ~ScriptedPeer();
  bool isAttached() const { return _ipc != nullptr; }

  std::atomic<int> parameterCount;
  // Answers a name query for this index instead (-1: the asked one).
  std::atomic<int> answerIndex{-1};
  // Subtracted from the sequence it echoes (2: a stale answer).
  std::atomic<int> sequenceLag{0};
  // Each answer comes this late, for so many wakes.
  std::atomic<int> delayMs{0};
  std::atomic<int> delayedWakes{0};
  std::atomic<float> gain{0.5f};
  // Wakes answered so far.
  std::atomic<int> wakes{0};

  // Runs `change` in each of the peer's exchanges until it returns true (it then is done).
  using Change = std::function<bool(Velk::VstExchange::PluginSlot&, const Velk::VstExchange::HostSlot&)>;
  void control(Change change);

private:
  void _run();
  Velk::VstIpcManager* _ipc = nullptr;
  std::atomic<bool> _stop{false};
  std::mutex _changeLock;
  Change _change;  // under _changeLock
  std::thread _thread;
};

}  // namespace VstTest
