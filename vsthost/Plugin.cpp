/*
 * Loads an effect library, drives the effect it makes and links that effect to the engine and the
 * window. The calls load, instantiate and start build on each other: the first finds the entry
 * point, the second makes the effect, the third opens it and builds the parameter table. Calls
 * into the effect use dispatch or its function pointers, while calls from it arrive at
 * hostCallback, which finds the object through g_plugin. Parameter values cross threads in one
 * mailbox per parameter, and other news is left in atomics, so that a callback on any thread need
 * not touch the window.
 */
#include "vsthost/Plugin.h"

#include "common/vstexchange/VstIpcManager.h"
#include "platform/ipc/NamedSemaphore.h"
#include "vsthost/FixedUtf8.h"
#include "vsthost/PluginThread.h"
#include "vsthost/PluginUi.h"
#include "vsthost/VstAbi.h"
#include "vsthost/WatchdogClock.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibrary>

#include <cstring>

namespace Velk {

namespace {

const char kTriggerSignature[] = "void __thiscall Velk::Plugin::triggerParam(int)";

// Text opcodes get a zeroed buffer this large, whatever size the interface promises.
constexpr int kTextBufferSize = 256;
constexpr int kProgramNameBytes = 24;
constexpr int kHostVersion = 2100;
constexpr int kHostBlockSize = 1024;
// All bits set is what a size of -1 by -1 would pack to, so no real editor size can be mistaken
// for it.
constexpr std::uint64_t kNoEditorSize = ~std::uint64_t(0);
// More channels than any effect has a use for: a count beyond it is taken for a broken record.
constexpr int kMaxChannels = 256;

// The plug-in of this process, for the host callback; set while a Plugin lives.
std::atomic<Plugin*> g_plugin{nullptr};

QString translate(const char* text) {
  return QCoreApplication::translate("Plugin", text);
}

// The text ends at the first zero byte or at the given size, whichever comes first.
QString textFromBuffer(const char* buffer, int size) {
  return QString::fromUtf8(buffer, int(qstrnlen(buffer, std::size_t(size))));
}

// Answers 1 for yes, -1 for no and 0 for a word in neither list or a null pointer. The comparison
// is exact, upper and lower case included.
std::intptr_t canDo(const char* word) {
  static const char* const kYes[] = {"sendVstEvents", "sendVstTimeInfo", "receiveVstEvents", "sizeWindow",
                                     "supplyIdle"};
  static const char* const kNo[] = {"sendVstMidiEvent",
                                    "receiveVstMidiEvent",
                                    "receiveVstTimeInfo",
                                    "reportConnectionChanges",
                                    "acceptIOChanges",
                                    "asyncProcessing",
                                    "offline",
                                    "supportShell",
                                    "editFile",
                                    "openFileSelector",
                                    "closeFileSelector",
                                    "shellCategory",
                                    "startStopProcess"};
  if (!word)
    return 0;
  for (const char* yes : kYes)
    if (std::strcmp(word, yes) == 0)
      return 1;
  for (const char* no : kNo)
    if (std::strcmp(word, no) == 0)
      return -1;
  return 0;
}

}  // namespace

Plugin::Plugin(const QString& path, VstIpcManager* ipc, QObject* parent)
    : QObject(parent),
      _path(path),
      _ipc(ipc),
      _thread(std::make_unique<PluginThread>(this)),
      _pendingEditorSize(kNoEditorSize),
      _watchdogClock(std::make_unique<SteadyWatchdogClock>()) {
  // Stored last, so that a callback which finds the object through g_plugin also sees its members
  // initialised. There is one slot per process, so a second living Plugin would take over the
  // callbacks of the first.
  g_plugin.store(this, std::memory_order_release);
}

Plugin::~Plugin() {
  // The thread goes first, because a running cycle may still be using the effect that is closed
  // below.
  stopThread();
  if (_effect) {
    // An effect instantiated only for a check was never started: it is opened and closed as a
    // refused one is, so that it frees what it made.
    if (!_started)
      dispatch(effOpen);
    else if (!_sessionPresetPath.isEmpty())
      savePreset(_sessionPresetPath);
    // Must run while the library is still loaded, as the effect's code lives in it, and after the
    // preset has been saved from the open effect. The object is still in g_plugin here, so
    // callbacks made while closing are answered as usual.
    dispatch(effClose);
  }
  _effect = nullptr;
  _unload();
  _bookkeepingTimer.stop();
  _watchdogTimer.stop();
  Plugin* self = this;
  // Clears the slot only if it still holds this object; one that has registered since stays in
  // place.
  g_plugin.compare_exchange_strong(self, nullptr);
}

void Plugin::_unload() {
  if (_library) {
    _library->unload();
    _library.reset();
  }
  // The address points into the library and means nothing once that is unloaded. instantiate then
  // sees null and refuses.
  _entryPoint = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Loading

bool Plugin::load() {
  // On failure the error text is set and the library released, so load can be called again.
  _library = std::make_unique<QLibrary>(_path);
  if (!_library->load()) {
    _errorText = _library->errorString();
    _library.reset();
    _effect = nullptr;
    return false;
  }
  // "main" is the designed entry; libraries that export only the newer name are accepted too.
  QFunctionPointer entry = _library->resolve("main");
  if (!entry)
    entry = _library->resolve("VSTPluginMain");
  if (!entry) {
    _errorText = translate("Entry point 'main' not resolved");
    _unload();
    _effect = nullptr;
    return false;
  }
  _entryPoint = reinterpret_cast<void*>(entry);
  return true;
}

bool Plugin::instantiate() {
  auto entry = reinterpret_cast<VstAbi::EntryPoint>(_entryPoint);
  // The effect may call hostCallback from inside its entry function, before _effect is set. A
  // missing entry point ends the same way as an entry function that returns null.
  AEffect* effect = entry ? entry(&Plugin::hostCallback) : nullptr;
  if (!effect)
    return _refuse(nullptr, kFailed, "Effect instantiation failed");
  // Passes null instead of the effect: without the magic word the record may be something else,
  // and its dispatcher pointer must not be called.
  if (effect->magic != VstAbi::kEffectMagic)
    return _refuse(nullptr, kFailed, "Magic word not matches");
  if (VstAbi::effectFlags(effect) & effFlagsIsSynth)
    return _refuse(effect, kRefusedInstrument, "This is a VSTi plugin");
  // Counts from 0 to 256 pass; -1 or 257 is refused before start makes the channel buffers.
  if (effect->numInputs < 0 || effect->numInputs > kMaxChannels || effect->numOutputs < 0 ||
      effect->numOutputs > kMaxChannels)
    return _refuse(effect, kFailed, "Channel count out of range");
  // Set only after all the checks, so dispatch never reaches a refused effect.
  _effect = effect;
  _instantiateResult = kInstantiated;
  _errorText.clear();
  return true;
}

// Records the reason, releases the library and returns false, so that instantiate can return the
// call directly.
bool Plugin::_refuse(AEffect* effect, InstantiateResult result, const char* text) {
  _instantiateResult = result;
  _errorText = translate(text);
  // An effect that is a proper one is opened and closed, so that it frees what it made.
  if (effect) {
    // Calls the dispatcher directly, since dispatch works on _effect, which a refused effect never
    // becomes. Both calls must come before the library is unloaded.
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
  }
  _unload();
  return false;
}

// Needs a successful instantiate, as _effect is read below without a test. The path is kept
// because the destructor saves the preset there.
void Plugin::start(const QString& sessionPresetPath) {
  _sessionPresetPath = sessionPresetPath;
  dispatch(effOpen);
  dispatch(effSetProgram, 0, 0);
  dispatch(effMainsChanged, 0, 1);
  // Tells the destructor that the effect is already open, so that it is not opened a second time
  // before closing.
  _started = true;
  _makeChannelBuffers();

  _bookkeepingTimer.start(10, this);
  _watchdogTimer.start(100, this);
  _watchdogClock->restart();

  // The table is fixed from here on: the exchange thread reads names and mailboxes without a lock.
  _parameterCount = qMax(0, int(_effect->numParams));
  // Each entry holds a mailbox with an atomic, which can be neither copied nor moved, so the table
  // is allocated once at its final size. A negative count from the effect has become 0 above.
  _parameters.reset(new ParamEntry[std::size_t(_parameterCount)]);
  for (int index = 0; index < _parameterCount; ++index) {
    char buffer[kTextBufferSize] = {};
    dispatch(effGetParamName, index, 0, buffer);
    buffer[kTextBufferSize - 1] = '\0';
    _parameters[index].name = textFromBuffer(buffer, kTextBufferSize);
    // Converted once here, so that a reader of the table needs no conversion of its own.
    _parameters[index].utf8Name = _parameters[index].name.toUtf8();
  }
  // Without a loaded preset the effect's own starting values are published, so the engine has a
  // value to take for every parameter.
  if (!loadPreset(sessionPresetPath))
    publishAllValues();
}

void Plugin::startThread() {
  _thread->start();
}

void Plugin::stopThread() {
  // The request comes before the wake-up: a cycle woken first could go back to waiting without
  // having seen it. If the thread is not running, there is nothing to wake or join.
  _thread->requestStop();
  if (_thread->isRunning()) {
    // A cycle may be waiting for the engine's wake-up: give it one so that it ends now.
    if (_ipc)
      _ipc->pluginSemaphore()->wake();
    _thread->join();
  }
}

void Plugin::setWatchdogClock(std::unique_ptr<WatchdogClock> clock) {
  _watchdogClock = std::move(clock);
  // Restarted so that time counts from the change of clock.
  _watchdogClock->restart();
}

// ---------------------------------------------------------------------------------------------
// The effect

std::intptr_t Plugin::dispatch(int opcode, int index, std::intptr_t value, void* pointer, float option) {
  // With no effect, before instantiate or after a refusal, each opcode quietly gives 0 and leaves
  // the caller's buffer as it was.
  if (!_effect)
    return 0;
  return _effect->dispatcher(_effect, opcode, index, value, pointer, option);
}

QString Plugin::parameterName(int index) const {
  return index >= 0 && index < _parameterCount ? _parameters[index].name : QString();
}

double Plugin::parameterValue(int index) const {
  return _effect ? double(_effect->getParameter(_effect, index)) : 0.0;
}

// With publish set, the engine gets the value read back from the effect, which may differ from the
// one passed in if the effect rounds or limits it.
void Plugin::setParameter(int index, double value, bool publish) {
  if (!_effect || index < 0 || index >= _parameterCount)
    return;
  _effect->setParameter(_effect, index, float(value));
  if (publish)
    publishValue(index);
}

QString Plugin::programName() {
  char buffer[kTextBufferSize] = {};
  dispatch(effGetProgramName, 0, 0, buffer);
  buffer[kTextBufferSize - 1] = '\0';
  return textFromBuffer(buffer, kTextBufferSize);
}

void Plugin::setProgramName(const QString& name) {
  char buffer[kTextBufferSize] = {};
  // The limit is in bytes, not characters. As long as cutUtf8 keeps to it, the rest of the zeroed
  // buffer ends the string.
  const QByteArray utf8 = cutUtf8(name.toUtf8(), kProgramNameBytes);
  std::memcpy(buffer, utf8.constData(), std::size_t(utf8.size()));
  dispatch(effSetProgramName, 0, 0, buffer);
}

void Plugin::triggerParam(int index) {
  if (index < 0 || index >= _parameterCount) {
    qWarning() << "VST:" << kTriggerSignature << "invalid index";
    return;
  }
  // Published first, so that the value is already waiting when the learn result below is stored.
  publishValue(index);
  LearnWord::State state = _learn.load();
  // Of several threads only one can finish a learn. If parameters 3 and 7 are touched at once in
  // mode 1 and 3 comes first, the word becomes mode 0, learned, index 3; the exchange for 7 then
  // fails, and its loop ends. Outside modes 1 and 2 the loop does not run, and only the value is
  // published.
  while ((state.mode == 1 || state.mode == 2) && !state.learned) {
    if (_learn.compareExchange(state, LearnWord::State{0, true, index})) {
      // The prompt belongs to the main thread's window: it picks this up on its next tick.
      _learnPromptPending.store(true, std::memory_order_release);
      break;
    }
  }
}

// Sends what the effect holds now, so callers change the parameter first and publish afterwards.
void Plugin::publishValue(int index) {
  if (_effect && index >= 0 && index < _parameterCount)
    _parameters[index].mailbox.publish(_effect->getParameter(_effect, index));
}

void Plugin::publishAllValues() {
  for (int index = 0; index < _parameterCount; ++index)
    publishValue(index);
}

bool Plugin::takeValue(int index, double& value) {
  // The caller gets 0.0 along with false, both for a bad index and for an empty mailbox.
  value = 0.0;
  if (index < 0 || index >= _parameterCount)
    return false;
  return _parameters[index].mailbox.take(value);
}

void Plugin::cancelLearn() {
  // Marked as learned with index -1, which is no parameter. Mode 0 also stops a triggerParam that
  // is still trying to enter its own result.
  _learn.store(LearnWord::State{0, true, -1});
  _learnPromptPending.store(true, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------
// Requests of the program

void Plugin::queueKey(bool pressed, int keyCode, int scanCode, int extra, bool autoRepeat) {
  KeyRecord key;
  key.pressed = pressed;
  key.keyCode = keyCode;
  key.scanCode = scanCode;
  key.extra = extra;
  key.autoRepeat = autoRepeat;
  _keyQueue.push(key);
}

// Goes through the same queue as the keys, with capsLock set to tell the record apart and pressed
// carrying the state.
void Plugin::queueCapsLock(bool state) {
  KeyRecord key;
  key.pressed = state;
  key.keyCode = 1;
  key.capsLock = true;
  _keyQueue.push(key);
}

void Plugin::setWindowActive(bool active) {
  // The value is written before the flag, whose release order makes it visible to a reader that
  // acquires the flag. Two quick changes leave only the later one.
  _activeValue.store(active, std::memory_order_relaxed);
  _activeChanged.store(true, std::memory_order_release);
}

void Plugin::requestClose() {
  _closeRequested.store(true, std::memory_order_release);
}

// Taking the size also empties the slot, so each request is handed out once, and a newer one
// replaces an older one not yet taken.
std::pair<int, int> Plugin::takePendingEditorSize() {
  const std::uint64_t size = _pendingEditorSize.exchange(kNoEditorSize, std::memory_order_acq_rel);
  if (size == kNoEditorSize)
    return {-1, -1};
  // Undoes the packing of the callback: width in the upper 32 bits, height in the lower. The
  // signed casts bring negative numbers back.
  return {std::int32_t(size >> 32), std::int32_t(size & 0xFFFFFFFFu)};
}

// The first code wins: the exchange succeeds only while no exit has been requested, so later
// requests neither change the code nor emit the signal again.
void Plugin::_requestExit(int code) {
  int expected = kNoExit;
  if (_exitCode.compare_exchange_strong(expected, code, std::memory_order_acq_rel))
    emit exitRequested(code);
}

// ---------------------------------------------------------------------------------------------
// Host callback

std::intptr_t Plugin::hostCallback(AEffect* effect, int opcode, int index, std::intptr_t value, void* pointer,
                                   float option) {
  // The effect calls a plain function without an object, hence the lookup. When no Plugin is
  // registered, only the version question gets a real answer.
  Plugin* plugin = g_plugin.load(std::memory_order_acquire);
  if (!plugin)
    return opcode == audioMasterVersion ? kHostVersion : 0;
  return plugin->_callback(effect, opcode, index, value, pointer, option);
}

std::intptr_t Plugin::_callback(AEffect* effect, int opcode, int index, std::intptr_t value, void* pointer, float) {
  switch (opcode) {
    // A touched parameter and the end of an edit are treated alike: both publish the value and can
    // complete a learn.
    case audioMasterAutomate:
    case audioMasterEndEdit:
      triggerParam(index);
      return 0;
    case audioMasterVersion:
      return kHostVersion;
    case audioMasterGetTime:
      return reinterpret_cast<std::intptr_t>(timeInfo(effect, value));
    case audioMasterSizeWindow: {
      // The window lives on the main thread; its next bookkeeping tick resizes it.
      const std::uint64_t size = (std::uint64_t(std::uint32_t(index)) << 32) | std::uint32_t(value);
      // Stored before the flag, so that whoever sees the flag set also finds the size.
      _pendingEditorSize.store(size, std::memory_order_release);
      _editorSizePosted.store(true, std::memory_order_release);
      return 0;
    }
    case audioMasterGetSampleRate:
      // The result is an integer, so any fraction of the rate is cut off.
      return std::intptr_t(_sampleRate.load(std::memory_order_relaxed));
    case audioMasterGetBlockSize:
      return kHostBlockSize;
    case VstAbi::kAudioMasterGetInputLatency:
    case VstAbi::kAudioMasterGetOutputLatency:
      return 0;
    case audioMasterGetVendorString:
      // sizeof counts the closing zero, so the copy is a complete string.
      if (pointer)
        std::memcpy(pointer, "Corvane", sizeof "Corvane");
      return 0;
    case audioMasterGetProductString:
      if (pointer)
        std::memcpy(pointer, "Velk", sizeof "Velk");
      return 0;
    case audioMasterGetVendorVersion:
      return 1;
    case audioMasterCanDo:
      return canDo(static_cast<const char*>(pointer));
    default:
      return 0;
  }
}

// The effect gets a pointer into the record, so its content holds until the next call on the same
// thread.
const void* Plugin::timeInfo(const AEffect* effect, std::intptr_t mask) {
  // One record per calling thread, so that the editor's thread and the audio thread never fill the
  // record the other is reading.
  thread_local VstTimeInfo info;
  // Clears what the previous query on this thread left behind; a field that is not asked for reads
  // as zero.
  std::memset(&info, 0, sizeof info);
  if (!effect)
    return &info;
  info.samplePos = _samplePosition.load(std::memory_order_relaxed);
  info.sampleRate = _sampleRate.load(std::memory_order_relaxed);
  int flags = 0;
  // This and the next three fields are filled only when the mask asks for them, and the flag set
  // beside each tells the effect that it is valid.
  if (mask & kVstTempoValid) {
    info.tempo = _tempo.load(std::memory_order_relaxed);
    flags |= kVstTempoValid;
  }
  if (mask & kVstTimeSigValid) {
    // The time signature is a constant 4/4, whatever the tempo or position.
    info.timeSigNumerator = 4;
    info.timeSigDenominator = 4;
    flags |= kVstTimeSigValid;
  }
  if (mask & kVstPpqPosValid) {
    info.ppqPos = _ppqPosition.load(std::memory_order_relaxed);
    flags |= kVstPpqPosValid;
  }
  if (mask & kVstBarsValid) {
    info.barStartPos = _barStartPosition.load(std::memory_order_relaxed);
    flags |= kVstBarsValid;
  }
  // The two transport flags are reported whether or not the mask asks for them.
  if (_playing.load(std::memory_order_relaxed))
    flags |= kVstTransportPlaying;
  if (_transportChanged.load(std::memory_order_relaxed))
    flags |= kVstTransportChanged;
  info.flags = flags;
  return &info;
}

}  // namespace Velk
