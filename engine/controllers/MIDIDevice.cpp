/*
 * Connects a MIDI device to the engine's assignments in both directions. Incoming messages pass
 * the translator plug-in if there is one and are then split: clock messages go straight to the
 * clock handler, channel messages are buffered under the core's input lock or, while a learn is
 * active, queued to the thread of the core's context. A dispatch swaps the two input buffers and
 * hands each message to the assignments listed under its number. Those lists are derived from
 * _inputs, so a changed number takes effect only after a rebuild. Outgoing messages run through
 * the same translator to the port. The core holds what device and worker share, and it outlives
 * the device when the worker does not stop in time.
 */
#include "engine/controllers/MIDIDevice.h"

#include <QMetaObject>
#include <QtGlobal>
#include <algorithm>

#include "engine/controllers/AssignmentLearner.h"
#include "engine/controllers/ControllerDeviceHandler.h"
#include "engine/controllers/MIDIDeviceCore.h"
#include "engine/controllers/MIDIInputBuffer.h"
#include "engine/controllers/MIDITranslator.h"
#include "engine/controllers/MIDIWorkerThread.h"
#include "platform/midi/MidiMessageFactory.h"

namespace {

using InputRecord = MIDIInputAssignmentTranslator;

// A case-sensitive substring test: "Numark NS7 II" matches through "NS7", "numark ns7" does not,
// and a model name without "Numark" is not enough.
bool isNumarkPlatter(const QString& name) {
  return name.contains("Numark") && (name.contains("NS7") || name.contains("NS6") || name.contains("V7"));
}

/// Every MIDI device whose worker did not stop: what it still uses stays reachable here, never
/// freed (the registry too, so that it outlives the exit's leak check), so that leak checkers see
/// a deliberate hold rather than a loss.
struct Abandoned {
  // Guards both vectors, which the destructor fills and abandonedWorkersRunning() walks.
  std::mutex lock;
  std::vector<MIDIWorkerThread*> workers;
  std::vector<void*> cores;
};
// Built on first use, which C++ makes safe between threads. As the object is held by a pointer
// that nothing deletes, no destructor runs on it at exit.
Abandoned& abandoned() {
  static Abandoned* const registry = new Abandoned;
  return *registry;
}

}  // namespace

// ---- construction and destruction --------------------------------------------------------------

MIDIDevice::MIDIDevice(int id, const QString& name, StateMap* stateMap, VelkTimer* timer,
                       AssignmentOperatorInterface* assignmentOperator, AssignmentLearner* learner)
    : ControllerDevice(id, name, stateMap, assignmentOperator, learner),
      _timer(timer),
      _numarkPlatterDevice(isNumarkPlatter(name)),
      _passToken(std::make_shared<MIDIDevice*>(this)) {
  // Room for a full ring of refused messages, so that _takeFilledBuffer() can normally move them
  // over under the input lock without allocating.
  _refusedTaken.reserve(kRefusedCapacity);
  // The worker holds a reference to the core, so the core comes first. Starting is the last step,
  // because the worker may use the core from that moment.
  _core = new Core(*this, _passToken);
  _core->worker = std::make_unique<MIDIWorkerThread>(*_core);
  _core->worker->start();
}

// The order matters here: queued passes are disarmed first, then the worker is stopped, and only
// then do the lists it could reach go away. The port and the translator stay until the release
// messages are out.
MIDIDevice::~MIDIDevice() {
  // The pass on the stack would go on with a freed device, and its worker waits for the pass.
  if (_dispatching)
    qCritical("MIDIDevice \"%s\" is deleted inside its own dispatch", qUtf8Printable(name()));
  _passToken.reset();  // passes still queued for this device do nothing
  MIDIWorkerThread* worker = _core->worker.get();
  worker->requestStop();
  // The wait is bounded, so a worker that hangs holds up the caller by at most _workerStopLimitMs.
  // The result decides whether the core is freed or kept for good.
  const bool stopped = worker->wait(static_cast<unsigned long>(_workerStopLimitMs));
  if (stopped) {
    _core->worker.reset();
  } else {
    qWarning("__thiscall MIDIDevice::~MIDIDevice(void) Failed to stop MIDIWorkerThread");
    qWarning(" MIDI worker thread did not terminate");
  }
  // These still go through sendMidiMessage(), so the plug-in translates them too. Clearing the
  // port pointer right afterwards turns later sends into no-ops in _sendToPort().
  _sendList(_releaseMessages);
  _core->output.store(nullptr, std::memory_order_release);
  // Neither the worker nor a pass reaches the input lists any more.
  _inputs.clear();
  // The index lists hold counted pointers of their own. Clearing _inputs alone would leave the
  // assignments alive until the members are destroyed.
  _rebuildIndex();
  if (stopped) {
    _core->outputs.clear();
    delete _core;
  } else {
    // The worker may be inside one of the outputs, and walks them and the buffers until it sees
    // its stop: they stay, cut off from their sources and the device.
    _core->abandoned.store(true, std::memory_order_release);
    for (const auto& output : _core->outputs)
      output->abandon();
    Abandoned& registry = abandoned();
    std::lock_guard<std::mutex> guard(registry.lock);
    // Taken with get(), not release(): the core keeps owning its worker, and neither is deleted on
    // this path.
    registry.workers.push_back(_core->worker.get());
    registry.cores.push_back(_core);
  }
  // Sends kReset to a handler that is still set, so its clock does not go on waiting for ticks
  // from this device.
  setClockHandler(nullptr);
  if (_timer)
    _timer->removeTimeReceiver(this);
  _translator.store(nullptr, std::memory_order_release);
  _ownTranslator.reset();
}

