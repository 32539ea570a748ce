// The engine host's parts together, in this process: the driver loads the real engine library,
// the manager opens a JACK server as the sound card, the engine gets the manager and is driven once
// per block; a real panel process connects, the engine object is created and driven; the engine's
// release of the audio then closes everything in order.

#include <memory>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "ShellTestSupport.h"
#include "app/shell/VelkAudioDeviceManager.h"
#include "app/shell/VelkDSPDriver.h"
#include "engine/device/CReWireEngine.h"
#include "tests/engine/device/TestEngineObject.h"
#include "tests/engine/device/testlibrary/VelkEngineTesting.h"

namespace {

using DeviceTest::probe;

class EngineHostTest : public ShellTest::ShellEnvironment {
protected:
  void SetUp() override {
    ShellEnvironment::SetUp();
    probe().reset();
  }
  void TearDown() override {
    // The program's order: the engine forgets the manager before the manager goes, then the driver.
    if (driver && driver->setAudioDeviceManagerEntry())
      driver->setAudioDeviceManagerEntry()(nullptr);
    manager.reset();
    driver.reset();
    if (setFactory)
      setFactory(nullptr);
    ShellEnvironment::TearDown();
  }

  /// The test entry point of the library the driver loaded.
  void useTestEngineObjects() {
    void* library = dlopen(VELK_ENGINE_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    setFactory = reinterpret_cast<VelkSetEngineFactoryForTestingProc>(dlsym(library, "velkSetEngineFactoryForTesting"));
    dlclose(library);
    ASSERT_NE(setFactory, nullptr);
    setFactory(&DeviceTest::TestEngineObject::create);
  }

  VelkSetEngineFactoryForTestingProc setFactory = nullptr;
  std::unique_ptr<VelkDSPDriver> driver;
  std::unique_ptr<VelkAudioDeviceManager> manager;
};

TEST_F(EngineHostTest, DrivesTheEngineFromTheSoundCardAndClosesInOrderWhenTheEngineReleasesTheAudio) {
  ShellTest::SharedJackServer server;
  driver = std::make_unique<VelkDSPDriver>();
  ASSERT_TRUE(driver->isMixerOpen());
  manager = std::make_unique<VelkAudioDeviceManager>();
  ASSERT_TRUE(manager->setDevice(QString("system")));
  ASSERT_TRUE(driver->loadEngine(VELK_ENGINE_LIBRARY, true));
  useTestEngineObjects();

  ASSERT_NE(driver->setAudioDeviceManagerEntry(), nullptr);
  driver->setAudioDeviceManagerEntry()(manager.get());
  manager->setDSP(driver.get());
  ASSERT_TRUE(ShellTest::waitUntil([&] { return driver->drivenBlocks() >= 100; }))
      << "blocks driven before any panel: " << driver->drivenBlocks();
  EXPECT_EQ(probe().created.load(), 0) << "no engine object before a panel connects";

  ReWireTest::PeerProcess panel({"panel"});
  ASSERT_EQ(panel.readLine(), "connected 1");
  ASSERT_TRUE(ShellTest::waitUntil([] { return probe().created.load() == 1; }));
  ASSERT_TRUE(ShellTest::waitUntil([] { return probe().driveAudioDirect.load() >= 100; }))
      << "the engine object is driven once per block";
  EXPECT_EQ(probe().lastFrames(), 512);
  // The format the host announced before the engine object existed reaches it when it is made.
  const RWOpenInfo opened = probe().lastOpenInfo();
  EXPECT_EQ(opened.audioInfo.sampleRate, 44100);
  EXPECT_EQ(opened.audioInfo.maxBlockFrames, 512);

  // The engine's end: it releases the host's manager, which stops the audio and asks the driver to
  // close; the driver's next ticks close the engine device and the mixer and end the event loop.
  CReWireEngine* device = probe().device.load();
  ASSERT_NE(device, nullptr);
  device->releaseAudioDeviceManager();
  EXPECT_EQ(driver->setAudioDeviceManagerEntry(), nullptr);
  EXPECT_EQ(manager->currentDSP(), nullptr);
  const quint64 blocks = driver->drivenBlocks();
  EXPECT_TRUE(ShellTest::runApplicationUntilQuit(5000));
  EXPECT_EQ(driver->drivenBlocks(), blocks) << "no block after the release";
  EXPECT_EQ(probe().destroyed.load(), 1) << "the engine object ended with the device";
  EXPECT_FALSE(driver->isDeviceOpen());
  EXPECT_FALSE(driver->isMixerOpen());

  manager.reset();
  EXPECT_TRUE(ShellTest::waitUntil([&] { return server.ports("JUCEJack:").isEmpty(); }));
  driver.reset();
  EXPECT_EQ(panel.finish(), 0);
}

}  // namespace
