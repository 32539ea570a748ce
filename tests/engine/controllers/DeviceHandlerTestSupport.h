#pragma once
// What the controller device handler tests share: the engine's tree with the handler node on a
// real state map, MIDI ports of the test process (or any port system), a clock the test moves by
// hand, the assignment folder of the fixtures and a log folder of its own, and the learner that the
// handler's devices register with.

#include <QTemporaryDir>
#include <memory>
#include <string>

#include "common/state/StateDeSerializer.h"
#include "common/state/StateMap.h"
#include "common/state/StateNode.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/translators/ChildListTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controllers/ControllerDeviceHandler.h"
#include "fakes/FakeMidiPorts.h"
#include "fakes/FakeSequencer.h"

/// The identity request of the known-device list, and the answer of a "Test Deck".
inline const std::vector<uint8_t> kIdentityRequest{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
inline const std::vector<uint8_t> kTestDeckAnswer{0xF0, 0x7E, 0x00, 0x06, 0x02, 0x11, 0x22, 0xF7};

struct HandlerTree {
  static constexpr const char* kNode = "/Engine/ControllerDevicesControl/";

  /// stateFile: an engine state file read while the handler is built; clockHandler: the sequencer
  /// in place of the recording one.
  explicit HandlerTree(std::shared_ptr<Velk::MidiPortSystem> portSystem = nullptr, const QString& stateFile = QString(),
                       Sequencer* clockHandler = nullptr)
      : ports(portSystem ? std::move(portSystem) : fakePorts) {
    map->getProperty("/Engine/Locations/LogPath")
        ->setState(StringTranslator::createInitialState(logFolder.path().toUtf8()), true);
    ilx::RefPtr<StateDeSerializer> reader(stateFile.isEmpty() ? nullptr
                                                              : new StateDeSerializer(stateFile, map.get(), ""));
    learner = new AssignmentLearner(root.get(), map.get());
    root->addChildWithValue(learner.get(), "Node");
    handler = new ControllerDeviceHandler(
        root.get(), map.get(), ports, clockHandler ? clockHandler : sequencer.get(), nullptr, [this] { return nowMs; },
        learner.get());
    root->addChildWithValue(handler.get(), "Node");
    handler->setAssignmentPath(VELK_CONTROLLER_FIXTURES);
    map->setDeSerializer(nullptr);
  }
  ~HandlerTree() {
    if (handler)
      root->removeChild(handler.get());
    handler.reset();
    root->removeChild(learner.get());
  }

  Property* property(const std::string& path) { return map->getProperty(path); }
  Property* node(const std::string& name) { return property(kNode + name); }
  Property* deviceSwitch(const QString& name) { return node("MIDIDevices/" + name.toStdString()); }
  ilx::RefPtr<StringListTranslator> list(const std::string& path) {
    return property(path)->translatorAs<StringListTranslator>();
  }
  ilx::RefPtr<TwoStateTranslator> twoState(Property* property) { return property->translatorAs<TwoStateTranslator>(); }
  bool isOn(Property* p) { return twoState(p) && twoState(p)->state(); }
  bool isEditable(Property* p) { return twoState(p) && twoState(p)->editable(); }
  void setOn(Property* p, bool on) { twoState(p)->setState(on); }
  QString text(const std::string& name) { return StringTranslator::stringOf(node(name)->state()); }
  void setText(const std::string& path, const char* value) {
    property(path)->setState(StringTranslator::createInitialState(QByteArray(value)), true);
  }
  /// The switches under "MIDIDevices", in order.
  QStringList switches() { return node("MIDIDevices/children")->childListTranslator()->children(); }
  /// One timer tick of 0.1 s at the clock's time.
  void tick() { handler->updateTime(nowMs / 1000.0, 0.1, nullptr); }
  /// Turns the log on and gives its file.
  QString logOn() {
    setText("/Constants/WriteMIDIDevicesLog", "1");
    return logFolder.filePath("MIDIDevices.log");
  }

  QTemporaryDir logFolder;
  ilx::RefPtr<TranslatorFactory> factory{new TranslatorFactory};
  ilx::RefPtr<StateMap> map{new StateMap(factory.get(), nullptr)};
  ilx::RefPtr<StateNode> root{new StateNode(nullptr, "Engine", map.get())};
  std::shared_ptr<FakeMidiPorts> fakePorts = std::make_shared<FakeMidiPorts>();
  std::shared_ptr<Velk::MidiPortSystem> ports;
  ilx::RefPtr<FakeSequencer> sequencer{new FakeSequencer};
  int64_t nowMs = 0;
  ilx::RefPtr<AssignmentLearner> learner;
  ilx::RefPtr<ControllerDeviceHandler> handler;
};
