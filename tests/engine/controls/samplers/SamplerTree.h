#pragma once
// The sampler rack node with its sampler nodes on a real state map and a real Device whose sampler
// rack records the calls it receives: a node's change reaches the rack through the facade and the
// Device as in the engine. The states of other nodes the sampler nodes use are created as their
// owners would (locations, the sample counter, each deck's quick-scratch state). The Device
// arrives with start(), as in the engine's start-up; files live in a temporary folder.

#include <QDir>
#include <QFile>
#include <QStringList>
#include <string>
#include <vector>

#include "common/state/StateTestSupport.h"
#include "common/state/translators/IntegerTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/audio/AudioDevice.h"
#include "engine/controls/ControlStates.h"
#include "engine/controls/samplers/SamplerControl.h"
#include "engine/controls/samplers/SamplerRackControl.h"
#include "engine/core/EngineListener.h"
#include "engine/core/VelkTimer.h"
#include "engine/facade/EngineWrapper.h"
#include "engine/nodes/ControlValues.h"
#include "fakes/CallLog.h"
#include "fakes/FakeDeviceParts.h"
#include "support/RawNames.h"

struct SamplerTreeOptions {
  int samplers = 4;
  bool start = true;
  QString stateFile;  // a stored engine state read while the nodes are built
};

struct SamplerTree {
  explicit SamplerTree(SamplerTreeOptions options = {}) : samplerCount(options.samplers) {
    own("/Constants/NumSamplers", StringTranslator::createInitialState(QByteArray::number(options.samplers)));
    own("/Engine/Locations/SamplesPath", StringTranslator::createInitialState(dir("Samples").toUtf8()));
    own("/Engine/Locations/AutoSaveSamplePath", StringTranslator::createInitialState(dir("AutoSave").toUtf8()));
    own("/Engine/Preferences/SampleCounter", IntegerTranslator::createInitialState(0));
    for (int deck = 0; deck < 4; ++deck)
      own(deckPlaysSample(deck), TwoStateTranslator::createInitialState(false, false, "Track", "Sample"));
    listener->setEngineWrapper(wrapper.get());
    ilx::RefPtr<StateDeSerializer> reader(
        options.stateFile.isEmpty() ? nullptr : new StateDeSerializer(options.stateFile, map.map.get(), ""));
    rack = new SamplerRackControl(root.get(), listener.get(), map.map.get(), options.samplers, timer.get());
    root->addChildWithValue(rack.get(), "Node");
    map->setDeSerializer(nullptr);
    if (options.start)
      start();
  }

  /// As the engine's start-up: the Device comes after the nodes, then every state is notified.
  void start(bool keepLog = false) {
    device = new AudioDevice(listener.get(), nullptr, nullptr, parts);
    wrapper->setDevice(device.get());
    map->notifyAllProperties();
    if (!keepLog)
      log.clear();
  }

  // ---- files -------------------------------------------------------------------------------------
  QString dir(const QString& name) const { return QDir(folder.path()).filePath(name); }
  /// Writes a file (its parents created) and returns its path.
  QString file(const QString& path, const QByteArray& content = "RIFF") const {
    const QString full = QDir(folder.path()).filePath(path);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile out(full);
    out.open(QIODevice::WriteOnly);
    out.write(content);
    return full;
  }
  static QByteArray contentOf(const QString& path) {
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
  }

  // ---- states ------------------------------------------------------------------------------------
  static std::string samplerPath(int index) { return "/Engine/Samplers/Sampler" + std::to_string(index + 1) + "/"; }
  static std::string deckPlaysSample(int deck) {
    return "/Engine/Deck" + std::to_string(deck + 1) + "/Deck/DeckPlaysQuickScratchSample";
  }
  Property* state(int sampler, const std::string& name) { return map->getProperty(samplerPath(sampler) + name); }
  Property* rackState(const std::string& name) { return map->getProperty("/Engine/Samplers/" + name); }
  bool on(int sampler, const std::string& name) { return Velk::switchState(state(sampler, name)); }
  void set(int sampler, const std::string& name, bool value) { Velk::setSwitch(state(sampler, name), value); }
  void press(int sampler, const std::string& name) { set(sampler, name, true); }
  float value(int sampler, const std::string& name) { return Velk::controllerValue(state(sampler, name)); }
  void setValue(int sampler, const std::string& name, float value) {
    Velk::setControllerValue(state(sampler, name), value);
  }
  QString text(int sampler, const std::string& name) { return Velk::textOf(state(sampler, name)); }
  void setText(int sampler, const std::string& name, const QString& text) { Velk::setText(state(sampler, name), text); }
  bool editable(int sampler, const std::string& name) { return Velk::isEditable(state(sampler, name)); }
  int counter() {
    return map->getProperty("/Engine/Preferences/SampleCounter")->translatorAs<IntegerTranslator>()->value();
  }
  void setCounter(int value) {
    map->getProperty("/Engine/Preferences/SampleCounter")->translatorAs<IntegerTranslator>()->setValue(value);
  }
  /// A state another node owns, created here as it would.
  void own(const std::string& path, const State& initial) { map->createProperty(path, initial, true); }

  /// The rack's calls of one operation, as lines ("rack.setSpeed 0 1.5").
  std::vector<std::string> rackCalls(const std::string& name) { return log.starting("rack." + name); }

  // Removed with names of any bytes, which a QTemporaryDir leaves behind.
  TestSupport::RawFolder folder;
  const int samplerCount;
  MapWithFactory map{nullptr};
  ilx::RefPtr<VelkNode> root{new VelkNode(nullptr, "Engine", map.map.get(), nullptr)};
  ilx::RefPtr<EngineListener> listener{new EngineListener(map.map.get())};
  ilx::RefPtr<EngineWrapper> wrapper{new EngineWrapper(samplerCount)};
  ilx::RefPtr<VelkTimer> timer{new VelkTimer(map.map.get())};
  CallLog log;
  FakeDevicePartsFactory parts{log};
  ilx::RefPtr<Device> device;
  ilx::RefPtr<SamplerRackControl> rack;
};