// May be called again: a null list empties the device's own, while the translator, once made,
// stays whatever names are passed later. With initialisation messages the call blocks for up to
// kSetupAnswerWaitMs.
void MIDIDevice::setup(Velk::MidiOutputPort* output, const std::vector<DeviceMessage>* init,
                       const std::vector<DeviceMessage>* release, const std::vector<DeviceMessage>* sync,
                       const std::vector<MIDIMessageDefinition>* inputDefinitions,
                       const std::vector<MIDIMessageDefinition>* outputDefinitions, const QString& translatorFolder,
                       const QString& translatorName) {
  // Stored before anything is sent, because _sendToPort() drops messages while the port is null.
  _core->output.store(output, std::memory_order_release);
  // The caller may pass one of the device's own lists to keep it, and the address test then leaves
  // that list alone.
  auto take = [](auto& own, const auto* given) {
    if (!given)
      own.clear();
    else if (given != &own)
      own = *given;
  };
  take(_inputDefinitions, inputDefinitions);
  take(_outputDefinitions, outputDefinitions);
  take(_initMessages, init);
  take(_releaseMessages, release);
  take(_syncMessages, sync);
  // Before the initialisation messages, so that the plug-in already translates them.
  if (!_ownTranslator && !translatorName.isEmpty()) {
    _ownTranslator = std::make_unique<MIDITranslator>(translatorFolder, translatorName);
    // Published only once the object is complete. The release store pairs with the acquire loads
    // in the receiving and sending methods, which may run on other threads.
    _translator.store(_ownTranslator.get(), std::memory_order_release);
  }
  if (_initMessages.empty())
    return;
  _sendList(_initMessages);
  _sysexArrived.reset();
  // Ends when _handleOne() signals a sysex message or when the limit has passed, so a device that
  // stays silent only delays the set-up.
  _sysexArrived.wait(kSetupAnswerWaitMs);
}

MIDIWorkerThread::ServiceWake MIDIDevice::feedbackWake() const {
  return _core->worker->serviceWake();
}

// Counts the kept workers that still run: wait(0) returns at once, with true for a thread that has
// ended.
int MIDIDevice::abandonedWorkersRunning() {
  Abandoned& registry = abandoned();
  std::lock_guard<std::mutex> guard(registry.lock);
  // A worker that has ended since is joined here (its thread is released; its memory stays).
  return int(
      std::count_if(registry.workers.begin(), registry.workers.end(), [](MIDIWorkerThread* w) { return !w->wait(0); }));
}

// Returns the state before the change, so that a caller can restore it. Switching off stops new
// messages at the entry and also those already buffered, since processMidiMessage() tests the flag
// again.
bool MIDIDevice::setEnabled(bool enabled) {
  return _enabled.exchange(enabled, std::memory_order_acq_rel);
}

// The handler being replaced gets kReset first, even if the same one is set again. Since
// _clockMessage() calls the handler under the same lock, the old one gets no more events from here
// once this returns, and may then be deleted. A handler must not call setClockHandler() from
// inside an event: the lock is not recursive.
void MIDIDevice::setClockHandler(MidiBeatClockHandler* handler) {
  std::lock_guard<std::mutex> guard(_clockLock);
  if (_clockHandler)
    _clockHandler->onMidiClockEvent(MidiBeatClockHandler::kReset);
  _clockHandler = handler;
}

// ---- MIDI in ------------------------------------------------------------------------------------

void MIDIDevice::handleIncomingMidiMessage(Velk::MidiInputPort&, const juce::MidiMessage& message) {
  if (!_enabled.load(std::memory_order_acquire) || message.getRawDataSize() < 1)
    return;
  // Loaded once into a local, so that the test and the call below use the same pointer.
  MIDITranslator* translator = _translator.load(std::memory_order_acquire);
  if (!translator || !translator->translatesMidi()) {
    _handleOne(message);
    return;
  }
  // One message can yield none, one or several results, and each of them is handled as if it had
  // come from the port.
  const int flags = translator->incoming(message, [this](const juce::MidiMessage& result) {
    if (result.getRawDataSize() >= 1)
      _handleOne(result);
  });
  // Only noted here. _runPass() does the refresh after its pass, so the thread that delivers the
  // MIDI input does not have to.
  if (flags & Velk::kTranslatorRefreshOutputs)
    _refreshRequested.store(true, std::memory_order_release);
}

