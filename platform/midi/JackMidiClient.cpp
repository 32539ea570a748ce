#include "platform/midi/JackMidiClient.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/midi/JackCycleOrder.h"
#include "platform/midi/MidiPortSystem.h"

namespace Velk {

namespace {

constexpr const char* kClientName = "Velk MIDI";
// On JUCE's 0..10 scale, as the beat clock sender asks: the input thread carries jog wheels.
constexpr int kInputThreadPriority = 8;

// Written by tests before the servers they watch run, read by every process thread.
std::atomic<JackMidiClient::ProcessProbe*> processProbe{nullptr};

/// Whether JACK delivered a whole message: a status byte first, as many bytes as the status asks,
/// every data byte below 80, and a system-exclusive message that ends in F7. Anything else (a sysex
/// split over events, a stray data byte, a data byte with the status bit) is refused and counted:
/// the layers above index their tables with the data bytes.
bool isComplete(const uint8_t* data, std::size_t size) {
  if (size == 0 || data[0] < 0x80 || data[0] == 0xF7)
    return false;
  std::size_t dataEnd = size;
  if (data[0] == 0xF0) {
    if (size < 2 || data[size - 1] != 0xF7)
      return false;
    dataEnd = size - 1;
  } else if (int(size) != juce::MidiMessage::getMessageLengthFromFirstByte(data[0])) {
    return false;
  }
  return std::all_of(data + 1, data + dataEnd, [](uint8_t byte) { return byte < 0x80; });
}

}  // namespace

struct JackMidiClient::Port {
  Port(bool isInput, const QString& peerName) : input(isInput), peer(peerName), ring(kRingBytes) {}

  const bool input;
  const QString peer;  // the other client's port, by full name
  jack_port_t* jackPort = nullptr;
  // Inputs: the process thread writes, the input thread reads. Outputs: senders write (one at a
  // time, under sendLock, which the process thread never takes), the process thread reads.
  MidiEventRing ring;
  std::mutex sendLock;
  // Messages the ring had no room for: raised by the ring's producer, taken by the drop report.
  std::atomic<uint64_t> dropped{0};
  // Inputs: malformed messages refused, raised by the process thread, taken by the drop report.
  std::atomic<uint64_t> refused{0};

  // Inputs only: set at open. delivering is written by start and stop, read by the input thread.
  MidiInputPort* owner = nullptr;
  MidiInputCallback* callback = nullptr;
  std::atomic<bool> delivering{false};
};

/// Sleeps on the client's semaphore and delivers what the inputs received.
class JackMidiClient::InputThread : public juce::Thread {
public:
  explicit InputThread(JackMidiClient& client) : juce::Thread("Velk MIDI input"), _client(client) {}

  void run() override {
    while (!threadShouldExit()) {
      while (sem_wait(&_client._inputReady) != 0 && errno == EINTR) {
      }
      if (threadShouldExit())
        break;
      _client._deliverInputs();
    }
  }

