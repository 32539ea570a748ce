// The engine's side of the pipes, built into the test: the pipe writer's choice of pipe by thread,
// and what processData makes of each pipe's messages (state messages ten per tick, keyboard records,
// waveform requests, messages where none belong).
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "EngineTestHarness.h"
#include "common/state/messaging/MessageHandler.h"
#include "engine/object/EnginePipeWriter.h"
#include "fakes/PanelFrames.h"
#include "fakes/WarningCapture.h"

namespace EngineTest {
namespace {

QByteArray frame(const char* text) {
  return QByteArray(text);
}

QByteArray le(int32_t value) {
  return QByteArray(reinterpret_cast<const char*>(&value), 4);
}

// Places messages in a pipe's received bytes, as the tick does after reading the port.
void receive(VelkEngine& engine, int pipe, const QList<QByteArray>& messages) {
  Velk::MessageHandler& handler = engine.messageHandlerManager()->handler(pipe)->messageHandler();
  {
    std::unique_lock<std::shared_mutex> guard(handler.lock());
    for (const QByteArray& message : messages) {
      const int32_t length = message.size();
      handler.writeToBuffer(reinterpret_cast<const char*>(&length), 4);
      handler.writeToBuffer(message.constData(), message.size());
    }
  }
  handler.parseIncoming();
}

QByteArray record(int sequence, int size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(sequence * 16 + i);
  return bytes;
}

TEST(EnginePipeWriter, EngineAndAudioThreadsSendAtOnceOthersAtTheNextFlush) {
  ilx::RefPtr<FakeReWireDevice> device(new FakeReWireDevice);
  ilx::RefPtr<EnginePipeWriter> writer(new EnginePipeWriter(0, 1, device.get()));
  writer->write("engine-1", 8);
  // The audio thread stays alive while the decoder writes: a finished thread's id may be reused.
  std::promise<void> decoderDone;
  std::thread audio([&] {
    writer->setAudioThread();
    writer->write("audio-1", 7);
    decoderDone.get_future().wait();
  });
  QList<QByteArray> audioFrames;
  while (audioFrames.isEmpty() && writer->queuedFrames() == 0) {
    audioFrames = device->takeFrames(1);
    std::this_thread::yield();
  }
  EXPECT_EQ(audioFrames, QList<QByteArray>{frame("audio-1")});
  std::thread decoder([&] {
    writer->write("decoder-1", 9);
    writer->write("decoder-2", 9);
  });
  decoder.join();
  decoderDone.set_value();
  audio.join();
  EXPECT_EQ(writer->queuedFrames(), 2);
  writer->write("engine-2", 8);
  EXPECT_EQ(device->takeFrames(0), (QList<QByteArray>{frame("engine-1"), frame("engine-2")}));

  writer->flushQueue();
  EXPECT_EQ(device->takeFrames(0), (QList<QByteArray>{frame("decoder-1"), frame("decoder-2")}));
  EXPECT_EQ(writer->queuedFrames(), 0);

  // While the link is down the device drops them; the queue is emptied all the same.
  device->linkAlive = false;
  std::thread([&] { writer->write("decoder-3", 9); }).join();
  writer->flushQueue();
  device->linkAlive = true;
  writer->flushQueue();
  EXPECT_TRUE(device->takeFrames(0).isEmpty());
}

TEST(EnginePipes, PipeZeroAppliesAHundredStateMessagesPerTick) {
  EngineHarness harness;
  QList<QByteArray> messages;
  for (int i = 0; i < 102; ++i)
    messages << PanelFrames::build(StateMessageState, "/Test/Value" + std::to_string(i),
                                   StringTranslator::createInitialState(QByteArray::number(i)))
                    .mid(4);
  receive(*harness.engine, 0, messages);
  harness.engine->processData(0);
  EXPECT_EQ(harness.text("/Test/Value99"), "99");
  EXPECT_EQ(harness.property("/Test/Value100"), nullptr);
  harness.engine->processData(0);
  EXPECT_EQ(harness.text("/Test/Value101"), "101");
}

// A peer's flood of frames the state map would drop anyway (empty ones here) is dropped as it is
// read, with one warning per read, so the next tick applies the real message that came after it.
TEST(EnginePipes, PipeZeroDropsAFloodOfEmptyFramesAsItReadsThem) {
  EngineHarness harness;
  WarningCapture warnings;
  QList<QByteArray> flood;
  for (int i = 0; i < 300000; ++i)
    flood << QByteArray("");
  receive(*harness.engine, 0, flood);
  receive(*harness.engine, 0,
          {QByteArray(""), le(4) + le(2) + "/P",  // malformed: no state type
           PanelFrames::build(StateMessageState, "/Test/Real", StringTranslator::createInitialState("real")).mid(4)});
  harness.engine->processData(0);
  EXPECT_EQ(harness.text("/Test/Real"), "real");
  EXPECT_EQ(harness.property("/P"), nullptr);
  EXPECT_EQ(warnings.warnings(),
            QStringList({"void __thiscall Velk::MessageHandler::parseIncoming(void) Dropped 300000 empty or "
                         "malformed message(s)",
                         "void __thiscall Velk::MessageHandler::parseIncoming(void) Dropped 2 empty or malformed "
                         "message(s)"}));
}

TEST(EnginePipes, KeyboardRecordsOfTwentyBytesReachTheControllerDevicesInOrder) {
  EngineHarness harness;
  WarningCapture warnings;
  receive(*harness.engine, 2, {record(0, 20)});
  harness.engine->processData(2);
  EXPECT_EQ(harness.components->log.count("cdh.processKeyEvent"), 0) << "before the start-up: dropped";

  harness.startUp();
  receive(*harness.engine, 2, {record(1, 20), record(2, 19), record(3, 20), record(4, 21), record(5, 20)});
  harness.engine->processData(2);
  const std::vector<std::string> expected = {
      "cdh.processKeyEvent " + QByteArray(record(1, 20)).toHex(' ').toStdString(),
      "cdh.processKeyEvent " + QByteArray(record(3, 20)).toHex(' ').toStdString(),
      "cdh.processKeyEvent " + QByteArray(record(5, 20)).toHex(' ').toStdString(),
  };
  EXPECT_EQ(harness.components->log.starting("cdh.processKeyEvent"), expected);
  EXPECT_EQ(warnings.warnings().count("void __thiscall VelkEngine::processData(int) Invalid keyboard event"), 2);
}

TEST(EnginePipes, WaveformRequestsReachTheWaveformNodeOnceStarted) {
  EngineHarness harness;
  receive(*harness.engine, 3, {record(0, 12)});
  harness.engine->processData(3);
  harness.startUp();
  receive(*harness.engine, 3, {record(1, 12), record(2, 0)});
  harness.engine->processData(3);
  EXPECT_EQ(harness.components->log.starting("waveform."),
            (std::vector<std::string>{"waveform.processMessage " + record(1, 12).toHex(' ').toStdString(),
                                      "waveform.processMessage "}));
}

TEST(EnginePipes, MessagesOnPipeOneAndUnknownPipesAreReportedAndDropped) {
  EngineHarness harness;
  harness.startUp();
  WarningCapture warnings;
  receive(*harness.engine, 1, {record(0, 8), record(1, 8)});
  harness.engine->processData(1);
  harness.engine->processData(1);
  harness.engine->processData(4);
  harness.engine->processData(-1);
  EXPECT_EQ(warnings.warnings(),
            (QStringList{"void __thiscall VelkEngine::processData(int) Dropped 2 message(s) from the panel on pipe 1",
                         "void __thiscall VelkEngine::processData(int) DATA WAS SENT TO UNKNOWN PIPE INDEX",
                         "void __thiscall VelkEngine::processData(int) DATA WAS SENT TO UNKNOWN PIPE INDEX"}));
  EXPECT_TRUE(harness.engine->messageHandlerManager()->handler(1)->messageHandler().takeMessages(-1).isEmpty());
}

}  // namespace
}  // namespace EngineTest
