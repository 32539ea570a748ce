#pragma once
// The engine's controller of one plug-in host process: starts the program "VelkVstHost" beside the
// engine with its one argument, makes the exchange the program attaches to, collects the plug-in's
// parameter names, moves audio through the plug-in in chunks on the audio thread, exchanges the
// control fields on every engine tick, turns what the program reports into signals, and stops,
// kills and judges the process.
//
// Threads. The object lives in the thread that creates it (the engine thread): its life cycle,
// timers, events, signals, requests (window, learn, knobs, buttons, tracking), exchangeState and
// keepAlive run there. process and the tempo and transport setters run on the audio thread.
// One hold on the exchange guards its pointer and every slot access. The engine thread keeps it
// while it copies slots (up to a second when the program keeps a ring lock), never across a
// semaphore wait, and waits for it while a chunk has it. The audio thread takes no lock: it only
// tries for the hold until its chunk's deadline, and a chunk that does not get it passes dry. The
// audio thread allocates nothing, posts no event and logs nothing: a failure there sets a flag that
// the next engine tick turns into the failure event. A block waits at most half its duration for
// its answers, so a host that hangs or dies costs a deck no more than that; late time summed over
// chunks up to kLateLimitNs fails the host, and a process that has ended fails it at once.

#include "common/vstexchange/VstExchangeLayout.h"

#include <QEvent>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <vector>

namespace Velk {

class VstIpcManager;

struct VstParameterInfo {
  int index = -1;  // -1 until its name arrived
  QString name;
  double value = 0.0;
};

class VstHost : public QObject {
  Q_OBJECT

public:
  enum State { Stopped = 0, Launching = 1, Connecting = 2, Running = 3, Quitting = 4 };
  enum ExitReason { NoExit = 0, StartFailed = 1, Quit = 2, Ended = 3, Failure = 4 };
  enum ExitKind { CleanExit = 0, InstrumentRefused = 1, AbnormalExit = 2 };

  // Event types posted to the object and handled in its thread.
  static constexpr QEvent::Type kFailureEvent = QEvent::Type(1002);
  static constexpr QEvent::Type kCloseRequestEvent = QEvent::Type(1003);
  static constexpr QEvent::Type kWindowActiveEvent = QEvent::Type(1004);
  static constexpr QEvent::Type kLearnedEvent = QEvent::Type(1005);
  static constexpr QEvent::Type kTrackedEvent = QEvent::Type(1006);
  static constexpr QEvent::Type kKeyEvent = QEvent::Type(1007);

  // Summed late time of the chunks that fails the host.
  static constexpr std::int64_t kLateLimitNs = 1000000000;
  // An audio device that renders no block for this long gets one keep-alive wake per engine tick.
  static constexpr std::int64_t kKeepAliveNs = 1000000000;

  // applicationFolder holds the program; presetFolder the decks' session presets. Raises the
  // calling thread to time-critical priority when the system allows it.
  VstHost(const QString& applicationFolder, const QString& presetFolder, QObject* parent = nullptr);
  ~VstHost() override;

  // ---- configuration, before start ---------------------------------------------------------------
  void setPluginPath(const QString& path) { _pluginPath = path; }
  void setDeck(int deck) { _deck = deck; }
  void setCheckOnly(bool on) { _checkOnly = on; }
  void setShouldLoadEffect(bool on) { _shouldLoadEffect = on; }
  void setHasTaskBarEntry(bool on) { _hasTaskBarEntry = on; }
  // Milliseconds the process gets after stop before it is killed; -1: no limit.
  void setQuitTimeout(int ms) { _quitTimeout = ms; }

  State state() const { return _state; }
  QString errorString() const { return _errorString; }
  ExitReason exitReason() const { return _exitReason; }
  ExitKind exitKind() const { return _exitKind; }
  // Whether the last run's process ended by a signal (a crash, or a kill at the quit time-out).
  bool exitedBySignal() const { return _exitedBySignal; }
  // The exchange key of the current run (12 digits).
  const QString& exchangeKey() const { return _exchangeKey; }
  // The argument the current run was started with.
  const QString& argument() const { return _argument; }
  // Whether the program's audio cycle has begun (before it, blocks pass through unchanged).
  bool isAudioStarted() const;
  // The system's id of the running process; 0 when there is none.
  qint64 processId() const { return _process ? _process->processId() : 0; }