  void stop() {
    signalThreadShouldExit();
    sem_post(&_client._inputReady);
    waitForThreadToExit(-1);
  }

private:
  JackMidiClient& _client;
};

void JackMidiClient::setProcessProbe(ProcessProbe* probe) {
  processProbe.store(probe, std::memory_order_release);
}

std::shared_ptr<JackMidiClient> JackMidiClient::open() {
  jack_status_t status{};
  jack_client_t* client = jack_client_open(kClientName, JackNoStartServer, &status);
  if (!client)
    return nullptr;
  std::shared_ptr<JackMidiClient> result(new JackMidiClient);
  result->_client = client;
  result->_sampleRate = double(jack_get_sample_rate(client));
  result->_delivery.resize(kRingBytes);
  sem_init(&result->_inputReady, 0, 0);
  jack_on_info_shutdown(client, &JackMidiClient::_shutdown, result.get());
  if (jack_set_process_callback(client, &JackMidiClient::_process, result.get()) != 0) {
    qWarning("JackMidiPorts: the client \"%s\" takes no process callback", kClientName);
    return nullptr;  // the destructor closes the client
  }
  return result;
}

JackMidiClient::~JackMidiClient() {
  if (_client) {
    if (alive())
      jack_deactivate(_client);
    jack_client_close(_client);
  }
  sem_destroy(&_inputReady);
}

void JackMidiClient::retire() {
  if (alive())
    return;
  std::lock_guard<std::mutex> lifecycle(_lifecycleLock);
  std::lock_guard<std::mutex> guard(_portsLock);
  std::vector<std::unique_lock<std::mutex>> senders;
  for (Port* port : _openPorts)
    senders.emplace_back(port->sendLock);
  if (_client)
    jack_client_close(_client);
  _client = nullptr;
}

// ---- Ports ---------------------------------------------------------------------------------------

QStringList JackMidiClient::sourcePorts() const {
  return _ports(JackPortIsOutput);
}

QStringList JackMidiClient::sinkPorts() const {
  return _ports(JackPortIsInput);
}

QStringList JackMidiClient::_ports(unsigned long flags) const {
  QStringList names;
  if (!alive())
    return names;
  const char** ports = jack_get_ports(_client, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
  if (!ports)
    return names;
  // Velk's own ports are never offered: this client's, nor those of another "Velk MIDI" client
  // (JACK names a second one "Velk MIDI-01").
  for (const char** name = ports; *name; ++name) {
    const jack_port_t* port = jack_port_by_name(_client, *name);
    if (port && !jack_port_is_mine(_client, port) && std::strncmp(*name, kClientName, std::strlen(kClientName)) != 0)
      names << QString::fromUtf8(*name);
  }
  jack_free(ports);
  return names;
}

jack_port_t* JackMidiClient::_register(bool input) {
  int number;
  {
    std::lock_guard<std::mutex> guard(_portsLock);
    number = _nextPortNumber++;
  }
  const std::string name = (input ? "in_" : "out_") + std::to_string(number);
  return jack_port_register(_client, name.c_str(), JACK_DEFAULT_MIDI_TYPE, input ? JackPortIsInput : JackPortIsOutput,
                            0);
}

JackMidiClient::Port* JackMidiClient::openInput(const QString& source, MidiInputPort& owner,
                                                MidiInputCallback& callback) {
  std::lock_guard<std::mutex> lifecycle(_lifecycleLock);
  auto port = std::make_unique<Port>(true, source);
  port->owner = &owner;
  port->callback = &callback;
  if (!_open(port.get()))
    return nullptr;
  if (jack_connect(_client, source.toUtf8().constData(), jack_port_name(port->jackPort)) != 0) {
    qWarning("JackMidiPorts: the input \"%s\" could not be connected", qUtf8Printable(source));
    _closeLocked(port.get());
    _restWhenUnused();
    return nullptr;
  }
  if (!_inputThread) {
    _inputThread = std::make_unique<InputThread>(*this);
    juce::Thread::RealtimeOptions options;
    options.priority = kInputThreadPriority;
    if (!_inputThread->startRealtimeThread(options)) {
      static std::atomic<bool> warned{false};
      if (!warned.exchange(true))
        qWarning("JackMidiPorts: no real-time scheduling allowed; MIDI input runs on an ordinary thread");
      _inputThread->startThread();
    }
  }
  return port.release();
}

JackMidiClient::Port* JackMidiClient::openOutput(const QString& sink) {
  std::lock_guard<std::mutex> lifecycle(_lifecycleLock);
  auto port = std::make_unique<Port>(false, sink);
  if (!_open(port.get()))
    return nullptr;
  if (jack_connect(_client, jack_port_name(port->jackPort), sink.toUtf8().constData()) != 0) {
    qWarning("JackMidiPorts: the output \"%s\" could not be connected", qUtf8Printable(sink));
    _closeLocked(port.get());
    _restWhenUnused();
    return nullptr;
  }
  return port.release();
}

bool JackMidiClient::_open(Port* port) {
  if (!alive())
    return false;
  port->jackPort = _register(port->input);
  if (!port->jackPort) {
    qWarning("JackMidiPorts: no port could be registered for \"%s\"", qUtf8Printable(port->peer));
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(_portsLock);
    const auto free = std::find_if(_table.begin(), _table.end(), [](const std::atomic<Port*>& slot) {
      return slot.load(std::memory_order_relaxed) == nullptr;
    });
    if (free == _table.end()) {
      qWarning("JackMidiPorts: more than %d ports are open; \"%s\" is not opened", kMaxPorts,
               qUtf8Printable(port->peer));
      jack_port_unregister(_client, port->jackPort);
      return false;
    }
    _openPorts.push_back(port);
    free->store(port, std::memory_order_seq_cst);
  }
  // The first open port wakes the client: its connection and its cycles need it active.
  if (!_active) {
    if (jack_activate(_client) != 0) {
      qWarning("JackMidiPorts: the client \"%s\" could not be activated", kClientName);
      _closeLocked(port);
      return false;
    }
    _active = true;
  }
  return true;
}

void JackMidiClient::close(Port* port) {
  std::lock_guard<std::mutex> lifecycle(_lifecycleLock);
  _closeLocked(port);
  const bool inputsLeft = [&] {
    std::lock_guard<std::mutex> guard(_portsLock);
    return std::any_of(_openPorts.begin(), _openPorts.end(), [](const Port* p) { return p->input; });
  }();
  if (_inputThread && !inputsLeft) {
    _inputThread->stop();
    _inputThread.reset();
  }
  delete port;
  _restWhenUnused();
}

void JackMidiClient::_restWhenUnused() {
  // With no port open the client rests: the server no longer wakes its thread every cycle.
  const bool portsLeft = [&] {
    std::lock_guard<std::mutex> guard(_portsLock);
    return !_openPorts.empty();
  }();
  if (_active && !portsLeft) {
    if (alive())
      jack_deactivate(_client);
    _active = false;
  }
}

void JackMidiClient::_closeLocked(Port* port) {
  {
    // Under _portsLock the input thread delivers nothing: once the port has left the list, no
    // callback of it runs.
    std::lock_guard<std::mutex> guard(_portsLock);
    _reportDropsLocked();
    _openPorts.erase(std::remove(_openPorts.begin(), _openPorts.end(), port), _openPorts.end());
    for (std::atomic<Port*>& slot : _table)
      if (slot.load(std::memory_order_relaxed) == port)
        slot.store(nullptr, std::memory_order_seq_cst);
  }
  // A cycle that began before the port left the table may still use it: wait for its end. A
  // server that has gone runs no cycle any more.
  const uint64_t cycle = _cycle.load(std::memory_order_seq_cst);
  if (cycle % 2 == 1)
    while (_cycle.load(std::memory_order_seq_cst) == cycle && alive())
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  if (alive())
    jack_port_unregister(_client, port->jackPort);
}

void JackMidiClient::setDelivering(Port* port, bool delivering) {
  port->delivering.store(delivering, std::memory_order_release);
}

void JackMidiClient::send(Port* port, const juce::MidiMessage& message) {
  const int size = message.getRawDataSize();
  if (size <= 0)
    return;
  if (std::size_t(size) > port->ring.maxEventBytes()) {
    qWarning("JackMidiPorts: a message of %d bytes to \"%s\" is refused; at most %d fit", size,
             qUtf8Printable(port->peer), int(port->ring.maxEventBytes()));
    return;
  }
  std::lock_guard<std::mutex> guard(port->sendLock);
  if (!alive())
    return;
  // Stamped under the lock, so the ring's order is the order of the stamps.
  const jack_nframes_t now = jack_frame_time(_client);
  if (!port->ring.write(now, message.getRawData(), uint32_t(size)))
    port->dropped.fetch_add(1, std::memory_order_relaxed);
}

void JackMidiClient::reportDrops() {
  std::lock_guard<std::mutex> guard(_portsLock);
  _reportDropsLocked();
}

void JackMidiClient::_reportDropsLocked() {
  for (Port* port : _openPorts) {
    if (const uint64_t dropped = port->dropped.exchange(0, std::memory_order_relaxed))
      qWarning("JackMidiPorts: %llu messages %s \"%s\" were dropped: the port's ring was full",
               static_cast<unsigned long long>(dropped), port->input ? "from" : "to", qUtf8Printable(port->peer));
    if (const uint64_t refused = port->refused.exchange(0, std::memory_order_relaxed))
      qWarning("JackMidiPorts: %llu malformed messages from \"%s\" were refused",
               static_cast<unsigned long long>(refused), qUtf8Printable(port->peer));
  }
}

// ---- Input thread --------------------------------------------------------------------------------

void JackMidiClient::_deliverInputs() {
  std::lock_guard<std::mutex> guard(_portsLock);
  for (Port* port : _openPorts) {
    if (!port->input)
      continue;
    MidiEventRing::Header header;
    while (port->ring.peek(header)) {
      port->ring.copyFront(header, _delivery.data());
      port->ring.pop(header);
      if (!port->delivering.load(std::memory_order_acquire))
        continue;
      const juce::MidiMessage message(_delivery.data(), int(header.size), double(header.frame) / _sampleRate);
      port->callback->handleIncomingMidiMessage(*port->owner, message);
    }
  }
  _reportDropsLocked();
}

// ---- Process thread ------------------------------------------------------------------------------

int JackMidiClient::_process(unsigned frames, void* self) {
  JackCycleOrder::callbackBegins();
  auto* client = static_cast<JackMidiClient*>(self);
  ProcessProbe* probe = processProbe.load(std::memory_order_acquire);
  if (probe)
    probe->cycleBegins();
  client->_cycle.fetch_add(1, std::memory_order_seq_cst);  // odd: inside a cycle
  const jack_nframes_t cycleStart = jack_last_frame_time(client->_client);
  if (cycleStart < client->_lastCycleStart)
    ++client->_wraps;
  client->_lastCycleStart = cycleStart;
  const uint64_t cycleStart64 = (client->_wraps << 32) | cycleStart;
  bool received = false;
  for (std::atomic<Port*>& slot : client->_table) {
    Port* port = slot.load(std::memory_order_seq_cst);
    if (!port)
      continue;
    if (port->input)
      received |= client->_receive(*port, frames, cycleStart64);
    else
      client->_transmit(*port, frames, cycleStart);
  }
  if (received)
    sem_post(&client->_inputReady);
  client->_cycle.fetch_add(1, std::memory_order_seq_cst);
  if (probe)
    probe->cycleEnds(received);
  JackCycleOrder::callbackEnds();
  return 0;
}

void JackMidiClient::_shutdown(jack_status_t, const char* reason, void* self) {
  static_cast<JackMidiClient*>(self)->_dead.store(true, std::memory_order_release);
  qWarning("JackMidiPorts: the JACK server has gone (%s); its MIDI ports are dead", reason ? reason : "");
}

bool JackMidiClient::_receive(Port& port, unsigned frames, uint64_t cycleStart) {
  void* buffer = jack_port_get_buffer(port.jackPort, frames);
  const uint32_t count = jack_midi_get_event_count(buffer);
  bool stored = false;
  for (uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, buffer, i) != 0)
      continue;
    if (!isComplete(event.buffer, event.size)) {
      port.refused.fetch_add(1, std::memory_order_relaxed);
      stored = true;  // wakes the input thread, which reports it
      continue;
    }
    if (port.ring.write(cycleStart + event.time, event.buffer, uint32_t(event.size)))
      stored = true;
    else
      port.dropped.fetch_add(1, std::memory_order_relaxed);
  }
  return stored;
}

void JackMidiClient::_transmit(Port& port, unsigned frames, unsigned cycleStart) {
  void* buffer = jack_port_get_buffer(port.jackPort, frames);
  jack_midi_clear_buffer(buffer);
  jack_nframes_t last = 0;
  bool wrote = false;
  MidiEventRing::Header header;
  while (port.ring.peek(header)) {
    // Every message leaves one period after its send, at the same place in the cycle: the spacing
    // of the sends survives. A message sent late for its cycle leaves at the cycle's start.
    const int32_t due = int32_t(uint32_t(header.frame) + frames - cycleStart);
    if (due >= int32_t(frames))
      break;
    const jack_nframes_t at = std::max(jack_nframes_t(std::max(due, 0)), last);
    jack_midi_data_t* out = jack_midi_event_reserve(buffer, at, header.size);
    if (!out) {
      // A message that does not fit an empty buffer never will.
      if (wrote)
        break;
      port.ring.pop(header);
      port.dropped.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    port.ring.copyFront(header, out);
    port.ring.pop(header);
    last = at;
    wrote = true;
  }
}

}  // namespace Velk
