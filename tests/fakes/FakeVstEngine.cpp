/*
 * Plays the engine's half of the plug-in host exchange over two rings in one shared block: control
 * data and audio input go out through the host ring, and answers come back through the plug-in
 * ring. A control change is published and its effect polled for with waitFor(), while an audio
 * block is signalled through a pair of semaphores. The handshake has to come before the first
 * block, and each sendBlock() is paired with one receiveBlock(), which matches the answer by the
 * shared sequence number.
 */
#include "fakes/FakeVstEngine.h"

#include "common/vstexchange/VstHostArgument.h"

#include "platform/ipc/NamedSemaphore.h"
#include "platform/ipc/SharedMemoryHandler.h"
#include "platform/ipc/SharedMemoryMapping.h"

#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QThread>

#include <cstring>

using namespace Velk::VstExchange;

// Every early return but the one for a small block leaves _valid false, so check isValid() before
// using anything else.
FakeVstEngine::FakeVstEngine(std::size_t blockSize) {
  for (int digit = 0; digit < 12; ++digit)
    _uuid += QChar('0' + int(QRandomGenerator::global()->bounded(10)));
  _hostSemaphore.reset(Velk::NamedSemaphore::create(hostSemaphoreName(_uuid)));
  _pluginSemaphore.reset(Velk::NamedSemaphore::create(pluginSemaphoreName(_uuid)));
  _mapping = Velk::SharedMemoryMapping::create(baseName(_uuid), blockSize);
  if (!_hostSemaphore || !_pluginSemaphore || !_mapping)
    return;
  auto* view = static_cast<unsigned char*>(_mapping->data());
  // A block too small for the exchange gets no rings: the host must refuse it before touching them.
  if (blockSize < kBlockSize) {
    // Valid here means only that the block and semaphores exist. Both rings stay null, so
    // control(), pluginSlot() and the calls built on them must not be used on such an engine.
    _valid = true;
    return;
  }
  _hostRing.reset(Velk::SharedMemoryHandler::create(kWriterSlots, kHostSlotSize, view, hostLockName(_uuid)));
  _pluginRing.reset(Velk::SharedMemoryHandler::create(kWriterSlots, kPluginSlotSize, view + kPluginRingOffset,
                                                      pluginLockName(_uuid)));
  if (!_hostRing || !_pluginRing)
    return;
  // As the engine does before it starts the host: nothing chosen, nothing tracked.
  auto* host = static_cast<HostSlot*>(_hostRing->acquireWrite());
  for (int i = 0; i < 2; ++i) {
    host->buttons[i].index = -1;
    host->knobs[i].index = -1;
  }
  for (std::int32_t& index : host->tracked)
    index = -1;
  _hostRing->publish();
  auto* plugin = static_cast<PluginSlot*>(_pluginRing->acquireWrite());
  for (TrackedRecord& record : plugin->tracked)
    record.index = -1;
  _pluginRing->publish();
  _valid = true;
}

FakeVstEngine::~FakeVstEngine() {
  // The rings point into the mapping.
  _hostRing.reset();
  _pluginRing.reset();
}

QString FakeVstEngine::sessionPresetPath(const QString& folder, int deck, const QString& pluginPath) {
  // The full qualification matters: an unqualified call would find this member first and recurse.
  return Velk::VstExchange::sessionPresetPath(folder, deck, pluginPath);
}

QString FakeVstEngine::argument(const Arguments& arguments) const {
  Velk::VstExchange::HostArguments host;
  host.organizationName = "Corvane";
  host.applicationName = "Velk";
  host.pluginPath = arguments.path;
  // The semaphores, block and ring locks are all named from this uuid, which is how the host finds
  // this engine's objects.
  host.uuid = _uuid;
  host.deck = arguments.deck;
  host.presetFolder = arguments.presetFolder;
  host.checkOnly = arguments.checkOnly;
  host.shouldLoadEffect = arguments.shouldLoadEffect;
  return Velk::VstExchange::hostArgument(host);
}

void FakeVstEngine::control(const std::function<void(HostSlot&)>& change) {
  auto* slot = static_cast<HostSlot*>(_hostRing->acquireWrite());
  if (!slot)
    return;
  // The change runs before the counter moves, so it sees the previous counter value. When no slot
  // could be acquired it is not run at all.
  change(*slot);
  slot->exchangeCounter += 1;
  _hostRing->publish();
}

std::unique_ptr<FakeVstEngine::PluginSlot> FakeVstEngine::pluginSlot() {
  auto copy = std::make_unique<PluginSlot>();
  const void* slot = _pluginRing->acquireRead();
  if (slot)
    std::memcpy(copy.get(), slot, sizeof(PluginSlot));
  _pluginRing->publish();
  return copy;
}

bool FakeVstEngine::waitFor(const std::function<bool(const PluginSlot&)>& condition, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    // The condition is tested before the deadline, so a timeout of 0 still gets one look, and the
    // last pump or sleep is followed by a final test.
    if (condition(*pluginSlot()))
      return true;
    if (deadline.hasExpired())
      return false;
    if (_pump)
      _pump();
    else
      QThread::usleep(200);
  }
}

