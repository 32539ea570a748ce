#pragma once
// What the MIDI device tests share: a device of the engine's state map on in-process MIDI ports
// ("Panel In" feeds its input, "Panel Out" records what it sends), played by a thread of the test
// as the port's input thread while the test thread serves the device's passes; a log of the
// changes of targets with the thread each came on; shortcuts to the assignments' records.

#include <QCoreApplication>
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ControllerTestSupport.h"
#include "common/state/translators/MIDIOutputAssignmentTranslator.h"
#include "engine/controllers/MIDIDevice.h"
#include "fakes/FakeMidiPorts.h"
#include "support/WaitUntil.h"

using Bytes = std::vector<uint8_t>;
using InputRecord = MIDIInputAssignmentTranslator;
using OutputRecord = MIDIOutputAssignmentTranslator;

inline Bytes bytesOf(const juce::MidiMessage& message) {
  return Bytes(message.getRawData(), message.getRawData() + message.getRawDataSize());
}

inline juce::MidiMessage midi(Bytes bytes, double timeStamp = 0.0) {
  return juce::MidiMessage(bytes.data(), int(bytes.size()), timeStamp);
}

/// An input assignment number of device driving target: a hold-action button or what
/// controllerType makes it, soft takeover off.
inline MIDIInputAssignment* addInputTo(MIDIDevice& device, int number, int type, int index, int channel,
                                       int controllerType, const std::string& target, int fine = -1) {
  MIDIInputAssignment* assignment = device.createInputAssignment(number);
  ilx::RefPtr<InputRecord> record =
      device.stateMap()->getProperty(assignment->assignmentPath().toStdString())->translatorAs<InputRecord>();
  record->setMsgType(type);
  record->setMsgChannel(channel);
  record->setMsgIndex(index);
  record->setMsgIndexFine(fine);
  record->setControllerType(controllerType);
  record->setButtonInteractionType(AssignmentRecord::HoldAction);
  record->setSoftTakeOver(false);
  record->setPath(QString::fromStdString(target));
  return assignment;
}

/// The changes of the targets it observes, with their thread; from any thread.
class TargetLog : public Property::Observer {
public:
  struct Entry {
    std::string path;
    float value;
    std::thread::id thread;
  };
  void watch(Property* target) {
    target->addObserver(this);
    clear();
  }
  void stateChanged(Property* property) override {
    auto* face = dynamic_cast<ExternalControllerTranslator*>(property->translator().get());
    std::lock_guard<std::mutex> guard(_lock);
    _entries.push_back({property->path(), face ? face->value() : -1.0f, std::this_thread::get_id()});
  }
  std::vector<Entry> entries() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _entries;
  }
  size_t size() const { return entries().size(); }
  int countOf(const std::string& path) const {
    const auto all = entries();
    return int(std::count_if(all.begin(), all.end(), [&](const Entry& e) { return e.path == path; }));
  }
  void clear() {
    std::lock_guard<std::mutex> guard(_lock);
    _entries.clear();
  }

private:
  mutable std::mutex _lock;
  std::vector<Entry> _entries;
};

/// A device of the engine's state map (created by the derived fixture) and its assignments.
struct DeviceAssignments : ControllerMap {
  static constexpr int kDeviceId = 2;

  /// Serves the test thread's events until the condition holds.
  static bool serveUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    return TestSupport::waitUntil(condition, timeoutMs);
  }
  static std::string nodePath(int number) {
    return "/Engine/Device" + std::to_string(kDeviceId) + "/Assignment" + std::to_string(number);
  }
  ilx::RefPtr<InputRecord> inputRecord(int number) { return property(nodePath(number))->translatorAs<InputRecord>(); }
  ilx::RefPtr<OutputRecord> outputRecord(int number) {
    return property(nodePath(number))->translatorAs<OutputRecord>();
  }

  /// An input assignment number driving target (soft takeover off).
  MIDIInputAssignment* addInput(int number, int type, int index, int channel, int controllerType,
                                const std::string& target, int fine = -1) {
    return addInputTo(*device, number, type, index, channel, controllerType, target, fine);
  }
  /// An output assignment number showing source with a message of type on channel 1.
  MIDIOutputAssignment* addOutput(int number, const std::string& source, int type, int index) {
    MIDIOutputAssignment* assignment = device->createOutputAssignment(number);
    ilx::RefPtr<OutputRecord> record = outputRecord(number);
    record->setPath(QString::fromStdString(source));
    assignment->setMessage(type, index, 1);
    return assignment;
  }

  /// Steps engine time by seconds and ticks the timer.
  void advance(double seconds) {
    timer->audioTick(seconds);
    timer->tick();
  }
  bool masterFlashOn() { return timer->flashSourceForPath(QString(), -1)->isBeatFlashOn(); }
  /// Advances until the master's beat flash is on (or off); false when it never got there.
  bool advanceUntilFlash(bool on) {
    for (int i = 0; i < 100 && masterFlashOn() != on; ++i)
      advance(0.05);
    return masterFlashOn() == on;
  }

  ilx::RefPtr<VelkTimer> timer{new VelkTimer(map.get())};
  std::unique_ptr<MIDIDevice> device;
};

struct DeviceFixture : DeviceAssignments {
  DeviceFixture() {
    ports.rescan();
    device = std::make_unique<MIDIDevice>(kDeviceId, "USB Panel Two", map.get(), timer.get(), nullptr);
    output = ports.openOutput(1);
    input = ports.openInput(0, *device);
    input->start();
    device->setup(output.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  ~DeviceFixture() {
    input.reset();
    device.reset();
  }

  /// Plays the messages in order on a thread of the test, the input thread.
  void play(const std::vector<juce::MidiMessage>& messages) {
    std::thread inputThread([&] {
      for (const juce::MidiMessage& message : messages)
        ports.inject("Panel In", message, message.getTimeStamp());
    });
    inputThread.join();
  }
  /// What the device sent so far, as bytes.
  std::vector<Bytes> sent() const {
    std::vector<Bytes> result;
    for (const juce::MidiMessage& message : ports.sent("Panel Out"))
      result.push_back(bytesOf(message));
    return result;
  }
  /// What the device sent since the last call.
  std::vector<Bytes> takeSent() {
    std::vector<Bytes> all = sent();
    std::vector<Bytes> fresh(all.begin() + long(std::min(_seen, all.size())), all.end());
    _seen = all.size();
    return fresh;
  }

  FakeMidiPorts ports{{"Panel In", "Panel Out"}};
  std::unique_ptr<Velk::MidiInputPort> input;
  std::unique_ptr<Velk::MidiOutputPort> output;

private:
  size_t _seen = 0;
};
