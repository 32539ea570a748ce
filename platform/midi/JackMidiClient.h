#pragma once
// Velk's one JACK client for MIDI ("Velk MIDI", apart from the audio client): the ports it
// registers for the inputs and outputs that are open, the process callback that moves their events
// between JACK's buffers and lock-free rings, and the input thread that hands received messages to
// the inputs' callbacks.
//
// Threads: open and close, sends and queries run on ordinary threads; the process callback on
// JACK's real-time thread; the input thread is the client's own. The process callback copies
// events and reads and writes atomics only. Its one system call is the post that wakes the input
// thread, at most once per cycle and only in a cycle in which an input received a message: the
// single exception to the audio thread's rule of no system call, since a polling input thread cost
// more processor than four playing decks.

#include <jack/types.h>
#include <semaphore.h>

#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/midi/MidiEventRing.h"

namespace juce {
class MidiMessage;
}

namespace Velk {

class MidiInputCallback;
class MidiInputPort;

class JackMidiClient {
public:
  /// Bytes of each port's ring; a longer message is refused at the send.
  static constexpr std::size_t kRingBytes = 64 * 1024;
  /// Ports open at the same time, inputs and outputs together.
  static constexpr int kMaxPorts = 64;

  /// For tests: told on the process thread at the start and the end of every cycle of every
  /// client, whether the cycle woke the input thread.
  class ProcessProbe {
  public:
    virtual void cycleBegins() = 0;
    virtual void cycleEnds(bool wokeInputThread) = 0;

  protected:
    ~ProcessProbe() = default;
  };
  static void setProcessProbe(ProcessProbe* probe);

  /// One open port of the client.
  struct Port;

  /// Opens the client on the default server; null when no server runs. The client is active (the
  /// server runs its process callback, a wake-up of its thread every cycle) only while a port is
  /// open: listing the ports needs no activation.
  static std::shared_ptr<JackMidiClient> open();
  ~JackMidiClient();
  JackMidiClient(const JackMidiClient&) = delete;
  JackMidiClient& operator=(const JackMidiClient&) = delete;

  /// False once the server has gone away: its ports are dead, sends are dropped.
  bool alive() const { return !_dead.load(std::memory_order_acquire); }
  /// Closes the handle of a client whose server has gone while its ports may still be open: libjack
  /// keeps one set of server connections for all clients of a process, so a new server is only
  /// joined once no client of the old one is left.
  void retire();
  /// Other clients' MIDI ports that send (our inputs) or that receive (our outputs), by full name.
  QStringList sourcePorts() const;
  QStringList sinkPorts() const;

  /// Registers a port of ours and connects the named source to it; null when that failed.
  Port* openInput(const QString& source, MidiInputPort& owner, MidiInputCallback& callback);
  /// Registers a port of ours and connects it to the named sink; null when that failed.
  Port* openOutput(const QString& sink);
  /// Disconnects and unregisters the port; no callback of it runs once this returns.
  void close(Port* port);
  /// Whether an input's messages reach its callback.
  void setDelivering(Port* port, bool delivering);
  /// Queues a message for the port's sink, one period after now; dropped (and counted) when the
  /// ring is full or the server has gone. Never blocks.
  void send(Port* port, const juce::MidiMessage& message);
  /// Warns once for the messages dropped on each port since the last report.
  void reportDrops();

private:
  class InputThread;

  JackMidiClient() = default;
  QStringList _ports(unsigned long flags) const;
  jack_port_t* _register(bool input);
  bool _open(Port* port);
  void _closeLocked(Port* port);
  /// Deactivates the client when no port is open (under _lifecycleLock).
  void _restWhenUnused();
  void _deliverInputs();
  void _reportDropsLocked();

  static int _process(unsigned frames, void* self);
  static void _shutdown(jack_status_t code, const char* reason, void* self);
  bool _receive(Port& port, unsigned frames, uint64_t cycleStart);
  void _transmit(Port& port, unsigned frames, unsigned cycleStart);

  // Set at open; closed and cleared by retire under _lifecycleLock, _portsLock and every port's
  // sendLock, after which no thread touches it (every use checks alive() first, sends under their
  // sendLock).
  jack_client_t* _client = nullptr;
  // Set by JACK's shutdown notification, read by every thread.
  std::atomic<bool> _dead{false};

  // The open ports: written by open and close under _portsLock, read by the process callback
  // (acquire). A port leaves the table before it is freed, and close waits until the process
  // callback has left the cycle in which it could still see it (_cycle odd: inside a cycle).
  std::array<std::atomic<Port*>, kMaxPorts> _table{};
  std::atomic<uint64_t> _cycle{0};  // written by the process thread, read by close
  // Frame time extension to 64 bits: the process thread's own.
  uint32_t _lastCycleStart = 0;
  uint64_t _wraps = 0;

  // Serialises open and close, so that the input thread starts and stops in their order.
  std::mutex _lifecycleLock;
  bool _active = false;  // whether the client is activated; under _lifecycleLock
  // Guards the port list and port numbers (open, close, the input thread's delivery, reports).
  std::mutex _portsLock;
  std::vector<Port*> _openPorts;  // every open port, under _portsLock
  int _nextPortNumber = 1;        // under _portsLock

  // The input thread waits on _inputReady; the process callback posts it.
  sem_t _inputReady;
  std::unique_ptr<InputThread> _inputThread;  // runs while an input is open; under _lifecycleLock
  std::vector<uint8_t> _delivery;             // the input thread's copy of one event
  double _sampleRate = 44100.0;               // set at open
};

}  // namespace Velk