bool FakeVstEngine::queryName(int index, QByteArray* name, double* value, int timeoutMs) {
  // Counting on from the last answer tells a new answer from an old one: with the answer counter
  // at 4, the query goes out as 5 and the wait ends at 6.
  const std::int32_t answered = pluginSlot()->nameAnswerCounter;
  control([&](HostSlot& host) {
    host.queriedIndex = index;
    host.nameQueryCounter = answered + 1;
  });
  // The host answers a query with its counter + 1.
  if (!waitFor([&](const PluginSlot& plugin) { return plugin.nameAnswerCounter == answered + 2; }, timeoutMs))
    return false;
  const std::unique_ptr<PluginSlot> slot = pluginSlot();
  // The length is capped at kNameBytes, so a name that fills its field without a terminator is not
  // read past its end.
  if (name)
    *name = QByteArray(slot->parameterName, int(qstrnlen(slot->parameterName, kNameBytes)));
  if (value)
    *value = slot->parameterValue;
  return true;
}

// The timeout applies to each wait, not to the whole handshake: three parameters without a pump
// make up to five waits. Names and values are appended, so after a failure the lists may hold the
// first few answers.
bool FakeVstEngine::handshake(QStringList* names, std::vector<double>* values, int timeoutMs) {
  if (!waitFor([](const PluginSlot& plugin) { return plugin.ready != 0; }, timeoutMs))
    return false;
  const int count = pluginSlot()->parameterCount;
  if (count < 0 || count > kMaxParameters)
    return false;
  for (int index = 0; index < count; ++index) {
    QByteArray name;
    double value = 0.0;
    if (!queryName(index, &name, &value, timeoutMs))
      return false;
    if (names)
      names->append(QString::fromUtf8(name));
    if (values)
      values->push_back(value);
  }
  control([](HostSlot& host) { host.start = 1; });
  // With a pump, success means the cycle was run; audioStarted is not checked.
  if (_pump) {
    _pump();
    return true;
  }
  return waitFor([](const PluginSlot& plugin) { return plugin.audioStarted != 0; }, timeoutMs);
}

bool FakeVstEngine::processBlock(const float* left, const float* right, int frames, double sampleRate, float* outLeft,
                                 float* outRight, int timeoutMs) {
  // One deadline covers both halves: if sending and pumping take 300 of 1000 ms, receiving gets
  // the remaining 700.
  const QDeadlineTimer deadline(timeoutMs);
  if (!sendBlock(left, right, frames, sampleRate, int(deadline.remainingTime())))
    return false;
  if (_pump)
    _pump();
  return receiveBlock(outLeft, outRight, frames, int(deadline.remainingTime()));
}

bool FakeVstEngine::sendBlock(const float* left, const float* right, int frames, double sampleRate, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  // The number advances even if the lock then times out, so blocks count 2, 4, 6 and a late answer
  // to an earlier one cannot match.
  _sequence += 2;
  auto* slot = static_cast<HostSlot*>(_hostRing->acquireWrite(timeoutMs));
  if (!slot)
    return false;
  slot->sequence = _sequence;
  slot->frameCount = frames;
  slot->sampleRate = sampleRate;
  // Only the copy is clamped. The slot carries the frame count as given, so a test can send the
  // host a negative or oversized count without overrunning the buffers.
  const int copied = frames < 0 ? 0 : (frames > kMaxFrames ? kMaxFrames : frames);
  float* inLeft = hostInput(slot, 0);
  float* inRight = hostInput(slot, 1);
  for (int i = 0; i < copied; ++i) {
    inLeft[i] = left[i] + 1e-30f;
    inRight[i] = right[i] + 1e-30f;
  }
  _hostRing->publish(int(deadline.remainingTime()));
  // Waking comes after publishing, so the host finds the new block when it runs.
  _pluginSemaphore->wake();
  return true;
}

bool FakeVstEngine::receiveBlock(float* outLeft, float* outRight, int frames, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  if (!_hostSemaphore->lock(timeoutMs))
    return false;
  const int copied = frames < 0 ? 0 : (frames > kMaxFrames ? kMaxFrames : frames);
  const auto* plugin = static_cast<const PluginSlot*>(_pluginRing->acquireRead(int(deadline.remainingTime())));
  // A wake-up alone is not enough: the host must be running and have processed exactly the last
  // block sent. Null outputs skip the copy but leave the result unchanged.
  const bool answered = plugin && plugin->state == kStateRunning && plugin->processedSequence == _sequence;
  if (answered && outLeft && outRight) {
    std::memcpy(outLeft, pluginOutput(plugin, 0), sizeof(float) * std::size_t(copied));
    std::memcpy(outRight, pluginOutput(plugin, 1), sizeof(float) * std::size_t(copied));
  }
  _pluginRing->publish();
  return answered;
}

bool FakeVstEngine::stop(int timeoutMs) {
  control([](HostSlot& host) { host.quit = 1; });
  _pluginSemaphore->wake();
  if (_pump)
    _pump();
  // This is the semaphore that also announces block answers, so collect any outstanding block
  // before stopping.
  return _hostSemaphore->lock(timeoutMs);
}
