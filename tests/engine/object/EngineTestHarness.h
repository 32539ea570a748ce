#pragma once
// One engine object built into the test, on the test's thread (which plays the engine thread and,
// where a test drives blocks, the audio thread): a private world of folders (the user's data folder,
// the application settings, an application folder with a constants file), the FakeReWireDevice it
// talks to, and the recording components its start-up creates.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "common/state/Property.h"
#include "common/state/RealTimeThreadStateMap.h"
#include "common/state/translators/ExternalControllerTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/object/VelkEngine.h"
#include "fakes/FakeReWireDevice.h"
#include "fakes/RecordingEngineComponents.h"
#include "support/ScopedEnvironment.h"

namespace EngineTest {

struct HarnessOptions {
  /// The constants file's text; null writes none.
  QByteArray constants = "/Constants/NumSamplers 8\n/Constants/NumFX 4\n";
  bool debugOutput = false;
  /// Whether the device holds a host audio device manager (standalone mode).
  AudioDeviceManagerInterface* hostManager = nullptr;
  /// The message handler the host handed to the device (its debug window's), or none.
  QtMessageHandler hostHandler = nullptr;
  /// The audio format of the open info.
  int sampleRate = 44100;
  int maxBlock = 8192;
  /// The start-up's factory on the shared record; the recording one when not set.
  std::function<EngineComponentFactory*(std::shared_ptr<EngineComponentRecord>)> factory;
};

class EngineHarness {
public:
  explicit EngineHarness(const HarnessOptions& options = HarnessOptions())
      : components(std::make_shared<EngineComponentRecord>()),
        _dataHome("XDG_DATA_HOME", root.filePath("data").toUtf8()) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root.filePath("config"));
    QDir().mkpath(applicationFolder());
    QDir().mkpath(applicationFolder() + "/Constants");
    if (!options.constants.isNull()) {
      QFile constants(applicationFolder() + "/Constants/Constants.txt");
      EXPECT_TRUE(constants.open(QIODevice::WriteOnly));
      constants.write(options.constants);
    }
    {
      QSettings settings("Corvane", "Velk");
      settings.clear();
      settings.setValue("ApplicationPath", applicationFolder());
      settings.setValue("EngineDebugOutput", options.debugOutput);
    }
    device = new FakeReWireDevice;
    device->hostManager = options.hostManager;
    device->hostHandler = options.hostHandler;
    engine = new VelkEngine(device.get(),
                            options.factory ? options.factory(components) : new RecordingComponentFactory(components));
    device->attach(engine.get());
    engine->open(RWOpenInfo{16, {12, options.sampleRate, options.maxBlock}});
  }
  ~EngineHarness() {
    // The test's hooks may read the engine, which is going.
    components->onCall = nullptr;
    device->onTick = nullptr;
    device->attach(nullptr);
    engine.reset();
    device.reset();
  }

  QString applicationFolder() const { return root.filePath("app"); }
  QString stateFolder() const { return root.filePath("data/Corvane/Velk/State"); }

  /// The panel connects and the next tick runs the start-up.
  void startUp() {
    engine->panelConnected();
    device->idle();
  }

  StateMap* map() const { return engine->realTimeStateMap(); }
  Property* property(const char* path) const { return map()->findProperty(path); }
  QString text(const char* path) const {
    Property* found = property(path);
    return found ? StringTranslator::stringOf(found->state()) : QStringLiteral("<none>");
  }
  float value(const char* path) const {
    Property* found = property(path);
    ilx::RefPtr<Translator> translator = found ? found->translator() : nullptr;
    auto* controller = dynamic_cast<ExternalControllerTranslator*>(translator.get());
    return controller ? controller->value() : -1.0f;
  }
  bool isOn(const char* path) const {
    Property* found = property(path);
    ilx::RefPtr<TwoStateTranslator> translator = found ? found->translatorAs<TwoStateTranslator>() : nullptr;
    return translator && translator->state();
  }
  void setOn(const char* path, bool on) const {
    Property* found = property(path);
    ASSERT_NE(found, nullptr) << path;
    ilx::RefPtr<TwoStateTranslator> translator = found->translatorAs<TwoStateTranslator>();
    ASSERT_TRUE(translator) << path;
    translator->setState(on);
  }
  /// Runs engine ticks.
  void ticks(int count) {
    for (int i = 0; i < count; ++i)
      device->idle();
  }

  QTemporaryDir root;
  std::shared_ptr<EngineComponentRecord> components;
  ilx::RefPtr<FakeReWireDevice> device;
  ilx::RefPtr<VelkEngine> engine;

private:
  ScopedEnvironment _dataHome;
};

}  // namespace EngineTest
