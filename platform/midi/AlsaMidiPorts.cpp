/*
 * Keeps JUCE's lists of ALSA inputs and outputs, and wraps each device it opens in an adapter with
 * the port interface. rescan fills both lists; the name lists and the open methods read them, so
 * an index counts only until the next rescan. After opening, the caller owns the adapter and
 * messages flow straight between it and the JUCE device.
 */
#include "platform/midi/AlsaMidiPorts.h"

#include <QFileInfo>
#include <QtGlobal>

namespace Velk {

namespace {

QString toQString(const juce::String& text) {
  return QString::fromUtf8(text.toRawUTF8());
}

// Keeps the devices' order and repeated names, so the position of a name is the index the open
// methods take.
QStringList namesOf(const juce::Array<juce::MidiDeviceInfo>& devices) {
  QStringList names;
  for (const juce::MidiDeviceInfo& device : devices)
    names << toQString(device.name);
  return names;
}

/// An open ALSA input: JUCE's input with an adapter that passes its messages on. JUCE hands
/// partial system-exclusive messages to a callback of their own, which this one leaves out.
class AlsaInput : public MidiInputPort, private juce::MidiInputCallback {
public:
  // The callback is held by reference and must outlive the port.
  AlsaInput(QString name, Velk::MidiInputCallback& callback) : _name(std::move(name)), _callback(callback) {}
  ~AlsaInput() override { _input.reset(); }  // stops JUCE's input before the adapter goes

  // Must succeed before start or stop, which use _input unchecked; openInput hands out no port for
  // which this failed.
  bool open(const juce::String& identifier) {
    _input = juce::MidiInput::openDevice(identifier, this);
    return _input != nullptr;
  }
  QString name() const override { return _name; }
  void start() override { _input->start(); }
  void stop() override { _input->stop(); }

private:
  // Passes this port along as the source, so one callback can tell several inputs apart.
  void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message) override {
    _callback.handleIncomingMidiMessage(*this, message);
  }

  QString _name;
  Velk::MidiInputCallback& _callback;
  std::unique_ptr<juce::MidiInput> _input;
};

class AlsaOutput : public MidiOutputPort {
public:
  AlsaOutput(QString name, std::unique_ptr<juce::MidiOutput> output)
      : _name(std::move(name)), _output(std::move(output)) {}

  QString name() const override { return _name; }
  void sendMessageNow(const juce::MidiMessage& message) override { _output->sendMessageNow(message); }

private:
  QString _name;
  std::unique_ptr<juce::MidiOutput> _output;
};

}  // namespace

AlsaMidiPorts::AlsaMidiPorts() {
  rescan();
}

QStringList AlsaMidiPorts::inputNames() const {
  return namesOf(_inputs);
}

QStringList AlsaMidiPorts::outputNames() const {
  return namesOf(_outputs);
}

// Both lists are emptied before the device check, so no port of an earlier scan stays listed once
// the sequencer is gone.
void AlsaMidiPorts::rescan() {
  _inputs.clear();
  _outputs.clear();
  if (!QFileInfo::exists(kSequencerDevice))
    return;
  _inputs = juce::MidiInput::getAvailableDevices();
  _outputs = juce::MidiOutput::getAvailableDevices();
}

std::unique_ptr<MidiInputPort> AlsaMidiPorts::openInput(int index, MidiInputCallback& callback) {
  if (index < 0 || index >= _inputs.size())
    return nullptr;
  const juce::MidiDeviceInfo& device = _inputs.getReference(index);
  // The adapter comes before the device because JUCE wants its callback when opening; if that
  // fails, the adapter is destroyed on return.
  auto input = std::make_unique<AlsaInput>(toQString(device.name), callback);
  if (!input->open(device.identifier)) {
    qWarning("AlsaMidiPorts: the input \"%s\" could not be opened", device.name.toRawUTF8());
    return nullptr;
  }
  return input;
}

std::unique_ptr<MidiOutputPort> AlsaMidiPorts::openOutput(int index) {
  if (index < 0 || index >= _outputs.size())
    return nullptr;
  const juce::MidiDeviceInfo& device = _outputs.getReference(index);
  std::unique_ptr<juce::MidiOutput> output = juce::MidiOutput::openDevice(device.identifier);
  if (!output) {
    qWarning("AlsaMidiPorts: the output \"%s\" could not be opened", device.name.toRawUTF8());
    return nullptr;
  }
  // Wrapped only once open, since AlsaOutput sends without checking for null.
  return std::make_unique<AlsaOutput>(toQString(device.name), std::move(output));
}

}  // namespace Velk
