/*
 * Runs one plug-in in a child process and trades audio and state with it through shared slots,
 * with one semaphore for each direction. start launches the program, a 1 ms timer then collects
 * the parameter names, and only after that do blocks reach the plug-in. On the audio thread
 * process sends chunks and waits briefly for each answer, falling back to the dry input; on the
 * engine thread exchangeState moves queued changes out and posts reports as events. _exchangeBusy
 * keeps the two threads from using the slots at the same time, and a run is wound up in _shutDown.
 */
#include "engine/effects/vst/VstHost.h"

#include "common/vstexchange/VstHostArgument.h"
#include "common/vstexchange/VstIpcManager.h"
#include "platform/ipc/NamedSemaphore.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <random>
#include <thread>

namespace Velk {

using namespace VstExchange;

namespace {

constexpr int kChunkFrames = kMaxFrames;
constexpr int kStopWaitMs = 1000;
constexpr int kKillWaitMs = 30000;

std::int64_t nowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

timespec toTimespec(std::int64_t ns) {
  timespec time;
  time.tv_sec = time_t(ns / 1000000000);
  time.tv_nsec = long(ns % 1000000000);
  return time;
}

std::int64_t toNs(const timespec& time) {
  return std::int64_t(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// Whole milliseconds left until the deadline, at least 1: a ring lock is held for a few words, so
// a short wait for it is enough and an expired deadline still gets one honest try.
int lockMs(const timespec& deadline) {
  // Rounded up: 2.3 ms left gives 3, and a deadline already passed gives 0 or less, which the
  // clamp lifts to 1.
  const std::int64_t left = toNs(deadline) - nowNs();
  return int(std::clamp<std::int64_t>((left + 999999) / 1000000, 1, 1000));
}

// Twelve decimal digits nobody can foresee: the names of the exchange are made from them.
QString drawExchangeKey() {
  std::random_device device;
  std::uniform_int_distribution<int> digit(0, 9);
  QString key;
  for (int i = 0; i < 12; ++i)
    key += QChar('0' + digit(device));
  return key;
}

// A name or text field of the program: up to the first 0 byte or the field's end. The field may cut
// a UTF-8 character short; its broken tail is dropped rather than shown as a replacement sign.
QString decodeField(const char* bytes, int size) {
  // Steps back over trailing continuation bytes to the lead byte and checks whether its sequence
  // is complete. For 'a', E2, 82 the length is 3 and the lead byte is at offset 1; E2 needs 3
  // bytes but only 2 are there, so the length becomes 1 and 'a' remains.
  int length = int(qstrnlen(bytes, uint(size)));
  int lead = length;
  while (lead > 0 && length - lead < 4 && (static_cast<unsigned char>(bytes[lead - 1]) & 0xC0) == 0x80)
    --lead;
  if (lead > 0) {
    const auto first = static_cast<unsigned char>(bytes[lead - 1]);
    const int needed = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    if (length - (lead - 1) < needed)
      length = lead - 1;
  }
  return QString::fromUtf8(bytes, length);
}

// A sample of the plug-in's output as the deck takes it: within -1..1, and 0 for not a number (a
// clamp would pass it on).
double pluginSample(float sample) {
  // The offset turns zeros and float denormals into normal doubles and is lost to rounding at
  // audible levels. Infinities end at 1 or -1.
  return std::isnan(sample) ? 0.0 : std::clamp(double(sample) + 1e-30, -1.0, 1.0);
}

void copyBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int frames) {
  if (outLeft != inLeft)
    std::memmove(outLeft, inLeft, sizeof(double) * std::size_t(frames));
  if (outRight != inRight)
    std::memmove(outRight, inRight, sizeof(double) * std::size_t(frames));
}

// The engine thread's hold on the exchange: it waits while a chunk of the audio thread has it, which
// is at most the half block a chunk may take.
class ExchangeHold {
public:
  // Not reentrant: a thread that already holds the exchange would spin here forever. Code that
  // takes it must therefore let it go before it calls _shutDown, exchangeState or _evaluateExit,
  // which take it themselves.
  explicit ExchangeHold(std::atomic<bool>& busy) : _busy(busy) {
    while (_busy.exchange(true, std::memory_order_acquire))
      std::this_thread::yield();
  }
  ~ExchangeHold() { _busy.store(false, std::memory_order_release); }
  ExchangeHold(const ExchangeHold&) = delete;
  ExchangeHold& operator=(const ExchangeHold&) = delete;

private:
  std::atomic<bool>& _busy;
};

// The audio thread takes the exchange only by trying, until the deadline: no lock, no sleep.
bool tryHoldUntil(std::atomic<bool>& busy, const timespec& deadline) {
  const std::int64_t deadlineNs = toNs(deadline);
  // The plain load spares the other thread's cache line while the flag is set. The clock is read
  // only on every 64th try, so a free exchange is taken even when the deadline has already passed.
  for (unsigned spin = 0;; ++spin) {
    if (!busy.load(std::memory_order_relaxed) && !busy.exchange(true, std::memory_order_acquire))
      return true;
    if (spin % 64 == 63 && nowNs() >= deadlineNs)
      return false;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

// Gives back what tryHoldUntil took, when the chunk ends.
class AudioHold {
public:
  // Made only after tryHoldUntil returned true; otherwise the destructor would release the engine
  // thread's hold.
  explicit AudioHold(std::atomic<bool>& busy) : _busy(busy) {}
  ~AudioHold() { _busy.store(false, std::memory_order_release); }
  AudioHold(const AudioHold&) = delete;
  AudioHold& operator=(const AudioHold&) = delete;

private:
  std::atomic<bool>& _busy;
};

// These events carry copies of what the slots held, because they are handled after the slots were
// released and perhaps overwritten.
struct WindowActiveEvent : QEvent {
  explicit WindowActiveEvent(bool active) : QEvent(VstHost::kWindowActiveEvent), active(active) {}
  bool active;
};

struct LearnedEvent : QEvent {
  LearnedEvent(int index, const QString& name, double value)
      : QEvent(VstHost::kLearnedEvent), index(index), name(name), value(value) {}
  int index;
  QString name;
  double value;
};

struct TrackedEvent : QEvent {
  TrackedEvent(int index, double value) : QEvent(VstHost::kTrackedEvent), index(index), value(value) {}
  int index;
  double value;
};

struct KeyEvent : QEvent {
  explicit KeyEvent(const VstHost::KeyRecord& record) : QEvent(VstHost::kKeyEvent), record(record) {}
  VstHost::KeyRecord record;
};

}  // namespace

// ---- construction ----------------------------------------------------------------------------------

VstHost::VstHost(const QString& applicationFolder, const QString& presetFolder, QObject* parent)
    : QObject(parent), _applicationFolder(applicationFolder), _presetFolder(presetFolder) {
  // Without the right to raise it the system refuses, and the thread runs on as it was.
  QThread::currentThread()->setPriority(QThread::TimeCriticalPriority);
}

// Ends a run without signals. Taking the hold waits out a chunk in progress, and _running goes
// false before it is released, so later blocks pass dry.
VstHost::~VstHost() {
  if (_ipc) {
    const ExchangeHold hold(_exchangeBusy);
    _ipc->hostSemaphore()->wake();
    if (HostSlot* slot = _ipc->hostSlotForWriting()) {
      slot->quit = 1;
      _ipc->releaseHostSlot();
    }
    _running.store(false);
  }
  _releaseProcess();
}

// ---- life cycle ------------------------------------------------------------------------------------

void VstHost::_setState(State state) {
  if (state == _state)
    return;
  _state = state;
  emit stateChanged();
}

// Clears what belongs to one run. Knobs, buttons, window flags and the enabled switch set before
// start are dropped, so the owner sets them after it.
void VstHost::_resetRun() {
  _failed.store(false);
  _audioFailure.store(false);
  _processEnded.store(false);
  _quitRequested = false;
  _parameters.clear();
  _collectionBegun = false;
  _collectionDone = false;
  _visible = false;
  _windowAllowed = false;
  _windowFlagsChanged = false;
  _learnMode = 0;
  _learnOutstanding = false;
  _learnReported = false;
  _buttons.clear();
  _knobs.clear();
  // The tracked list itself survives, and this flag has the first exchange send it to the new
  // program.
  _trackedPending = true;
  _samplePosition = _ppqPosition = _barStartPosition = 0.0;
  _playing = false;
  _enabled.store(false);
  _bypassed.store(false);
  _transportMark.store(false);
  const ExchangeHold hold(_exchangeBusy);
  _audioReady = false;
  _previousPlaying = false;
  _lateNs = 0;
  _sequence = 0;
  _transportCounter = 0;
}

void VstHost::start() {
  if (_state != Stopped)
    return;
  _process = new QProcess;
  _process->setProcessChannelMode(QProcess::ForwardedChannels);
  connect(_process, &QProcess::started, this, &VstHost::_processStarted);
  connect(_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, &VstHost::_processFinished);
  connect(_process, &QProcess::errorOccurred, this, &VstHost::_processError);

  _exitReason = NoExit;
  _errorString.clear();
  _exitKind = CleanExit;
  _exitedBySignal = false;
  _setState(Launching);
  _resetRun();
  // A new key for each run, so a program of an earlier run that is still ending does not share the
  // new exchange.
  _exchangeKey = drawExchangeKey();

  // A check-only run has no exchange: _ipc stays null, the name timer is not started, and the
  // outcome comes from how the process ends.
  if (!_checkOnly) {
    VstIpcManager* ipc = VstIpcManager::create(_exchangeKey, this);
    bool ready = ipc != nullptr;
    if (ready) {
      // Nothing chosen and nothing tracked until the engine says so.
      HostSlot* host = ipc->hostSlotForWriting();
      if (host) {
        for (std::int32_t& index : host->tracked)
          index = -1;
        for (ButtonChange& change : host->buttons)
          change.index = -1;
        for (KnobChange& change : host->knobs)
          change.index = -1;
        ipc->releaseHostSlot();
      }
      PluginSlot* plugin = ipc->pluginSlotForWriting();
      if (plugin) {
        for (TrackedRecord& record : plugin->tracked)
          record.index = -1;
        ipc->releasePluginSlot();
      }
      ready = host && plugin;
    }
    if (!ready) {
      delete ipc;
      _setError(tr("Failed to create shared memory"));
      _shutDown(true);
      return;
    }
    // Handed over once both slots are prepared, so the audio thread cannot meet a half-filled
    // exchange.
    const ExchangeHold hold(_exchangeBusy);
    _ipc = ipc;
  }

  HostArguments arguments;
  arguments.organizationName = QCoreApplication::organizationName();
  arguments.applicationName = QCoreApplication::applicationName();
  arguments.pluginPath = _pluginPath;
  arguments.uuid = _exchangeKey;
  arguments.deck = _deck;
  arguments.presetFolder = _presetFolder;
  arguments.checkOnly = _checkOnly;
  arguments.shouldLoadEffect = _shouldLoadEffect;
  arguments.hasTaskBarEntry = _hasTaskBarEntry;
  _argument = hostArgument(arguments);

  // A launch error is reported from inside start and ends in _releaseProcess, which clears
  // _process and has the object deleted later; the guarded pointer and the comparison detect that.
  QPointer<QProcess> process(_process);
  process->start(QDir(_applicationFolder).filePath(QStringLiteral("VelkVstHost")), {_argument}, QIODevice::ReadWrite);
  // A failure to start was handled (and the process released) inside start.
  if (process && process == _process)
    process->waitForStarted(-1);
}

void VstHost::_processStarted() {
  // sender() tells this run's process from one let go earlier, and _killing mutes the signals that
  // kill's own wait brings about.
  if (_killing || sender() != _process)
    return;
  _setState(Connecting);
  if (!_checkOnly && !_startupTimer)
    _startupTimer = startTimer(1);
}

void VstHost::timerEvent(QTimerEvent* event) {
  if (event->timerId() == _startupTimer) {
    _startupStep();
  } else if (event->timerId() == _quitTimer) {
    // The program outlasted the quit time-out. The process is released first because _evaluateExit
    // reads a null _process as a crash; the timers stop because a Qt timer repeats.
    _stopTimers();
    _releaseProcess();
    _evaluateExit(0, QProcess::CrashExit);
    _shutDown(true);
  } else {
    QObject::timerEvent(event);
  }
}

// Advances the name collection by at most one answer per tick. With two parameters and both
// counters at 0, index 0 is asked under counter 1; an answer counter of 2 stores it and asks for
// index 1 under counter 3; an answer counter of 4 stores that and completes the list. Then the
// start byte is written, once.
void VstHost::_startupStep() {
  enum class Step { Wait, Failed, Done };
  Step step = Step::Wait;
  {
    const ExchangeHold hold(_exchangeBusy);
    if (!_ipc)
      return;
    const PluginSlot* plugin = _ipc->pluginSlotForReading();
    if (!plugin) {
      step = Step::Failed;
    } else if (plugin->ready) {
      bool ok = true;
      bool justDone = false;
      if (!_collectionBegun) {
        _collectionBegun = true;
        const std::int32_t count = plugin->parameterCount;
        // The count comes from shared memory, so it is checked before it sizes a vector. A plug-in
        // with 0 parameters is done at once and skips the queries.
        if (count < 0 || count > kMaxParameters) {
          ok = false;
        } else {
          _parameters.assign(std::size_t(count), VstParameterInfo{});
          justDone = _collectionDone = count == 0;
        }
      }
      if (ok && !_collectionDone) {
        HostSlot* host = _ipc->hostSlotForWriting();
        if (!host) {
          ok = false;
        } else {
          if (host->nameQueryCounter == plugin->nameAnswerCounter) {
            host->queriedIndex = 0;
            host->nameQueryCounter = plugin->nameAnswerCounter + 1;
          } else if (plugin->nameAnswerCounter > host->nameQueryCounter) {
            const std::int32_t index = host->queriedIndex;
            if (index < 0 || index >= int(_parameters.size())) {
              ok = false;
            } else {
              _parameters[std::size_t(index)] = {index, decodeField(plugin->parameterName, kNameBytes),
                                                 plugin->parameterValue};
              if (index + 1 == int(_parameters.size())) {
                justDone = _collectionDone = true;
              } else {
                host->queriedIndex = index + 1;
                host->nameQueryCounter = plugin->nameAnswerCounter + 1;
              }
            }
          }
          _ipc->releaseHostSlot();
        }
      }
      if (ok && justDone) {
        HostSlot* host = _ipc->hostSlotForWriting();
        if (host) {
          host->start = 1;
          _ipc->releaseHostSlot();
        }
        ok = host != nullptr;
      }
      step = !ok ? Step::Failed : _collectionDone ? Step::Done : Step::Wait;
    }
    if (plugin)
      _ipc->releasePluginSlot();
  }
  // Acted on after the hold has ended, because _shutDown takes it again.
  if (step == Step::Failed) {
    _sharedMemoryFailure();
    _shutDown(true);
  } else if (step == Step::Done) {
    killTimer(_startupTimer);
    _startupTimer = 0;
    // Counts as a wake, so keepAlive waits its full interval after the start. The audio thread is
    // let in before started is emitted, whose receivers already see Running.
    _lastWakeNs.store(nowNs());
    _running.store(true);
    _setState(Running);
    emit started();
  }
}

// Asks the program to quit. exchangeState works only in the state Running, so it runs before the
// change to Quitting; with _quitRequested set it writes the quit byte and no other change. The run
// then ends when the process finishes or the quit timer fires; a time-out of -1 sets no timer.
void VstHost::stop() {
  if (_state != Launching && _state != Connecting && _state != Running)
    return;
  if (_startupTimer) {
    killTimer(_startupTimer);
    _startupTimer = 0;
  }
  if (_quitTimeout != -1 && !_quitTimer)
    _quitTimer = startTimer(_quitTimeout);
  _quitRequested = true;
  if (_ipc && !_failed.load()) {
    exchangeState();
    // A program blocked in its audio wait runs one more cycle and sees the quit byte.
    _ipc->pluginSemaphore()->wake();
    _ipc->hostSemaphore()->lock(kStopWaitMs);
  }
  _setState(Quitting);
  // A failed exchange already let the process go: nothing is left to wait for.
  if (!_process)
    _shutDown(true);
}

void VstHost::kill() {
  if (_state == Stopped)
    return;
  if (_process) {
    // waitForFinished emits finished from within. Without the flag, _processFinished would shut
    // the run down with signals in the middle of this.
    _killing = true;
    _process->kill();
    _process->waitForFinished(kKillWaitMs);
    _killing = false;
  }
  _errorString.clear();
  _shutDown(false);
}

// Handles other events of the thread while it waits, so the host must not be destroyed by one of
// them.
void VstHost::waitUntilStopped() {
  QEventLoop loop;
  while (_state != Stopped)
    loop.processEvents(QEventLoop::WaitForMoreEvents);
}

void VstHost::_processFinished(int exitCode, QProcess::ExitStatus status) {
  if (_killing || sender() != _process)
    return;
  // Set first, so that the audio thread gives up at its next chunk instead of waiting for an
  // answer. The exit is judged before _shutDown, which drops the exchange it reads.
  _processEnded.store(true);
  _evaluateExit(exitCode, status);
  _shutDown(true);
}

void VstHost::_processError(QProcess::ProcessError error) {
  // Other errors are left alone: after a crash QProcess also emits finished, which ends the run.
  if (_killing || sender() != _process || error != QProcess::FailedToStart)
    return;
  _exitReason = StartFailed;
  _setError(tr("VST PlugIn Failed to Start"));
  _shutDown(true);
}

void VstHost::_setError(const QString& text) {
  // The first failure of a run is the one that explains it.
  if (_errorString.isEmpty())
    _errorString = text;
}

// Does not end the run by itself. Releasing the process also cuts its finished signal, so the
// state stays as it is until _shutDown is called, as _startupStep does, or stop, as the effect's
// idle does.
void VstHost::_sharedMemoryFailure() {
  _failed.store(true);
  _releaseProcess();
  _setError(tr("Shared memory corrupted"));
}

// The first match decides: an earlier error text stands, then a lost or crashed process, then a
// non-zero exit code, and only for exit code 0 the state the program left in its slot.
void VstHost::_evaluateExit(int exitCode, QProcess::ExitStatus status) {
  if (!_errorString.isEmpty())
    return;
  _exitKind = AbnormalExit;
  if (!_process || status == QProcess::CrashExit) {
    _exitedBySignal = true;
    _errorString = tr("VST PlugIn Crashed");
    _exitReason = Failure;
    return;
  }
  if (exitCode != 0) {
    _exitKind = exitCode == 2 ? InstrumentRefused : AbnormalExit;
    // With forwarded channels the process object holds no error output.
    _errorString =
        tr("VST plugin exited with error:\n%1").arg(QString::fromLocal8Bit(_process->readAllStandardError()));
    _exitReason = Failure;
    return;
  }
  _exitKind = CleanExit;
  const ExchangeHold hold(_exchangeBusy);
  if (!_ipc) {
    _exitReason = Quit;
    return;
  }
  const PluginSlot* plugin = _ipc->pluginSlotForReading();
  if (!plugin) {
    _errorString = tr("PlugIn shared memory corrupted");
    _exitReason = Failure;
    return;
  }
  switch (plugin->state) {
    case kStateError:
      _errorString = tr("ERROR:%1").arg(decodeField(plugin->errorText, kErrorBytes));
      _exitReason = Failure;
      break;
    case kStateQuit:
      _exitReason = Quit;
      break;
    case 3:
      _exitReason = Ended;
      break;
    default:
      _errorString = tr("Unknown ERROR");
      _exitReason = Failure;
      break;
  }
  _ipc->releasePluginSlot();
}

void VstHost::_stopTimers() {
  if (_startupTimer)
    killTimer(_startupTimer);
  if (_quitTimer)
    killTimer(_quitTimer);
  _startupTimer = _quitTimer = 0;
}

// Emits first, while error text and exit reason are in place and the state is not yet Stopped; a
// receiver that calls start directly from finished is therefore refused. A receiver may also
// delete the host, hence the guarded pointer.
void VstHost::_shutDown(bool withSignals) {
  if (withSignals) {
    QPointer<VstHost> self(this);
    if (!_errorString.isEmpty())
      emit error();
    if (!self)
      return;
    emit finished();
    if (!self)
      return;
  }
  // Reports still queued from this run would otherwise be applied to the next one.
  for (QEvent::Type type : {kFailureEvent, kCloseRequestEvent, kWindowActiveEvent, kLearnedEvent, kTrackedEvent})
    QCoreApplication::removePostedEvents(this, type);
  _stopTimers();
  VstIpcManager* ipc = nullptr;
  {
    // Swapped out under the hold: a chunk in progress finishes first, and the next one finds
    // _running false or a null _ipc.
    const ExchangeHold hold(_exchangeBusy);
    std::swap(ipc, _ipc);
    _running.store(false);
  }
  if (ipc) {
    ipc->hostSemaphore()->wake();
    ipc->deleteLater();
  }
  _releaseProcess();
  _setState(Stopped);
}

void VstHost::_releaseProcess() {
  QProcess* process = _process;
  if (!process)
    return;
  // Cleared and disconnected before the kill, so no signal of this process reaches the host again.
  // A running one deletes itself when it has ended, which spares the engine thread the wait in
  // QProcess's destructor.
  _process = nullptr;
  process->disconnect(this);
  if (process->state() == QProcess::NotRunning) {
    // Possibly inside its own error signal: deleted once that is delivered.
    process->deleteLater();
    return;
  }
  connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process, &QObject::deleteLater);
  process->kill();
}

// ---- audio (audio thread) --------------------------------------------------------------------------

void VstHost::setTransport(double samplePosition, double ppqPosition, double barStartPosition, bool playing) {
  _samplePosition = samplePosition;
  _ppqPosition = ppqPosition;
  _barStartPosition = barStartPosition;
  _playing = playing;
}

// Splits the block into chunks under one common deadline. 441 frames at 44.1 kHz last 10 ms, so
// their waits share 5 ms. A chunk that is only late is dry and counts as handled; one that fails
// sends the rest of the block dry and ends the exchange for the run.
void VstHost::process(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int frames) {
  if (frames <= 0)
    return;
  if (_failed.load(std::memory_order_relaxed) || !_running.load(std::memory_order_acquire)) {
    copyBlock(inLeft, inRight, outLeft, outRight, frames);
    return;
  }
  // The chunks of one block wait at most half its duration in all.
  const std::int64_t startNs = nowNs();
  const timespec deadline = toTimespec(startNs + std::int64_t(double(frames) / _rate() * 0.5e9));
  _blockWakeLateNs = 0;
  for (int done = 0; done < frames; done += kChunkFrames) {
    const int count = std::min(kChunkFrames, frames - done);
    if (!_exchangeChunk(inLeft + done, inRight + done, outLeft + done, outRight + done, count, deadline)) {
      _failed.store(true);
      // Posting an event may allocate, so the audio thread leaves a flag and exchangeState posts
      // for it.
      _audioFailure.store(true);
      copyBlock(inLeft + done, inRight + done, outLeft + done, outRight + done, frames - done);
      break;
    }
  }
  _lastBlockWaitNs.store(nowNs() - startNs, std::memory_order_relaxed);
  _lastBlockWakeLateNs.store(_blockWakeLateNs, std::memory_order_relaxed);
}

bool VstHost::_waitForAnswer(VstIpcManager* ipc, const timespec& deadline) {
  if (ipc->hostSemaphore()->lockUntil(deadline))
    return true;
  _blockWakeLateNs += std::max<std::int64_t>(0, nowNs() - toNs(deadline));
  return false;
}

double VstHost::_rate() const {
  // Before the engine gave a rate, the program gets a usable one rather than 0.
  const double rate = _sampleRate.load(std::memory_order_relaxed);
  return rate > 0.0 ? rate : 44100.0;
}

// The sum grows over late chunks and a timely answer sets it back to 0, so only a lasting delay
// reaches the limit and makes the chunk a failure.
bool VstHost::_addLateness(std::int64_t startNs) {
  _lateNs += nowNs() - startNs;
  return _lateNs < kLateLimitNs;
}

void VstHost::_fillHostSlot(HostSlot* slot, const double* inLeft, const double* inRight, int frames) {
  slot->sampleRate = _rate();
  slot->samplePosition = _samplePosition;
  slot->tempo = _tempo;
  slot->ppqPosition = _ppqPosition;
  slot->barStartPosition = _barStartPosition;
  slot->playing = _playing ? 1 : 0;
  // The counter moves when the transport changes: starting adds 1, stopping adds 1, a mark during
  // playback adds 1, and steady play or steady rest adds nothing.
  if (_playing) {
    if (!_previousPlaying || _transportMark.exchange(false, std::memory_order_relaxed))
      ++slot->transportCounter;
  } else if (_previousPlaying) {
    ++slot->transportCounter;
  }
  _previousPlaying = _playing;
  float* left = hostInput(slot, 0);
  float* right = hostInput(slot, 1);
  for (int i = 0; i < frames; ++i) {
    left[i] = float(inLeft[i] + 1e-30);
    right[i] = float(inRight[i] + 1e-30);
  }
  slot->frameCount = frames;
}

bool VstHost::_exchangeChunk(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int frames,
                             const timespec& deadline) {
  // The engine thread may keep the exchange for as long as a ring lock of a hung program takes:
  // the chunk does not wait past its deadline for it, and passes dry. (The engine thread's own
  // exchange then judges the program.)
  if (!tryHoldUntil(_exchangeBusy, deadline)) {
    copyBlock(inLeft, inRight, outLeft, outRight, frames);
    return true;
  }
  const AudioHold hold(_exchangeBusy);
  VstIpcManager* ipc = _ipc;
  if (!ipc || _processEnded.load(std::memory_order_relaxed))
    return false;
  const std::int64_t start = nowNs();
  // No answer by the deadline, or a ring lock the program kept past it (it may be descheduled
  // inside its few word updates): the chunk is late and dry, and its waiting counts as lateness.
  // Only a ring that gives no slot for any other reason is broken.
  const auto late = [&] {
    copyBlock(inLeft, inRight, outLeft, outRight, frames);
    return _addLateness(start);
  };
  // Latched: until the program reports its audio started, chunks pass dry without counting as
  // late, and afterwards this extra read is skipped.
  if (!_audioReady) {
    const PluginSlot* plugin = ipc->pluginSlotForReading(lockMs(deadline));
    if (!plugin)
      return ipc->pluginRingTimedOut() && late();
    _audioReady = plugin->audioStarted != 0;
    ipc->releasePluginSlot(lockMs(deadline));
    if (!_audioReady) {
      copyBlock(inLeft, inRight, outLeft, outRight, frames);
      return true;
    }
  }
  const bool wet = _enabled.load(std::memory_order_relaxed) && !_bypassed.load(std::memory_order_relaxed);
  if (wet) {
    HostSlot* host = ipc->hostSlotForWriting(lockMs(deadline));
    if (!host)
      return ipc->hostRingTimedOut() && late();
    _fillHostSlot(host, inLeft, inRight, frames);
    _sequence += 2;
    host->sequence = _sequence;
    ipc->releaseHostSlot(lockMs(deadline));
  }
  ipc->pluginSemaphore()->wake();
  _lastWakeNs.store(nowNs(), std::memory_order_relaxed);
  if (!wet) {
    // Nothing new to process: the program only answers, and the audio passes.
    copyBlock(inLeft, inRight, outLeft, outRight, frames);
    if (!_waitForAnswer(ipc, deadline))
      return _addLateness(start);
    _lateNs = 0;
    return true;
  }
  // Each pass takes one answer. With _sequence at 8, an answer for 6 is 2 behind, so it is dropped
  // and the wait repeats against the same deadline; an answer for 8 is copied out; one that is
  // ahead matches nothing and the chunk passes dry.
  for (;;) {
    if (!_waitForAnswer(ipc, deadline))
      return late();
    const PluginSlot* plugin = ipc->pluginSlotForReading(lockMs(deadline));
    if (!plugin)
      return ipc->pluginRingTimedOut() && late();
    const std::int32_t processed = plugin->processedSequence;
    // A program that is not in its running state is no failure of the exchange; its end is
    // reported by the process's finished signal.
    if (plugin->state != kStateRunning) {
      ipc->releasePluginSlot(lockMs(deadline));
      copyBlock(inLeft, inRight, outLeft, outRight, frames);
      return true;
    }
    if (processed == _sequence) {
      const float* left = pluginOutput(plugin, 0);
      const float* right = pluginOutput(plugin, 1);
      for (int i = 0; i < frames; ++i) {
        outLeft[i] = pluginSample(left[i]);
        outRight[i] = pluginSample(right[i]);
      }
      ipc->releasePluginSlot(lockMs(deadline));
      _lateNs = 0;
      return true;
    }
    ipc->releasePluginSlot(lockMs(deadline));
    // The answer to an earlier, late chunk: consumed, and the wait goes on for this one's.
    if (std::int32_t(std::uint32_t(_sequence) - std::uint32_t(processed)) > 0)
      continue;
    copyBlock(inLeft, inRight, outLeft, outRight, frames);
    return true;
  }
}

// ---- control (engine thread) -----------------------------------------------------------------------

void VstHost::exchangeState() {
  if (_state != Running)
    return;
  // Checked before _failed, since the audio thread sets both and the event would otherwise not be
  // posted.
  if (_audioFailure.exchange(false))
    QCoreApplication::postEvent(this, new QEvent(kFailureEvent));
  if (_failed.load())
    return;
  bool failed = false;
  {
    const ExchangeHold hold(_exchangeBusy);
    if (!_ipc)
      return;
    HostSlot* host = _ipc->hostSlotForWriting();
    const PluginSlot* plugin = host ? _ipc->pluginSlotForReading() : nullptr;
    if (!plugin) {
      if (host)
        _ipc->releaseHostSlot();
      failed = true;
    } else {
      const int count = int(_parameters.size());
      if (_quitRequested) {
        host->quit = 1;
      } else {
        host->exchangeCounter += 1;
        // The pattern of the reports: a counter that differs from its acknowledgement is news.
        // With counter 5 and acknowledgement 4 one event is posted and 5 is stored, so the next
        // tick stays quiet. Several changes between two ticks arrive as one event.
        if (plugin->windowActiveCounter != host->windowActiveAck) {
          host->windowActiveAck = plugin->windowActiveCounter;
          QCoreApplication::postEvent(this, new WindowActiveEvent(plugin->windowActive != 0));
        }
        // A change from the engine goes first; a close request then stays unacknowledged and is
        // picked up by a later exchange.
        if (_windowFlagsChanged) {
          host->visibilityRequest = _visible ? 1 : 0;
          host->windowAllowed = _windowAllowed ? 1 : 0;
          _windowFlagsChanged = false;
        } else if (plugin->closeRequestCounter != host->closeRequestAck) {
          host->closeRequestAck = plugin->closeRequestCounter;
          QCoreApplication::postEvent(this, new QEvent(kCloseRequestEvent));
        }
        if (host->learnMode != _learnMode) {
          host->learnMode = _learnMode;
          // Raised once per mode set by setLearnMode, which clears the flag. The return to mode 0
          // after a learned parameter leaves the flag set and so makes no new request.
          if (!_learnOutstanding) {
            host->learnRequestCounter += 1;
            _learnOutstanding = true;
          }
        }
        // _learnReported limits this to one event per request, since the acknowledgement may stay
        // equal on the following ticks.
        if (plugin->learnAck == host->learnRequestCounter && _learnOutstanding && _learnMode != 0 && !_learnReported) {
          _learnReported = true;
          const int index = plugin->learnedIndex >= 0 && plugin->learnedIndex < count ? plugin->learnedIndex : -1;
          QCoreApplication::postEvent(
              this, new LearnedEvent(index, decodeField(plugin->learnedName, kNameBytes), plugin->learnedValue));
        }
        // The whole list is replaced each time; places beyond its end get -1, as 0 is a valid
        // index.
        if (_trackedPending) {
          for (int i = 0; i < kTrackedCount; ++i)
            host->tracked[i] = i < _trackedList.size() ? _trackedList.at(i) : -1;
          host->trackedSetCounter += 1;
          _trackedPending = false;
        }
        if (plugin->trackedUpdateCounter != host->trackedUpdateAck) {
          for (const TrackedRecord& record : plugin->tracked)
            if (record.index >= 0 && record.index < count)
              QCoreApplication::postEvent(this, new TrackedEvent(record.index, record.value));
          host->trackedUpdateAck = plugin->trackedUpdateCounter;
        }
        // A new batch is written only once the last one was acknowledged. Until then changes wait
        // in the maps, one entry per index, so a knob turned three times meanwhile is sent once
        // with its last value. Entries that do not fit wait for a later batch.
        if (plugin->changeAck == host->changeCounter && (!_buttons.empty() || !_knobs.empty())) {
          for (ButtonChange& change : host->buttons) {
            change.index = -1;
            change.value = 0;
            if (!_buttons.empty()) {
              change.index = _buttons.begin()->first;
              change.value = _buttons.begin()->second ? 1 : 0;
              _buttons.erase(_buttons.begin());
            }
          }
          for (KnobChange& change : host->knobs) {
            change.index = -1;
            change.value = 0.0;
            if (!_knobs.empty()) {
              change.index = _knobs.begin()->first;
              change.value = _knobs.begin()->second;
              _knobs.erase(_knobs.begin());
            }
          }
          host->changeCounter += 1;
        }
        if (plugin->keyCounter != host->keyAck) {
          host->keyAck = plugin->keyCounter;
          KeyRecord record;
          record.pressed = plugin->pressed != 0;
          record.key = plugin->keyCode;
          record.scanCode = plugin->scanCode;
          record.extra = plugin->extraValue;
          record.autoRepeat = plugin->autoRepeat != 0;
          record.capsLock = plugin->capsLockRecord != 0;
          QCoreApplication::postEvent(this, new KeyEvent(record));
        }
      }
      _ipc->releasePluginSlot();
      _ipc->releaseHostSlot();
    }
  }
  if (failed) {
    _failed.store(true);
    QCoreApplication::postEvent(this, new QEvent(kFailureEvent));
  }
}

void VstHost::keepAlive() {
  if (_state != Running || _failed.load() || !_ipc)
    return;
  const std::int64_t now = nowNs();
  if (now - _lastWakeNs.load(std::memory_order_relaxed) < kKeepAliveNs)
    return;
  _lastWakeNs.store(now, std::memory_order_relaxed);
  // No new sequence: the program finds nothing to process and only answers. No answer within the
  // exchange's time-out is its failure, so a hung program stalls the engine thread only once.
  _ipc->pluginSemaphore()->wake();
  if (!_ipc->hostSemaphore()->lock(kStopWaitMs)) {
    _failed.store(true);
    QCoreApplication::postEvent(this, new QEvent(kFailureEvent));
  }
}

void VstHost::setLearnMode(int mode) {
  if (_state != Running || mode == _learnMode || mode < 0 || mode > 2)
    return;
  _learnMode = mode;
  _learnOutstanding = false;
  _learnReported = false;
  _learnedIndex = -1;
  _learnedName.clear();
  // A result still queued for the former mode is removed, so it cannot be taken for one of the new
  // mode.
  QCoreApplication::removePostedEvents(this, kLearnedEvent);
}

void VstHost::setVisible(bool visible) {
  _visible = visible;
  _windowFlagsChanged = true;
}

void VstHost::setWindowAllowed(bool allowed) {
  _windowAllowed = allowed;
  _windowFlagsChanged = true;
}

void VstHost::setButton(int index, bool on) {
  _buttons[index] = on;
}

void VstHost::setKnob(int index, double value) {
  // A plug-in's parameters are 0..1; what is not a finite number never reaches it.
  if (std::isfinite(value))
    _knobs[index] = std::clamp(value, 0.0, 1.0);
}

void VstHost::setTrackedParameters(const QList<int>& indexes) {
  _trackedList = indexes.mid(0, kTrackedCount);
  _trackedPending = true;
}

bool VstHost::isAudioStarted() const {
  const ExchangeHold hold(_exchangeBusy);
  return _audioReady;
}

QString VstHost::parameterName(int index) const {
  return index >= 0 && index < parameterCount() ? _parameters[std::size_t(index)].name : QString();
}

double VstHost::parameterValue(int index) const {
  return index >= 0 && index < parameterCount() ? _parameters[std::size_t(index)].value : 0.0;
}

// Handles what exchangeState and keepAlive posted, with neither the hold nor a slot taken, so
// receivers of the signals may call back into the host.
bool VstHost::event(QEvent* event) {
  switch (int(event->type())) {
    case kFailureEvent:
      _sharedMemoryFailure();
      return true;
    case kCloseRequestEvent:
      if (_visible) {
        _visible = false;
        emit visibilityChanged();
      }
      return true;
    case kWindowActiveEvent:
      _windowActive = static_cast<WindowActiveEvent*>(event)->active;
      emit windowActiveStateChanged();
      return true;
    case kLearnedEvent: {
      const auto* learnedEvent = static_cast<LearnedEvent*>(event);
      _learnedIndex = learnedEvent->index;
      _learnedName = learnedEvent->name;
      _learnedValue = learnedEvent->value;
      // Updated before the signal, so a receiver that asks parameterValue gets the learned value.
      if (_learnedIndex >= 0 && _learnedIndex < parameterCount())
        _parameters[std::size_t(_learnedIndex)].value = _learnedValue;
      emit learned();
      _learnMode = 0;
      _learnedIndex = -1;
      _learnedName.clear();
      _learnedValue = 0.0;
      return true;
    }
    case kTrackedEvent: {
      const auto* trackedEvent = static_cast<TrackedEvent*>(event);
      if (trackedEvent->index >= 0 && trackedEvent->index < parameterCount()) {
        VstParameterInfo& parameter = _parameters[std::size_t(trackedEvent->index)];
        if (parameter.value != trackedEvent->value) {
          parameter.value = trackedEvent->value;
          emit tracked(trackedEvent->index, trackedEvent->value);
        }
      }
      return true;
    }
    case kKeyEvent:
      _lastKey = static_cast<KeyEvent*>(event)->record;
      if (_lastKey.capsLock)
        emit capsLockTriggered();
      else
        emit keyTriggered();
      return true;
    default:
      return QObject::event(event);
  }
}

}  // namespace Velk