  // ---- life cycle --------------------------------------------------------------------------------
  void start();
  void stop();
  // Kills the process (at most 30 s for it to end) and stops without signals.
  void kill();
  // Handles the calling thread's events until the state is Stopped.
  void waitUntilStopped();

  // ---- audio (audio thread) ----------------------------------------------------------------------
  void process(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int frames);
  /// The last block's time in process from its start to the end of its last wait (ns), and how
  /// much of it the system added by waking a timed-out wait after its deadline. Any thread.
  std::int64_t lastBlockWaitNs() const { return _lastBlockWaitNs.load(std::memory_order_relaxed); }
  std::int64_t lastBlockWakeLateNs() const { return _lastBlockWakeLateNs.load(std::memory_order_relaxed); }
  void setTempo(double bpm) { _tempo = bpm; }
  void setTransport(double samplePosition, double ppqPosition, double barStartPosition, bool playing);

  // ---- audio switches (engine thread) ------------------------------------------------------------
  void setSampleRate(double rate) { _sampleRate.store(rate, std::memory_order_relaxed); }
  void setEnabled(bool on) { _enabled.store(on, std::memory_order_relaxed); }
  void setBypassed(bool on) { _bypassed.store(on, std::memory_order_relaxed); }
  void markTransportChanged() { _transportMark.store(true, std::memory_order_relaxed); }

  // ---- control (engine thread) -------------------------------------------------------------------
  // One state exchange; first turns an audio-thread failure into the failure event.
  void exchangeState();
  // While no chunk ran for kKeepAliveNs: one wake without a new sequence, so the program does not
  // end itself while the audio device renders nothing.
  void keepAlive();
  // 0 none, 1 learn a button, 2 learn a knob; only while Running.
  void setLearnMode(int mode);
  void setVisible(bool visible);
  void setWindowAllowed(bool allowed);
  void setButton(int index, bool on);
  void setKnob(int index, double value);
  // The first VstExchange::kTrackedCount indexes reach the program.
  void setTrackedParameters(const QList<int>& indexes);

  int parameterCount() const { return int(_parameters.size()); }
  QString parameterName(int index) const;
  double parameterValue(int index) const;
  bool isVisible() const { return _visible; }
  bool isWindowActive() const { return _windowActive; }
  int learnedIndex() const { return _learnedIndex; }
  const QString& learnedName() const { return _learnedName; }
  double learnedValue() const { return _learnedValue; }

