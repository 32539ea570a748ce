#pragma once

#include "vsthost/ChangeRecord.h"
#include "vsthost/KeyRecord.h"
#include "vsthost/LearnWord.h"
#include "vsthost/ParamMailbox.h"
#include "vsthost/PresetFormat.h"
#include "vsthost/SpscRing.h"

#include <QBasicTimer>
#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct AEffect;

class QLibrary;

namespace Velk {

class PluginThread;
class PluginUi;
class VstIpcManager;
class WaitUi;
class WatchdogClock;

namespace VstExchange {
struct HostSlot;
struct PluginSlot;
}  // namespace VstExchange

// The one VST 2 effect a host process runs: its library and effect record, its parameter table with
// the value mailboxes, the host callback it calls, the exchange with the engine (a cycle run by the
// exchange thread) and the main thread's bookkeeping of what the engine asked for, and its presets.
//
// Threads. Main thread: construction, load, instantiate, start, presets, bookkeeping timers,
// destruction, and the requests of the program (keys, activation, close, learn cancel). Exchange
// thread: exchange() and everything the effect does inside its process call. The effect may call
// the host callback from either. The two meet only through atomics and preallocated hand-overs,
// each documented where it is declared; the exchange thread never allocates, locks (but the ring
// locks) or blocks (but on the plug-in semaphore) once it runs.
class Plugin : public QObject {
  Q_OBJECT

public:
  // Why instantiate failed.
  enum InstantiateResult { kInstantiated = 0, kRefusedInstrument = 1, kFailed = 2 };
  // exitCode() before any exit was asked for.
  static constexpr int kNoExit = -1000;

  // A plug-in for the library at `path`; `ipc` is null in check-only mode.
  Plugin(const QString& path, VstIpcManager* ipc, QObject* parent = nullptr);
  ~Plugin() override;

  // ---- Loading (main thread)
  bool load();
  bool instantiate();
  // Opens the effect, builds the parameter table, starts the bookkeeping timers and loads the
  // session preset (an empty path leaves the effect's own values).
  void start(const QString& sessionPresetPath);
  // Starts the exchange thread (at real-time priority when the system allows it).
  void startThread();
  // Stops the exchange thread and waits for it; the destructor does it too.
  void stopThread();
  InstantiateResult instantiateResult() const { return _instantiateResult; }
  QString errorString() const { return _errorText; }
  AEffect* effect() const { return _effect; }

  // ---- The effect (main thread unless said otherwise)
  std::intptr_t dispatch(int opcode, int index = 0, std::intptr_t value = 0, void* pointer = nullptr,
                         float option = 0.0f);
  int parameterCount() const { return _parameterCount; }
  QString parameterName(int index) const;
  // Any thread.
  double parameterValue(int index) const;
  void setParameter(int index, double value, bool publish);
  QString programName();
  void setProgramName(const QString& name);

  // A parameter was touched (automation, end of an edit, the generic editor): publishes its value
  // and answers an open learn request. Any thread; allocates nothing for a valid index.
  void triggerParam(int index);
  // Any thread: the learn mode the engine asked for and no pick or cancel ended yet (0 none, 1
  // button, 2 knob).
  int learnMode() const { return _learn.load().mode; }
  // Any thread: puts getParameter(index) in the parameter's mailbox.
  void publishValue(int index);
  void publishAllValues();
  // Exchange thread: takes the parameter's pending value. False for index -1 or no value.
  bool takeValue(int index, double& value);

  // ---- Presets and banks (main thread); false with errorString() on failure
  bool loadPreset(const QString& path);
  bool savePreset(const QString& path);
  bool loadBank(const QString& path);
  bool saveBank(const QString& path);

  // ---- Requests of the program (main thread)
  void queueKey(bool pressed, int keyCode, int scanCode, int extra, bool autoRepeat);
  void queueCapsLock(bool state);
  void setWindowActive(bool active);
  void requestClose();
  // The pending editor size asked for before a window existed, reset to -1 × -1.
  std::pair<int, int> takePendingEditorSize();
  // The window; set before the exchange thread starts or after it stopped, since that thread asks
  // it whether it is shown.
  void setUi(PluginUi* ui) { _ui = ui; }
  void setWaitUi(WaitUi* waitUi) { _waitUi = waitUi; }
  void setWatchdogClock(std::unique_ptr<WatchdogClock> clock);

  // ---- Exchange (exchange thread)
  // One cycle. True when it waited for the engine (the audio state); false in the handshake.
  bool exchange();

  // ---- Bookkeeping (main thread; run by the timers, callable directly)
  void runBookkeeping();
  void runWatchdog();

  // The first exit code asked for, or kNoExit. Any thread.
  int exitCode() const { return _exitCode.load(std::memory_order_acquire); }

