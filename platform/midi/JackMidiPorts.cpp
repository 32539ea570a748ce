/*
 * Puts the shared JACK client behind the port interfaces: a rescan refreshes the client and the
 * two name lists, and opening turns an index in those lists into a port object. Each port object
 * shares ownership of the client it was opened on, so it closes its port on that same client even
 * after a rescan has moved on to another.
 */
#include "platform/midi/JackMidiPorts.h"

namespace Velk {

namespace {

class JackInput : public MidiInputPort {
public:
  JackInput(std::shared_ptr<JackMidiClient> client, QString name)
      : _client(std::move(client)), _name(std::move(name)) {}
  ~JackInput() override {
    // Null when openInput failed, in which case there is nothing to close.
    if (_port)
      _client->close(_port);
  }

  bool open(MidiInputCallback& callback) {
    _port = _client->openInput(_name, *this, callback);
    return _port != nullptr;
  }
  QString name() const override { return _name; }
  void start() override { _client->setDelivering(_port, true); }
  void stop() override { _client->setDelivering(_port, false); }

private:
  std::shared_ptr<JackMidiClient> _client;
  QString _name;
  JackMidiClient::Port* _port = nullptr;
};

class JackOutput : public MidiOutputPort {
public:
  JackOutput(std::shared_ptr<JackMidiClient> client, QString name, JackMidiClient::Port* port)
      : _client(std::move(client)), _name(std::move(name)), _port(port) {}
  ~JackOutput() override { _client->close(_port); }

  QString name() const override { return _name; }
  void sendMessageNow(const juce::MidiMessage& message) override { _client->send(_port, message); }

private:
  std::shared_ptr<JackMidiClient> _client;
  QString _name;
  JackMidiClient::Port* _port;
};

}  // namespace

JackMidiPorts::JackMidiPorts() {
  rescan();
}

JackMidiPorts::~JackMidiPorts() = default;

void JackMidiPorts::rescan() {
  // Comes before the check for a dead client, which is let go below and out of reach of later
  // rescans.
  if (_client)
    _client->reportDrops();
  if (_client && !_client->alive()) {
    // reset gives up only this reference; open ports may still share the client, so its handle is
    // closed explicitly before a new client is opened.
    _client->retire();
    _client.reset();
  }
  if (!_client)
    _client = JackMidiClient::open();
  _inputs = _client ? _client->sourcePorts() : QStringList();
  _outputs = _client ? _client->sinkPorts() : QStringList();
}

std::unique_ptr<MidiInputPort> JackMidiPorts::openInput(int index, MidiInputCallback& callback) {
  if (!_client || index < 0 || index >= _inputs.size())
    return nullptr;
  auto input = std::make_unique<JackInput>(_client, _inputs[index]);
  if (!input->open(callback))
    return nullptr;
  return input;
}

std::unique_ptr<MidiOutputPort> JackMidiPorts::openOutput(int index) {
  if (!_client || index < 0 || index >= _outputs.size())
    return nullptr;
  // Opened before the object is built, so JackOutput holds a non-null port and its destructor
  // needs no check.
  JackMidiClient::Port* port = _client->openOutput(_outputs[index]);
  if (!port)
    return nullptr;
  return std::make_unique<JackOutput>(_client, _outputs[index], port);
}

}  // namespace Velk