  struct KeyRecord {
    bool pressed = false;
    int key = 0;
    int scanCode = 0;
    int extra = 0;
    bool autoRepeat = false;
    bool capsLock = false;
  };
  const KeyRecord& lastKey() const { return _lastKey; }

signals:
  void started();
  void finished();
  void error();
  void stateChanged();
  void visibilityChanged();
  void windowActiveStateChanged();
  void learned();
  void tracked(int paramIndex, double value);
  void keyTriggered();
  void capsLockTriggered();

protected:
  bool event(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

private slots:
  void _processStarted();
  void _processFinished(int exitCode, QProcess::ExitStatus status);
  void _processError(QProcess::ProcessError error);

private:
  void _setState(State state);
  void _resetRun();
  void _startupStep();
  // Kills the process and sets the failure text of a broken exchange.
  void _sharedMemoryFailure();
  void _evaluateExit(int exitCode, QProcess::ExitStatus status);
  void _shutDown(bool withSignals);
  void _releaseProcess();
  void _setError(const QString& text);
  void _stopTimers();

  // Audio thread; takes the exchange hold. False: the exchange failed.
  bool _exchangeChunk(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int frames,
                      const timespec& deadline);
  // The sample rate the engine gave, or 44100 before it gave one.
  double _rate() const;
  // Waits until the deadline for the program's answer; a wait that timed out adds how late the
  // system woke it to _blockWakeLateNs.
  bool _waitForAnswer(VstIpcManager* ipc, const timespec& deadline);
  // Adds a chunk's late time; false when the sum reached the limit.
  bool _addLateness(std::int64_t startNs);
  void _fillHostSlot(VstExchange::HostSlot* slot, const double* inLeft, const double* inRight, int frames);

  // Configuration and run state: engine thread only.
  const QString _applicationFolder;
  const QString _presetFolder;
  QString _pluginPath;
  int _deck = -1;
  QString _exchangeKey;
  QString _argument;
  bool _checkOnly = false;
  bool _shouldLoadEffect = false;
  bool _hasTaskBarEntry = false;
  int _quitTimeout = -1;
  State _state = Stopped;
  ExitReason _exitReason = NoExit;
  QString _errorString;
  ExitKind _exitKind = CleanExit;
  bool _exitedBySignal = false;
  QProcess* _process = nullptr;
  bool _killing = false;
  int _startupTimer = 0;
  int _quitTimer = 0;

  // Parameters, collected by the start-up handshake: engine thread only.
  std::vector<VstParameterInfo> _parameters;
  bool _collectionBegun = false;
  bool _collectionDone = false;

  // Requests: engine thread only (read by exchangeState on the same thread).
  bool _visible = false;
  bool _windowAllowed = false;
  bool _windowFlagsChanged = false;
  int _learnMode = 0;
  bool _learnOutstanding = false;
  bool _learnReported = false;
  std::map<int, bool> _buttons;
  std::map<int, double> _knobs;
  QList<int> _trackedList;
  bool _trackedPending = false;
  bool _quitRequested = false;

  // Reports kept for readers: engine thread only.
  bool _windowActive = false;
  int _learnedIndex = -1;
  QString _learnedName;
  double _learnedValue = 0.0;
  KeyRecord _lastKey;

  // The hold on the exchange: set (exchange, acquire) by the thread that takes it, cleared (release)
  // when it gives it back. The engine thread waits for it; the audio thread only tries until its
  // chunk's deadline.
  mutable std::atomic<bool> _exchangeBusy{false};
  // The exchange. Written by the engine thread under the hold (made before the process starts,
  // cleared at shut-down); read by both threads under it. A child of this object.
  VstIpcManager* _ipc = nullptr;
  // Under the hold: the audio cycle's own counters.
  std::int32_t _sequence = 0;
  std::int32_t _transportCounter = 0;
  bool _audioReady = false;
  bool _previousPlaying = false;
  std::int64_t _lateNs = 0;
  // Audio thread: what the system added to this block's timed waits past their deadline.
  std::int64_t _blockWakeLateNs = 0;
  // Written by the audio thread at each block's end, read by any thread.
  std::atomic<std::int64_t> _lastBlockWaitNs{0};
  std::atomic<std::int64_t> _lastBlockWakeLateNs{0};

  // Audio thread only (the rack hands them over inside its block).
  double _tempo = 120.0;
  double _samplePosition = 0.0;
  double _ppqPosition = 0.0;
  double _barStartPosition = 0.0;
  bool _playing = false;

  // Written by the engine thread, read by the audio thread (relaxed: each is one value on its own).
  std::atomic<double> _sampleRate{44100.0};
  std::atomic<bool> _enabled{false};
  std::atomic<bool> _bypassed{false};
  // Set by the engine thread once Running, cleared at shut-down; read by the audio thread.
  std::atomic<bool> _running{false};
  // Set by the engine thread when the process has ended; the audio thread then fails at once.
  std::atomic<bool> _processEnded{false};
  // Set by the engine thread; taken (exchange) by the audio thread on the next playing chunk.
  std::atomic<bool> _transportMark{false};
  // Set by either thread when the exchange failed (audio then passes through); read by both.
  std::atomic<bool> _failed{false};
  // Set by the audio thread when it failed; taken (exchange) by the engine tick, which posts the event.
  std::atomic<bool> _audioFailure{false};
  // CLOCK_MONOTONIC time of the last chunk's wake: written by the audio thread (and keepAlive),
  // read by keepAlive.
  std::atomic<std::int64_t> _lastWakeNs{0};
};

}  // namespace Velk