  // The time information for the calling thread (a VstTimeInfo): cleared when no effect asks,
  // else filled as `mask` requests.
  const void* timeInfo(const AEffect* effect, std::intptr_t mask);
  // The host callback (published audioMaster signature), forwarding to the process's plug-in.
  static std::intptr_t hostCallback(AEffect* effect, int opcode, int index, std::intptr_t value, void* pointer,
                                    float option);

public slots:
  void cancelLearn();
  // Runs one exchange cycle.
  void process();

signals:
  // Emitted once, with the first exit code asked for, on the thread that asked; the program
  // connects it queued to its event loop.
  void exitRequested(int code);

protected:
  void timerEvent(QTimerEvent* event) override;

private:
  struct ParamEntry {
    QString name;
    QByteArray utf8Name;  // built once at start; the exchange thread copies from it
    ParamMailbox mailbox;
  };

  std::intptr_t _callback(AEffect* effect, int opcode, int index, std::intptr_t value, void* pointer, float option);
  void _unload();
  // Ends a failed instantiate: records why, opens and closes the effect when given, unloads.
  bool _refuse(AEffect* effect, InstantiateResult result, const char* text);
  void _requestExit(int code);
  void _failCycle();
  bool _readHostSlot(const VstExchange::HostSlot& host, VstExchange::PluginSlot& out);
  bool _processAudio(const VstExchange::HostSlot& host, VstExchange::PluginSlot& out);
  void _answerLearn(const VstExchange::HostSlot& host, VstExchange::PluginSlot& out, bool& ok);
  void _reportTracked(const VstExchange::HostSlot& host, VstExchange::PluginSlot& out);
  void _makeChannelBuffers();
  void _fillInputs(const VstExchange::HostSlot& host, int frames);
  void _returnOutputs(VstExchange::PluginSlot& out, int frames) const;
  void _applyChanges();
  PresetFormat::EffectIdentity _identity() const;
  void _applyProgram(const PresetFormat::ProgramRecord& program);
  QByteArray _currentProgramRecord();
  bool _effectChunk(int index, QByteArray& chunk);
  std::vector<float> _currentValues() const;
  bool _writeFile(const QString& path, const QByteArray& bytes);

  // ---- Fixed after start (main thread writes before the exchange thread starts)
  const QString _path;
  VstIpcManager* const _ipc;
  std::unique_ptr<QLibrary> _library;
  void* _entryPoint = nullptr;
  AEffect* _effect = nullptr;
  InstantiateResult _instantiateResult = kFailed;
  bool _started = false;  // opened by start: its session preset is written at the end
  QString _sessionPresetPath;
  QString _errorText;  // main thread
  std::unique_ptr<ParamEntry[]> _parameters;
  int _parameterCount = 0;
  std::unique_ptr<PluginThread> _thread;  // main thread; stopped and joined by the destructor
  PluginUi* _ui = nullptr;                // main thread; the exchange thread calls isWindowShown
  WaitUi* _waitUi = nullptr;              // main thread

  // ---- Transport, written by the exchange thread per block, read by the host callback on any
  // thread (relaxed: each is a value of its own).
  std::atomic<double> _sampleRate{0.0};
  std::atomic<double> _samplePosition{0.0};
  std::atomic<double> _tempo{0.0};
  std::atomic<double> _ppqPosition{0.0};
  std::atomic<double> _barStartPosition{0.0};
  std::atomic<bool> _playing{false};
  std::atomic<bool> _transportChanged{false};

  // ---- Exchange thread only
  bool _startFlagSeen = false;
  bool _hostSlotSeen = false;
  bool _audioReadyPublished = false;
  bool _quitSeen = false;
  std::int32_t _lastExchangeCount = 0;
  std::array<std::int32_t, 4> _trackedIndexes{{-1, -1, -1, -1}};
  int _trackedCount = 0;
  // The effect's own buffers, one per channel it declares (made by start, kMaxFrames each): the
  // engine's stereo goes into the first inputs, the first outputs go back to the engine.
  std::vector<float> _channelMemory;
  std::vector<float*> _inputs;
  std::vector<float*> _outputs;

  // ---- Shared between the exchange thread and the main thread
  LearnWord _learn;                               // CAS by both
  std::atomic<bool> _learnPromptPending{false};   // set by either, cleared by main
  std::atomic<bool> _engineAlive{false};          // set by exchange, cleared by main
  std::atomic<bool> _wantedVisible{false};        // written by exchange, read by main
  std::atomic<bool> _visibilityPending{false};    // set by exchange, cleared by main
  ChangeRecord _pendingChanges;                   // handed over by its own flag
  SpscRing<KeyRecord, 64> _keyQueue;              // main produces, exchange consumes
  std::atomic<bool> _activeChanged{false};        // set by main, taken by exchange
  std::atomic<bool> _activeValue{false};          // main writes before setting _activeChanged
  std::atomic<bool> _closeRequested{false};       // set by main, taken by exchange
  std::atomic<std::uint64_t> _pendingEditorSize;  // any thread: packed width and height, or none
  std::atomic<bool> _editorSizePosted{false};     // set by the callback, cleared by main
  std::atomic<int> _exitCode{kNoExit};            // first CAS wins

  // ---- Main thread only
  QBasicTimer _bookkeepingTimer;  // 10 ms
  QBasicTimer _watchdogTimer;     // 100 ms
  std::unique_ptr<WatchdogClock> _watchdogClock;
};

}  // namespace Velk