// Sorts one translated or plain message. System messages (status 0xF0 and up) have no channel and
// end here, as a clock event or as the sysex answer setup() waits for. Channel messages go to the
// learn queue, the buffer or the ring of refused messages.
void MIDIDevice::_handleOne(const juce::MidiMessage& message) {
  const juce::uint8 status = message.getRawData()[0];
  if (status >= 0xF0) {
    if (!_clockMessage(message) && message.isSysEx())
      _sysexArrived.signal();
    return;
  }
  // Every table here is indexed by data bytes: one with the status bit (a plug-in's result, a
  // host's event) would reach past them, or, masked, another control.
  const juce::uint8* raw = message.getRawData();
  if (std::any_of(raw + 1, raw + message.getRawDataSize(), [](juce::uint8 byte) { return byte >= 0x80; })) {
    _malformed.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // getChannel() counts from 1 and the flag tables from 0: channel 1 uses row 0.
  const int channel = message.getChannel() - 1;
  // Merging stays allowed unless _rebuildIndex() has marked this controller or pitch wheel as a
  // relative control.
  bool noMerge = false;
  if (message.isController())
    noMerge = _noMergeControllers[channel][message.getControllerNumber()].load(std::memory_order_relaxed);
  else if (message.isPitchWheel())
    noMerge = _noMergePitch[channel].load(std::memory_order_relaxed);
  Core& core = *_core;
  // One lock covers the learn flag, the write buffer and the ring, as _takeFilledBuffer() swaps
  // the buffers from another thread.
  std::lock_guard<std::mutex> guard(core.inputLock);
  // Tested under the lock the flag changes under: every message either came before the flag rose
  // (and is in the buffer, which the first handed-over message drains) or is handed over.
  if (_learnActive) {
    // The lambda carries its own copy of the message and a weak token instead of the device
    // pointer. If the device is gone when the queued call runs, lock() yields null and nothing
    // happens.
    QMetaObject::invokeMethod(
        &core.context,
        [token = core.token, message] {
          if (std::shared_ptr<MIDIDevice*> alive = token.lock())
            (*alive)->_learnOrDispatch(message);
        },
        Qt::QueuedConnection);
    return;
  }
  // Stored and refused messages wake the worker once each, and the dispatch later counts off one
  // per message with messagesTaken(1). Other results wake nothing.
  switch (core.write->addMessage(message, noMerge)) {
    case MIDIInputBuffer::Refused:
      // With the ring full too, the newest message is the one lost. It is only counted here;
      // _runPass() writes the warning.
      if (core.refusedCount == kRefusedCapacity) {
        _droppedRefused.fetch_add(1, std::memory_order_relaxed);
        return;
      }
      // The first free slot behind the waiting messages, wrapping at the end: were the capacity 8,
      // with refusedRead 6 and refusedCount 3, it would be (6 + 3) % 8 = 1.
      core.refused[static_cast<size_t>((core.refusedRead + core.refusedCount) % kRefusedCapacity)] = message;
      ++core.refusedCount;
      core.worker->wakeUp();
      break;
    case MIDIInputBuffer::Stored:
      core.worker->wakeUp();
      break;
    default:
      break;
  }
}

// Returns whether the message was one of the four clock messages: tick 0xF8, start 0xFA, continue
// 0xFB, stop 0xFC. Without a handler it is still true, as the message needs no further handling.
// They bypass the input buffer, so a tick does not wait for the worker or a pass.
bool MIDIDevice::_clockMessage(const juce::MidiMessage& message) {
  const juce::uint8 status = message.getRawData()[0];
  if (status != 0xF8 && status != 0xFA && status != 0xFB && status != 0xFC)
    return false;
  std::lock_guard<std::mutex> guard(_clockLock);
  if (!_clockHandler)
    return true;
  switch (status) {
    case 0xF8:
      _clockHandler->onMidiClockTick(message.getTimeStamp(), 0.0);
      break;
    case 0xFA:
      _clockHandler->onMidiClockEvent(MidiBeatClockHandler::kStart);
      break;
    case 0xFC:
      _clockHandler->onMidiClockEvent(MidiBeatClockHandler::kStop);
      break;
    // Only 0xFB gets here, because the test at the top has turned away other status bytes.
    default:
      _clockHandler->onMidiClockEvent(MidiBeatClockHandler::kContinue);
      break;
  }
  _reportActivity(true);
  return true;
}

// Runs one pass of the worker under the processing lock. The two flags tell code called from
// inside the pass, and the destructor, that the lock is held and a dispatch is on the stack. The
// refresh and the warnings wait until the lock is released, so that what they set off does not run
// under it.
void MIDIDevice::_runPass(MIDIWorkerPass& pass) {
  std::unique_lock<std::mutex> lock(_core->processingLock);
  _holdingProcessing = true;
  _dispatching = true;
  pass.run();
  _dispatching = false;
  _holdingProcessing = false;
  lock.unlock();
  // The flag is cleared before the refresh, so a request that arrives during it is kept for the
  // next pass.
  if (_refreshRequested.exchange(false, std::memory_order_acq_rel))
    _refreshOutputs();
  // The counter only grows, and the warning names the increase since the last one: with 12 dropped
  // in total and 5 already reported, it says 7. This gives at most one warning per pass, however
  // many messages were lost.
  const int dropped = _droppedRefused.load(std::memory_order_relaxed);
  if (dropped != _droppedWarned) {
    qWarning("MIDIDevice \"%s\": %d incoming messages were dropped, the device could not keep up",
             qUtf8Printable(name()), dropped - _droppedWarned);
    _droppedWarned = dropped;
  }
  const int malformed = _malformed.load(std::memory_order_relaxed);
  if (malformed != _malformedWarned) {
    qWarning("MIDIDevice \"%s\": %d incoming messages with a data byte of 80 or above were refused",
             qUtf8Printable(name()), malformed - _malformedWarned);
    _malformedWarned = malformed;
  }
}

// Swaps the buffers and returns the one just filled. The lock is needed for the swap and the ring
// only: the caller reads the returned buffer without it, because new messages go into the other
// one. The buffer is meant to be read out before the next take, which swaps it back and clears it.
MIDIInputBuffer* MIDIDevice::_takeFilledBuffer() {
  Core& core = *_core;
  // The messages refused while this buffer filled came after what it holds: they follow it.
  std::lock_guard<std::mutex> guard(core.inputLock);
  std::swap(core.read, core.write);
  // After the swap this is the buffer of the previous take, so its old contents must go before new
  // messages are added.
  core.write->clear();
  // Empties the ring from the oldest message on, which keeps the order of arrival.
  for (; core.refusedCount > 0; --core.refusedCount) {
    _refusedTaken.push_back(core.refused[static_cast<size_t>(core.refusedRead)]);
    core.refusedRead = (core.refusedRead + 1) % kRefusedCapacity;
  }
  return core.read;
}

void MIDIDevice::_dispatchRefused() {
  // By position and by copy: a dispatch may take the next buffer (and its refused messages) itself.
  for (std::size_t i = 0; i < _refusedTaken.size(); ++i) {
    const juce::MidiMessage message = _refusedTaken[i];
    // Counted off before the dispatch, so that code reached from it sees a pending() without this
    // message.
    _core->worker->messagesTaken(1);
    processMidiMessage(message);
  }
  _refusedTaken.clear();
}

// Dispatches what has arrived so far: first the buffer, then the messages refused while it filled.
// With nothing pending it returns without swapping.
void MIDIDevice::_dispatchBuffered() {
  if (_core->worker->pending() == 0)
    return;
  MIDIInputBuffer* buffer = _takeFilledBuffer();
  while (const juce::MidiMessage* message = buffer->nextMessage()) {
    _core->worker->messagesTaken(1);
    processMidiMessage(*message);
  }
  _dispatchRefused();
}

// Finds the assignments for one message by its number and passes it on. The lists do not look at
// the channel; it is handed to the assignment as a number from 1 to 16.
void MIDIDevice::processMidiMessage(const juce::MidiMessage& message) {
  // Tested again because a message may have been buffered before the device was switched off. At
  // least one data byte is needed for the lookup below.
  if (!_enabled.load(std::memory_order_acquire) || message.getRawDataSize() < 2)
    return;
  const juce::uint8* raw = message.getRawData();
  const int kind = raw[0] & 0xF0;
  const int data1 = raw[1] & 0x7F;
  const int data2 = message.getRawDataSize() > 2 ? raw[2] & 0x7F : 0;
  // Notes, controllers and the pitch wheel are dispatched. Other kinds, such as aftertouch or
  // program change, return below without reporting activity.
  const InputList* list = nullptr;
  if (kind == 0x90 || kind == 0x80)
    list = &_noteLists[data1];
  else if (kind == 0xB0)
    list = &_controllerLists[data1];
  else if (kind == 0xE0)
    list = &_pitchList;
  else
    return;
  // Counted copies: a list change made by a dispatch takes effect after this message.
  const InputList matched = *list;
  // One assignment with a tell expression shuts out those without: if two inputs share note 60 and
  // one has an expression, only that one gets the message.
  const bool preferred =
      std::any_of(matched.begin(), matched.end(), [](const auto& a) { return a->hasTellExpression(); });
  const int channel = (raw[0] & 0x0F) + 1;
  const double time = message.getTimeStamp();
  for (const auto& assignment : matched) {
    if (preferred && !assignment->hasTellExpression())
      continue;
    // MIDI defines a note-on with velocity 0 as a note-off, so it takes the second branch. The
    // pitch wheel sends its low seven bits first: data bytes 0 and 64 give 64 * 128 + 0 = 8192,
    // the centre.
    if (kind == 0x90 && data2 > 0)
      assignment->handleNoteOn(channel, data1, data2, time);
    else if (kind == 0x90 || kind == 0x80)
      assignment->handleNoteOff(channel, data1, data2, time);
    else if (kind == 0xB0)
      assignment->handleControlChange(channel, data1, data2, time);
    else
      assignment->handlePitchWheel(channel, data2 * 128 + data1, time);
  }
  _reportActivity(true);
}

// ---- the lists ----------------------------------------------------------------------------------

void MIDIDevice::rebuildIndex() {
  // Methods that already hold a ListChange call _rebuildIndex() directly instead of this one.
  ListChange change(*this);
  _rebuildIndex();
}

// A number outside 0 to 127, such as -1 for none, is left out, so the assignment stays in _inputs
// but no message finds it through these lists.
void MIDIDevice::_index(InputList* lists, int number, const std::shared_ptr<MIDIInputAssignment>& assignment) {
  if (number >= 0 && number <= 127)
    lists[number].push_back(assignment);
}

// While a hold lives, _rebuildIndex() only notes that it was asked. Holds may nest, and the count
// tells when the last one ends.
MIDIDevice::IndexHold::IndexHold(MIDIDevice& device) : _device(device) {
  ++device._indexHolds;
}

// The last hold makes up for the rebuilds put off: five requests under two nested holds lead to
// one rebuild here, and no request leads to none.
MIDIDevice::IndexHold::~IndexHold() {
  if (--_device._indexHolds > 0 || !_device._indexStale)
    return;
  ListChange change(_device);
  _device._rebuildIndex();
}

// Derives the lookup lists and the no-merge flags from _inputs, from scratch. The lists follow the
// order of _inputs, which is therefore the order of dispatch. It has to run after a change to
// _inputs or to an input's type, number, range or channel; until then dispatch goes by the old
// state.
void MIDIDevice::_rebuildIndex() {
  if (_indexHolds > 0) {
    _indexStale = true;
    return;
  }
  _indexStale = false;
  // Counts rebuilds that were carried out; those put off by a hold are not included.
  ++_indexBuilds;
  for (int i = 0; i < 128; ++i) {
    _controllerLists[i].clear();
    _noteLists[i].clear();
    _aftertouchLists[i].clear();
  }
  _pitchList.clear();
  _programChangeList.clear();
  _channelPressureList.clear();
  _otherTypeList.clear();
  // _handleOne() reads these flags without a lock, possibly while they are rewritten here, which
  // is why they are atomic.
  for (auto& channel : _noMergeControllers)
    for (auto& flag : channel)
      flag.store(false, std::memory_order_relaxed);
  for (auto& flag : _noMergePitch)
    flag.store(false, std::memory_order_relaxed);

  for (const auto& assignment : _inputs) {
    const int index = assignment->matchIndex();
    // A second controller number; -1 stands for none. With index 1 and fine 33 the assignment
    // enters both lists, so that a message for either number reaches it.
    const int fine = assignment->msgIndexFine();
    const bool fineValid = fine >= 0 && fine <= 127;
    switch (assignment->msgType()) {
      case InputRecord::Note:
        _index(_noteLists, index, assignment);
        break;
      case InputRecord::NoteRange: {
        // Only the notes that exist: a file's range may reach far past them, or past the int range.
        const int64_t last = std::min<int64_t>(127, int64_t(index) + assignment->noteRange() - 1);
        // Index 120 with a range of 20 ends at min(127, 139) = 127 and enters eight lists. A
        // negative index starts at note 0, and a range of 0 enters none.
        for (int64_t note = std::max(0, index); note <= last; ++note)
          _index(_noteLists, int(note), assignment);
        break;
      }
      case InputRecord::ControlChange:
        _index(_controllerLists, index, assignment);
        if (fineValid)
          _index(_controllerLists, fine, assignment);
        break;
      case InputRecord::PitchWheel:
        _pitchList.push_back(assignment);
        break;
      case InputRecord::Aftertouch:
        _index(_aftertouchLists, index, assignment);
        break;
      case InputRecord::ProgramChange:
        _programChangeList.push_back(assignment);
        break;
      case InputRecord::ChannelPressure:
        _channelPressureList.push_back(assignment);
        break;
      default:
        _otherTypeList.push_back(assignment);
        break;
    }
    // Relative controls send steps, each of which counts: their messages are queued, never merged.
    const int type = assignment->msgType();
    // Only jog encoders on a controller or the pitch wheel go on to set flags; the continue moves
    // on to the next assignment.
    if (assignment->controllerType() != InputRecord::JogEncoder ||
        (type != InputRecord::ControlChange && type != InputRecord::PitchWheel))
      continue;
    const int channel = assignment->msgChannel();
    // A negative channel means any channel and marks all 16 rows, while channel 3 marks row 2
    // alone.
    for (int c = 1; c <= 16; ++c) {
      if (channel >= 0 && channel != c)
        continue;
      if (type == InputRecord::PitchWheel) {
        _noMergePitch[c - 1].store(true, std::memory_order_relaxed);
        continue;
      }
      if (index >= 0 && index <= 127)
        _noMergeControllers[c - 1][index].store(true, std::memory_order_relaxed);
      if (fineValid)
        _noMergeControllers[c - 1][fine].store(true, std::memory_order_relaxed);
    }
  }
}

// Only builds the object. The caller puts it into _inputs and sees to the index.
std::shared_ptr<MIDIInputAssignment> MIDIDevice::_newInput(int number) {
  return std::make_shared<MIDIInputAssignment>(id(), number, name(), stateMap(), this, _timer.get());
}

std::shared_ptr<MIDIOutputAssignment> MIDIDevice::_newOutput(int number) {
  return std::make_shared<MIDIOutputAssignment>(id(), number, name(), stateMap(), this, _timer.get());
}

// Adds an output to the list shared with the worker. The exchange returns the old value, so the
// worker is woken only when the list goes from empty to filled, which can happen again after the
// outputs have been removed.
void MIDIDevice::_appendOutput(std::shared_ptr<MIDIOutputAssignment> output) {
  ListChange change(*this);
  _core->outputs.push_back(std::move(output));
  if (!_core->hasOutputs.exchange(true, std::memory_order_acq_rel))
    _core->worker->wakeForService();  // from now on it serves the marked feedback every few ms
}

// Takes an input off the list and, with unassign, tells it so afterwards. An unknown pointer
// changes nothing. The index is left to the caller, and its lists still hold the input until the
// rebuild.
void MIDIDevice::_dropInput(const MIDIInputAssignment* input, bool unassign) {
  const auto found = std::find_if(_inputs.begin(), _inputs.end(), [&](const auto& a) { return a.get() == input; });
  if (found == _inputs.end())
    return;
  // Held until the list is consistent: the destructor tells the target, whose observers may reach
  // back here.
  const std::shared_ptr<MIDIInputAssignment> held = *found;
  _inputs.erase(found);
  if (unassign)
    held->markUnassigned();
}

void MIDIDevice::_dropOutput(const MIDIOutputAssignment* output) {
  OutputList& outputs = _core->outputs;
  const auto found = std::find_if(outputs.begin(), outputs.end(), [&](const auto& o) { return o.get() == output; });
  if (found == outputs.end())
    return;
  // Keeps the output alive until the list and hasOutputs agree again, so its destructor runs last.
  const std::shared_ptr<MIDIOutputAssignment> held = *found;
  outputs.erase(found);
  _core->hasOutputs.store(!outputs.empty(), std::memory_order_release);
}

// Makes an input and, from a definition, its message, its default set-up and a feedback output.
// The device owns the result; the returned pointer is valid until the assignment is removed. The
// feedback takes number + 1, so with 7 for the input the caller must keep 8 free as well.
MIDIInputAssignment* MIDIDevice::createInputAssignment(int number, const MIDIMessageDefinition* definition,
                                                       const QString& feedbackSourcePath) {
  ListChange change(*this);
  _inputs.push_back(_newInput(number));
  // A counted copy, not a reference into the vector, so it stays valid below even if the list
  // changes.
  const std::shared_ptr<MIDIInputAssignment> input = _inputs.back();
  AssignmentLearner* learner = this->learner();
  // A plain input gets its message from its file element, which asks for the index rebuild.
  if (!definition || !learner)
    return input.get();
  using Record = MIDIInputAssignmentTranslator;
  // The -1 means no second controller number. Definitions of other types leave the input's message
  // as it was made.
  switch (definition->msgType) {
    case MIDIMessageDefinition::CC:
      input->setMessage(Record::ControlChange, definition->index, -1, definition->channel);
      break;
    case MIDIMessageDefinition::Note:
      input->setMessage(Record::Note, definition->index, -1, definition->channel);
      break;
    case MIDIMessageDefinition::Pitch:
      input->setMessage(Record::PitchWheel, definition->index, -1, definition->channel);
      break;
    default:
      break;
  }
  if (!definition->defSetup.isEmpty())
    learner->applyDefaultSetup(input.get(), definition->defSetup);
  if (definition->feedbackIndex >= 0 && !feedbackSourcePath.isEmpty()) {
    // Read back from the input, not from the definition, because the default set-up has been
    // applied in between. That is why NoteRange is accepted here although the switch above does
    // not set it.
    const int inputType = input->msgType();
    const int type = inputType == Record::Note || inputType == Record::NoteRange ? MIDIMessageDefinition::Note
                     : inputType == Record::PitchWheel                           ? MIDIMessageDefinition::Pitch
                                                                                 : MIDIMessageDefinition::CC;
    // The output definition of the control's feedback, found by the feedback's own number as a
    // learn finds it: the input's number may name another control of the unit.
    const MIDIMessageDefinition* outDef = _findDefinition(
        type, type == MIDIMessageDefinition::Pitch ? -1 : definition->feedbackIndex, input->msgChannel(), false);
    if (std::shared_ptr<MIDIOutputAssignment> output =
            _newFeedback(input.get(), number + 1, feedbackSourcePath, definition->feedbackIndex, false, outDef))
      _appendOutput(std::move(output));
  }
  // The input was listed before it had its message, so only this rebuild makes it reachable under
  // its number.
  _rebuildIndex();
  return input.get();
}

// Builds a feedback output but does not list it; the caller appends it. Returns null when the
// learner finds no feedback to configure. There must be a learner, as the pointer is used
// untested.
std::shared_ptr<MIDIOutputAssignment> MIDIDevice::_newFeedback(MIDIInputAssignment* input, int number,
                                                               const QString& sourcePath, int feedbackIndex,
                                                               bool explicitSource,
                                                               const MIDIMessageDefinition* outDef) {
  AssignmentLearner* learner = this->learner();
  std::shared_ptr<MIDIOutputAssignment> output = _newOutput(number);
  output->setSourcePath(sourcePath);
  if (!learner->configureLearnedFeedback(input, output.get(), feedbackIndex, explicitSource))
    return nullptr;
  if (outDef) {
    if (!outDef->defSetup.isEmpty())
      learner->applyDefaultSetup(output.get(), outDef->defSetup);
    // Done after the default set-up so that the number is feedbackIndex whatever the set-up put
    // there. Type and channel stay as the set-up left them.
    output->setMessage(output->msgType(), feedbackIndex, output->msgChannel());
  }
  return output;
}

// Without a definition the output is returned as made, for the caller to fill in. The device keeps
// it in its list either way.
MIDIOutputAssignment* MIDIDevice::createOutputAssignment(int number, const MIDIMessageDefinition* definition) {
  ListChange change(*this);
  std::shared_ptr<MIDIOutputAssignment> assignment = _newOutput(number);
  _appendOutput(assignment);
  if (!definition)
    return assignment.get();
  // Stays -1 for a definition type without an output counterpart. The message is then left alone,
  // but the default set-up still applies.
  int type = -1;
  switch (definition->msgType) {
    case MIDIMessageDefinition::CC:
      type = MIDIOutputAssignment::ControlChange;
      break;
    case MIDIMessageDefinition::Note:
      type = MIDIOutputAssignment::NoteOnNoteOff;
      break;
    case MIDIMessageDefinition::Pitch:
      type = MIDIOutputAssignment::PitchWheel;
      break;
    case MIDIMessageDefinition::Number:
      type = MIDIOutputAssignment::Number;
      break;
    case MIDIMessageDefinition::Text:
      type = MIDIOutputAssignment::Text;
      break;
    case MIDIMessageDefinition::Time:
      type = MIDIOutputAssignment::Time;
      break;
    default:
      break;
  }
  if (type >= 0)
    assignment->setMessage(type, definition->index, definition->channel);
  // The control's default set-up (a mode, a range) comes from the learner's defaults file.
  if (!definition->defSetup.isEmpty() && learner())
    learner()->applyDefaultSetup(assignment.get(), definition->defSetup);
  return assignment.get();
}

// Unlike _dropInput() this does not call markUnassigned(). The index still holds the input after
// the erase, so the rebuild releases the device's last reference, or the end of an IndexHold does
// if one is active. The caller's pointer must not be used after that.
void MIDIDevice::removeInputAssignment(MIDIInputAssignment* assignment) {
  ListChange change(*this);
  const auto found = std::find_if(_inputs.begin(), _inputs.end(), [&](const auto& a) { return a.get() == assignment; });
  if (found == _inputs.end())
    return;
  _inputs.erase(found);
  _rebuildIndex();
}

void MIDIDevice::removeOutputAssignment(MIDIOutputAssignment* assignment) {
  ListChange change(*this);
  OutputList& outputs = _core->outputs;
  outputs.erase(std::remove_if(outputs.begin(), outputs.end(), [&](const auto& o) { return o.get() == assignment; }),
                outputs.end());
  // Keeps the flag in step with the list. Left at true, it would have the worker go on serving
  // feedback for an empty list.
  _core->hasOutputs.store(!outputs.empty(), std::memory_order_release);
}

// Returns a copy with counted pointers, so a caller can walk it while the device's own list
// changes.
MIDIDevice::InputList MIDIDevice::inputAssignments() const {
  return _inputs;
}

MIDIDevice::OutputList MIDIDevice::outputAssignments() const {
  return _core->outputs;
}

// Removes at most one assignment, the first whose path matches, and looks among the inputs before
// the outputs. Returns false when neither list has the path.
bool MIDIDevice::deleteAssignment(QString assignmentPath) {
  ListChange change(*this);
  const auto input = std::find_if(_inputs.begin(), _inputs.end(),
                                  [&](const auto& a) { return a->assignmentPath() == assignmentPath; });
  if (input != _inputs.end()) {
    _inputs.erase(input);
    _rebuildIndex();
    return true;
  }
  OutputList& outputs = _core->outputs;
  const auto output = std::find_if(outputs.begin(), outputs.end(),
                                   [&](const auto& o) { return o->assignmentPath() == assignmentPath; });
  if (output == outputs.end())
    return false;
  outputs.erase(output);
  _core->hasOutputs.store(!outputs.empty(), std::memory_order_release);
  return true;
}

// Without all, inputs and outputs with a tell expression stay, in their old order. Dropped inputs
// are told that they are unassigned before they leave the list.
void MIDIDevice::clearAssignments(bool all) {
  ListChange change(*this);
  InputList kept;
  for (const auto& input : _inputs) {
    if (all || !input->hasTellExpression())
      input->markUnassigned();
    else
      kept.push_back(input);
  }
  // After the swap kept holds the old list. It is released only now, so _inputs is already the new
  // one if releasing an input leads back into the device.
  _inputs.swap(kept);
  kept.clear();
  _rebuildIndex();
  OutputList& outputs = _core->outputs;
  outputs.erase(
      std::remove_if(outputs.begin(), outputs.end(), [&](const auto& o) { return all || !o->hasTellExpression(); }),
      outputs.end());
  _core->hasOutputs.store(!outputs.empty(), std::memory_order_release);
}

void MIDIDevice::removeAssignmentsTo(QString statePath) {
  // An empty path would otherwise match assignments whose own path is empty and delete them.
  if (statePath.isEmpty())
    return;
  ListChange change(*this);
  const size_t before = _inputs.size();
  _inputs.erase(
      std::remove_if(_inputs.begin(), _inputs.end(), [&](const auto& a) { return a->targetPath() == statePath; }),
      _inputs.end());
  // A rebuild walks the whole index, so it is skipped when no input was removed.
  if (_inputs.size() != before)
    _rebuildIndex();
  OutputList& outputs = _core->outputs;
  outputs.erase(
      std::remove_if(outputs.begin(), outputs.end(), [&](const auto& o) { return o->sourcePath() == statePath; }),
      outputs.end());
  _core->hasOutputs.store(!outputs.empty(), std::memory_order_release);
}

// ---- synchronizing ------------------------------------------------------------------------------

void MIDIDevice::synchronize(bool quiet) {
  // Raised before the messages go out, so that an answer arriving at once already finds the device
  // synchronizing. A quiet call only sends and leaves flag and deadline alone.
  if (!quiet)
    _synchronizing.store(true, std::memory_order_release);
  _sendList(_syncMessages);
  if (quiet || !_timer)
    return;
  _timer->addTimeReceiver(this);
  _syncDeadline = _timer->time() + kSynchronizeSeconds;
}

// Called by the timer to end a synchronization once its deadline has passed. With a deadline of
// 12.0, time 12.0 changes nothing and 12.1 lowers the flag and takes the device off the timer.
void MIDIDevice::updateTime(double time, double, VelkTimer* timer) {
  // A negative deadline means that no synchronization is running.
  if (!(_syncDeadline < time) || _syncDeadline < 0.0)
    return;
  _synchronizing.store(false, std::memory_order_release);
  if (timer)
    timer->removeTimeReceiver(this);
  _syncDeadline = -1.0;
}

// ---- MIDI out -----------------------------------------------------------------------------------

juce::MidiMessage MIDIDevice::messageOf(const DeviceMessage& message) {
  // Stands in for a message that cannot be read: a sysex without content. _sendList() does not
  // filter it out.
  static const juce::uint8 kEmpty[] = {0xF0, 0xF7};
  const juce::MidiMessage empty(kEmpty, 2);
  std::vector<uint8_t> bytes;
  if (message.kind == DeviceMessage::Sysex) {
    if (!HexByteText::bytes(message.text, &bytes))
      return empty;
    // The text holds only the content of the sysex, so the frame is added here: bytes 7E 01 become
    // F0 7E 01 F7.
    bytes.insert(bytes.begin(), 0xF0);
    bytes.push_back(0xF7);
    return juce::MidiMessage(bytes.data(), int(bytes.size()));
  }
  // Three two-digit hex numbers at positions 0, 3 and 6; the characters between them are not
  // checked. The channel counts from 0: "02 07 64" is controller 7 with value 100 on channel 3.
  if (message.kind == DeviceMessage::CC && message.text.size() == 8) {
    bool ok[3] = {};
    const uint channel = message.text.mid(0, 2).toUInt(&ok[0], 16);
    const uint controller = message.text.mid(3, 2).toUInt(&ok[1], 16);
    const uint value = message.text.mid(6, 2).toUInt(&ok[2], 16);
    if (ok[0] && ok[1] && ok[2] && controller < 128 && value < 128)
      return Velk::MidiMessages::controllerEvent(int(channel) + 1, int(controller), int(value));
  }
  return empty;
}

void MIDIDevice::_sendList(const std::vector<DeviceMessage>& messages) {
  for (const DeviceMessage& message : messages)
    sendMidiMessage(messageOf(message));
}

void MIDIDevice::_refreshOutputs() {
  // Counted copies: a refresh may change the list.
  const OutputList outputs = outputAssignments();
  for (const auto& output : outputs)
    output->refresh();
}

// The common way out for finished messages. The plug-in's results go to _sendToPort() and not back
// through here, where they would be translated again.
void MIDIDevice::sendMidiMessage(const juce::MidiMessage& message) {
  MIDITranslator* translator = _translator.load(std::memory_order_acquire);
  if (!translator || !translator->translatesMidi()) {
    _sendToPort(message);
    return;
  }
  translator->outgoing(message, [this](const juce::MidiMessage& result) { _sendToPort(result); });
}

void MIDIDevice::_sendToPort(const juce::MidiMessage& message) {
  // The last step: a send from the worker may outlive the device (see the destructor).
  if (Velk::MidiOutputPort* output = _core->output.load(std::memory_order_acquire))
    output->sendMessageNow(message);
}

// Before the send, which is the last step of a send operation: a send from the worker may outlive
// the device (see the destructor).
void MIDIDevice::_reportActivity(bool input) {
  if (ControllerDeviceHandler* handler = _reporter.load(std::memory_order_acquire))
    handler->reportActivity(input);
}

// Plain MIDI has no message for a display text, so only a translator can turn it into bytes;
// without one nothing is sent or reported. setNumber() and setTime() work the same way.
void MIDIDevice::setText(int channel, int number, const char* text) {
  if (MIDITranslator* translator = _translator.load(std::memory_order_acquire)) {
    _reportActivity(false);
    translator->text(channel, number, text, [this](const juce::MidiMessage& m) { _sendToPort(m); });
  }
}

void MIDIDevice::setNumber(int channel, int number, float value) {
  if (MIDITranslator* translator = _translator.load(std::memory_order_acquire)) {
    _reportActivity(false);
    translator->number(channel, number, value, [this](const juce::MidiMessage& m) { _sendToPort(m); });
  }
}

void MIDIDevice::setTime(int channel, int number, int time1, int time2, int time3, int time4) {
  // The translator takes the four time fields as one array, in the order of the parameters.
  const int fields[4] = {time1, time2, time3, time4};
  if (MIDITranslator* translator = _translator.load(std::memory_order_acquire)) {
    _reportActivity(false);
    translator->time(channel, number, fields, [this](const juce::MidiMessage& m) { _sendToPort(m); });
  }
}

// Channels count from 1 in this and the following send methods, as the + 1 in messageOf() shows.
// The message still passes the translator.
void MIDIDevice::sendControlChange(int channel, int number, int value) {
  _reportActivity(false);
  sendMidiMessage(Velk::MidiMessages::controllerEvent(channel, number, value));
}

// The cast keeps the low eight bits, so 256 would be passed on as 0; velocities belong in 1 to
// 127, since receivers take 0 for a note-off.
void MIDIDevice::sendNoteOn(int channel, int note, int velocity) {
  _reportActivity(false);
  sendMidiMessage(Velk::MidiMessages::noteOn(channel, note, juce::uint8(velocity)));
}

void MIDIDevice::sendNoteOff(int channel, int note) {
  _reportActivity(false);
  sendMidiMessage(Velk::MidiMessages::noteOff(channel, note));
}

// The value has 14 bits, 0 to 16383 with the centre at 8192, the same scale processMidiMessage()
// builds from the two data bytes.
void MIDIDevice::sendPitchWheel(int channel, int value) {
  sendMidiMessage(Velk::MidiMessages::pitchWheel(channel, value));
}

// Pressure of a single key; sendChannelPressure() sends one value for the whole channel.
void MIDIDevice::sendAftertouch(int channel, int note, int value) {
  _reportActivity(false);
  sendMidiMessage(Velk::MidiMessages::aftertouchChange(channel, note, value));
}

void MIDIDevice::sendProgramChange(int channel, int program) {
  _reportActivity(false);
  sendMidiMessage(Velk::MidiMessages::programChange(channel, program));
}

void MIDIDevice::sendChannelPressure(int channel, int value) {
  _reportActivity(false);
  sendMidiMessage(Velk::MidiMessages::channelPressureChange(channel, value));
}

// One tick of the MIDI beat clock, a lone status byte without a channel. Receivers count 24 ticks
// to a quarter note, so the tempo comes from how often the caller calls this.
void MIDIDevice::sendClock() {
  _reportActivity(false);
  sendMidiMessage(juce::MidiMessage::midiClock());
}

// Receivers start from the beginning of the song and advance with the ticks that follow, so
// sendClock() has to go on being called.
void MIDIDevice::sendStart() {
  _reportActivity(false);
  sendMidiMessage(juce::MidiMessage::midiStart());
}

void MIDIDevice::sendStop() {
  _reportActivity(false);
  sendMidiMessage(juce::MidiMessage::midiStop());
}
