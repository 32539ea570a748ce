// The waveform node over a real panel port: the engine's and the panel's pipe transports paired on
// a ReWire port in a private runtime folder, the node writing from a loader thread while the test
// thread reads pipe 3 as the panel does. The pipe's ring holds less than a long payload, and a frame
// it can never hold is refused, so a long message reaches the panel whole only when it goes out in
// frames the pipe can carry.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QTemporaryDir>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/rewire/ReWire.h"
#include "support/ScopedEnvironment.h"
#include "support/WaitUntil.h"
#include "tests/engine/controls/WaveTree.h"
#include "tests/engine/controls/WaveformPortDevice.h"

namespace {

namespace Waveform = Velk::Waveform;

class WaveFormPort : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    runtimeDir = std::make_unique<ScopedEnvironment>("XDG_RUNTIME_DIR", folder.path().toUtf8());
    configDir = std::make_unique<ScopedEnvironment>("XDG_CONFIG_HOME", folder.path().toUtf8());
    ASSERT_EQ(RWDOpenImp(), kRWOK);
    ASSERT_EQ(RWPOpen(), kRWOK);
    const RWPipeInfo pipes[4] = {{12, 65535, 65535}, {12, 32768, 32768}, {12, 32768, 32768}, {12, 65535, 65535}};
    const std::string port = "VelkWaveFormTest" + std::to_string(getpid());
    ASSERT_EQ(RWDComCreateImp(port.c_str(), 4, pipes, &engineHandle), kRWOK);
    ASSERT_EQ(RWPComConnect(port.c_str(), &panelHandle), kRWOK);
    engine = std::make_unique<Velk::ReWireMessageHandlerManager>(Velk::ReWireMessageHandler::EngineSide, &engineEnd);
    panel = std::make_unique<Velk::ReWireMessageHandlerManager>(Velk::ReWireMessageHandler::PanelSide, &panelEnd);
    engine->createHandler(WaveFormControl::kPipe)->setProtocolType(Velk::ReWireMessageHandler::RegularProtocol);
    panel->createHandler(WaveFormControl::kPipe)->setProtocolType(Velk::ReWireMessageHandler::WaveformProtocol);
    engine->setConnectionHandle(engineHandle);
    panel->setConnectionHandle(panelHandle);
  }

  void TearDown() override {
    if (engine)
      engine->removeHandler(WaveFormControl::kPipe);
    if (panel)
      panel->removeHandler(WaveFormControl::kPipe);
    RWPComDisconnect(panelHandle);
    RWDComDestroyImp(engineHandle);
    RWPClose();
    RWDCloseImp();
  }

  /// Reads pipe 3 as the panel does until count messages arrived (or a generous time-out).
  QList<QByteArray> readMessages(int count) {
    QList<QByteArray> messages;
    TestSupport::waitFor([&] {
      Velk::ReWireMessageHandler* handler = panel->handler(WaveFormControl::kPipe);
      handler->collectData();
      handler->messageHandler().parseIncoming();
      messages += handler->messageHandler().takeMessages(-1);
      return messages.size() >= count;
    });
    return messages;
  }

  QTemporaryDir folder;
  std::unique_ptr<ScopedEnvironment> runtimeDir;
  std::unique_ptr<ScopedEnvironment> configDir;
  int32_t engineHandle = 0;
  int32_t panelHandle = 0;
  WaveformPortEnd engineEnd;
  WaveformPortEnd panelEnd;
  std::unique_ptr<Velk::ReWireMessageHandlerManager> engine;
  std::unique_ptr<Velk::ReWireMessageHandlerManager> panel;
};

TEST_F(WaveFormPort, LongLevelsAndABeatListArriveWhole) {
  WaveTree tree(new WaveformPortDevice(*engine));
  std::vector<float> levels(20000);
  for (size_t i = 0; i < levels.size(); ++i)
    levels[i] = static_cast<float>(i);
  const QByteArray first = beatRun(0, 5439, 0, 5438);
  const QByteArray second = beatRun(-1, 5439, 5438, 1);
  std::thread loader([&] {
    tree.listener->levelsChanged(0, levels.data(), static_cast<int>(levels.size()));
    tree.listener->beatMapData(0, first.constData(), first.size());
    tree.listener->beatMapData(0, second.constData(), second.size());
  });
  const QList<QByteArray> messages = readMessages(5);
  loader.join();
  ASSERT_EQ(messages.size(), 5);
  EXPECT_EQ(headerWord(messages[0], 0), Waveform::WaveformSamples);
  ASSERT_EQ(messages[0].size(), 12 + 80000);
  EXPECT_EQ(std::memcmp(messages[0].constData() + 12, levels.data(), 80000), 0);
  EXPECT_EQ(messages[1].mid(12), first.left(20));
  EXPECT_EQ(messages[2].mid(12), first.mid(20)) << "65,256 bytes of beats";
  EXPECT_EQ(messages[3].mid(12), second.left(20));
  EXPECT_EQ(messages[4].mid(12), second.mid(20));
}

}  // namespace
