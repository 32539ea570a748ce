#pragma once
// MIDI ports in the test process: named loopback ports (what is sent to a port's output comes back
// on its input), a controller's ports (an input, an output or both, without loopback), a log of the messages sent to
// each output, messages injected on an input with a chosen time stamp, and scripted responders that answer a request on
// an output after a delay
// ("on F0 7E 7F 06 01 F7 answer F0 7E 00 06 02 11 22 F7 after 5 ms"), as a controller does.
//
// Threads: any. An injected or looped-back message reaches the callbacks on the thread that sent
// or injected it; a responder's answer on a thread of its own. Callbacks run outside the fake's
// lock, as a real port layer's input thread calls them apart from its senders (a callback that
// sends would otherwise take the device's locks and the fake's in the other order); an input's
// destructor waits until no delivery runs, so none runs once it has returned.

#include <juce_audio_basics/juce_audio_basics.h>

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/midi/MidiPortSystem.h"

class FakeMidiPorts : public Velk::MidiPortSystem {
public:
  explicit FakeMidiPorts(const QStringList& names = {}) {
    for (const QString& name : names)
      _ports.push_back({name, true, true, true});
    _listed = _ports;
  }
  ~FakeMidiPorts() override {
    for (std::thread& responder : _responders)
      responder.join();
  }

  /// A new loopback port; listed from the next rescan on.
  void addPort(const QString& name) {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    _ports.push_back({name, true, true, true});
  }
  /// A controller's port: an input, an output or both under one name; what is sent to it does not
  /// come back. Listed from the next rescan on.
  void addDevicePort(const QString& name, bool input, bool output) {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    _ports.push_back({name, input, output, false});
  }
  /// Unlists the port (both directions) from the next rescan on; open ports stay open.
  void removePort(const QString& name) {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    _ports.erase(std::remove_if(_ports.begin(), _ports.end(), [&](const Port& port) { return port.name == name; }),
                 _ports.end());
  }
  /// Delivers a message on the named input, with that time stamp, to every started input of it.
  void inject(const QString& input, const juce::MidiMessage& message, double timeStamp) {
    juce::MidiMessage stamped(message, timeStamp);
    std::vector<Input*> targets;
    {
      std::lock_guard<std::recursive_mutex> guard(_lock);
      for (Input* port : _inputs)
        if (port->name() == input && port->started)
          targets.push_back(port);
      _delivering += int(targets.size());
    }
    for (Input* port : targets)
      port->callback.handleIncomingMidiMessage(*port, stamped);
    if (targets.empty())
      return;
    std::lock_guard<std::recursive_mutex> guard(_lock);
    _delivering -= int(targets.size());
    _delivered.notify_all();
  }
  /// Every message sent to the named output so far, in order.
  std::vector<juce::MidiMessage> sent(const QString& output) const {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    const auto found = _sent.find(output);
    return found == _sent.end() ? std::vector<juce::MidiMessage>() : found->second;
  }
  /// When the named output is sent exactly `request`, `answer` arrives on its input after delayMs.
  void respond(const QString& output, std::vector<uint8_t> request, std::vector<uint8_t> answer, int delayMs) {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    _responses.push_back({output, std::move(request), std::move(answer), delayMs});
  }

  // ---- MidiPortSystem ----------------------------------------------------------------------------

  QStringList inputNames() const override { return _listedNames(&Port::input); }
  QStringList outputNames() const override { return _listedNames(&Port::output); }
  void rescan() override {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    _listed = _ports;
  }
  std::unique_ptr<Velk::MidiInputPort> openInput(int index, Velk::MidiInputCallback& callback) override {
    const QStringList names = inputNames();
    if (index < 0 || index >= names.size())
      return nullptr;
    return std::make_unique<Input>(*this, names[index], callback);
  }
  std::unique_ptr<Velk::MidiOutputPort> openOutput(int index) override {
    const QStringList names = outputNames();
    if (index < 0 || index >= names.size())
      return nullptr;
    return std::make_unique<Output>(*this, names[index]);
  }

private:
  struct Input : Velk::MidiInputPort {
    Input(FakeMidiPorts& ports, QString name, Velk::MidiInputCallback& callback)
        : ports(ports), portName(std::move(name)), callback(callback) {
      std::lock_guard<std::recursive_mutex> guard(ports._lock);
      ports._inputs.push_back(this);
    }
    ~Input() override {
      std::unique_lock<std::recursive_mutex> guard(ports._lock);
      ports._inputs.erase(std::remove(ports._inputs.begin(), ports._inputs.end(), this), ports._inputs.end());
      ports._delivered.wait(guard, [this] { return ports._delivering == 0; });
    }
    QString name() const override { return portName; }
    void start() override {
      std::lock_guard<std::recursive_mutex> guard(ports._lock);
      started = true;
    }
    void stop() override {
      std::lock_guard<std::recursive_mutex> guard(ports._lock);
      started = false;
    }

    FakeMidiPorts& ports;
    const QString portName;
    Velk::MidiInputCallback& callback;
    bool started = false;  // under the fake's lock
  };

  struct Output : Velk::MidiOutputPort {
    Output(FakeMidiPorts& ports, QString name) : ports(ports), portName(std::move(name)) {}
    QString name() const override { return portName; }
    void sendMessageNow(const juce::MidiMessage& message) override { ports._send(portName, message); }

    FakeMidiPorts& ports;
    const QString portName;
  };

  struct Port {
    QString name;
    bool input;
    bool output;
    bool loopback;
  };

  QStringList _listedNames(bool Port::*direction) const {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    QStringList names;
    for (const Port& port : _listed)
      if (port.*direction)
        names << port.name;
    return names;
  }
  bool _loopback(const QString& name) const {
    for (const Port& port : _ports)
      if (port.name == name)
        return port.loopback;
    return true;
  }

  struct Response {
    QString output;
    std::vector<uint8_t> request;
    std::vector<uint8_t> answer;
    int delayMs;
  };

  static double now() { return juce::Time::getMillisecondCounterHiRes() * 0.001; }

  void _send(const QString& output, const juce::MidiMessage& message) {
    bool loopback = false;
    {
      std::lock_guard<std::recursive_mutex> guard(_lock);
      _sent[output].push_back(message);
      loopback = _loopback(output);
      const std::vector<uint8_t> bytes(message.getRawData(), message.getRawData() + message.getRawDataSize());
      for (const Response& response : _responses)
        if (response.output == output && response.request == bytes)
          _responders.emplace_back([this, output, answer = response.answer, delayMs = response.delayMs] {
            QThread::msleep(static_cast<unsigned long>(delayMs));
            inject(output, juce::MidiMessage(answer.data(), int(answer.size())), now());
          });
    }
    if (loopback)
      inject(output, message, now());
  }

  mutable std::recursive_mutex _lock;  // guards everything below
  // Deliveries running outside the lock: counted under it by the injecting threads, waited for by
  // an input's destructor.
  int _delivering = 0;
  std::condition_variable_any _delivered;
  std::vector<Port> _ports;
  std::vector<Port> _listed;  // the ports as of the last rescan
  std::vector<Input*> _inputs;
  std::map<QString, std::vector<juce::MidiMessage>> _sent;
  std::vector<Response> _responses;
  std::vector<std::thread> _responders;  // joined by the destructor
};
