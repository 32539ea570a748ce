// The pipe transport over a real port of our ReWire layer: the engine side and the panel side of
// one port, in one process, each with its manager and handlers.

#include <gtest/gtest.h>

#include <unistd.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <functional>
#include <thread>

#include "common/transport/ReWireMessageHandler.h"
#include "fakes/WarningCapture.h"
#include "platform/rewire/ReWire.h"

namespace {

using Velk::ReWireMessageHandler;
using Velk::ReWireMessageHandlerManager;

// Records what the manager tells its owner; reading all pipes is the test's to script.
class RecordingDelegate : public Velk::ReWireMessageHandlerDelegate {
public:
  bool isPeerAlive() override { return alive; }
  bool checkPeerAlive() override {
    ++peerChecks;
    return alive;
  }
  void collectAll() override {
    const int count = ++collects;
    if (onCollect)
      onCollect(count);
  }
  void hangStarted() override {
    ++started;
    if (abortOnHang)  // as the owner's hang window does when the user gives up at once
      manager->abortWaits();
  }
  void hangEnded() override { ++ended; }
  std::atomic<bool> alive{true};  // set by the test, read by a waiting sender's thread
  std::atomic<int> peerChecks{0};
  bool abortOnHang = false;
  std::atomic<int> collects{0};
  // Called on the waiting sender's thread with the number of the reading.
  std::function<void(int)> onCollect;
  // Counted on the thread that delivers the reports, read by the test's threads.
  std::atomic<int> started{0};
  std::atomic<int> ended{0};
};

// A port with pipes of the engine's sizes, the engine's manager on one end and the panel's on the
// other, in a private runtime folder.
class PipeTransport : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    qputenv("XDG_RUNTIME_DIR", folder.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());
    ASSERT_EQ(RWDOpenImp(), kRWOK);
    ASSERT_EQ(RWPOpen(), kRWOK);
    const RWPipeInfo pipes[4] = {{12, 65535, 65535}, {12, 32768, 32768}, {12, 32768, 32768}, {12, 65535, 65535}};
    name = "VelkTest" + std::to_string(getpid());
    int32_t engineHandle = 0;
    ASSERT_EQ(RWDComCreateImp(name.c_str(), 4, pipes, &engineHandle), kRWOK);
    int32_t panelHandle = 0;
    ASSERT_EQ(RWPComConnect(name.c_str(), &panelHandle), kRWOK);
    engine.setHangTimeoutMs(60);
    for (int pipe = 0; pipe < 4; ++pipe) {
      engine.createHandler(pipe)->setProtocolType(ReWireMessageHandler::RegularProtocol);
      panel.createHandler(pipe)->setProtocolType(pipe == 3 ? ReWireMessageHandler::WaveformProtocol
                                                           : ReWireMessageHandler::RegularProtocol);
    }
    engine.handler(3)->setLockedSending(true);
    engine.setConnectionHandle(engineHandle);
    panel.setConnectionHandle(panelHandle);
    engineHandleValue = engineHandle;
    panelHandleValue = panelHandle;
  }
  void TearDown() override {
    for (int pipe = 0; pipe < 4; ++pipe) {
      engine.removeHandler(pipe);
      panel.removeHandler(pipe);
    }
    RWPComDisconnect(panelHandleValue);
    RWDComDestroyImp(engineHandleValue);
    RWPClose();
    RWDCloseImp();
  }

  // Fills a pipe towards the panel until one more frame of size would not fit; the frames written.
  int fill(int pipe, int size) {
    const QByteArray frame(size, 'f');
    int frames = 0;
    while (RWDComDoesMessageFitImp(engineHandleValue, static_cast<uint16_t>(pipe), size) == kRWOK) {
      EXPECT_EQ(RWDComSendImp(engineHandleValue, static_cast<uint16_t>(pipe), size, frame.constData()), kRWOK);
      ++frames;
    }
    return frames;
  }
  // Reads up to count frames waiting towards the panel on a pipe (all of them with -1), so that a
  // frame a waiting sender writes once there is room stays in the pipe for the test to read.
  void drain(int pipe, int count = -1) {
    std::vector<char> buffer(kRWMaxMessageSize);
    uint16_t size = 0;
    for (int read = 0; read != count; ++read)
      if (RWPComReadImp(panelHandleValue, static_cast<uint16_t>(pipe), &size, buffer.data()) != kRWOK)
        return;
  }
  // Delivers the manager's posted hang reports until the condition holds; false after 10 s.
  bool deliverHangReportsUntil(const std::function<bool()>& condition) {
    const QDeadlineTimer deadline(10000);
    while (!condition() && !deadline.hasExpired()) {
      QCoreApplication::sendPostedEvents(&engine, ReWireMessageHandlerManager::HangEventType);
      std::this_thread::yield();
    }
    return condition();
  }

  QTemporaryDir folder;
  std::string name;
  RecordingDelegate engineDelegate;
  RecordingDelegate panelDelegate;
  ReWireMessageHandlerManager engine{ReWireMessageHandler::EngineSide, &engineDelegate};
  ReWireMessageHandlerManager panel{ReWireMessageHandler::PanelSide, &panelDelegate};
  int32_t engineHandleValue = 0;
  int32_t panelHandleValue = 0;
};

QByteArray regularFrame(const QByteArray& payload) {
  const int32_t length = payload.size();
  return QByteArray(reinterpret_cast<const char*>(&length), 4) + payload;
}

TEST_F(PipeTransport, FramesTravelBothWaysAndAreCutIntoMessages) {
  EXPECT_EQ(engineDelegate.manager, &engine);
  const QByteArray first = regularFrame("hello");
  const QByteArray second = regularFrame(QByteArray(40000, 'x'));
  panel.handler(0)->sendMessage(first.constData(), first.size());
  panel.handler(0)->sendMessage(second.constData(), second.size());
  engine.handler(0)->collectData();
  engine.handler(0)->messageHandler().parseIncoming();
  const QList<QByteArray> messages = engine.handler(0)->messageHandler().takeMessages(-1);
  ASSERT_EQ(messages.size(), 2);
  EXPECT_EQ(messages[0], QByteArray("hello"));
  EXPECT_EQ(messages[1].size(), 40000);
  EXPECT_EQ(engineDelegate.started, 0);

  // A sized record on the waveform pipe arrives behind its length word.
  const char record[16] = {16, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  panel.handler(3)->sendSizedRecord(record, sizeof record);
  engine.handler(3)->collectData();
  engine.handler(3)->messageHandler().parseIncoming();
  const QList<QByteArray> records = engine.handler(3)->messageHandler().takeMessages(-1);
  ASSERT_EQ(records.size(), 1);
  EXPECT_EQ(records[0], QByteArray(record, sizeof record));
}

TEST_F(PipeTransport, FullPipeIsReportedAsOneHangAndItsEnd) {
  const int filled = fill(1, 1000);
  std::atomic<bool> drained{false};
  std::thread reader([&] {
    // The sender reports its hang on its own thread once it has waited past the time-out.
    const QDeadlineTimer deadline(10000);
    while (engineDelegate.started == 0 && !deadline.hasExpired())
      std::this_thread::yield();
    drain(1, filled);
    drained = true;
  });
  const QByteArray frame = regularFrame(QByteArray(996, 'a'));
  engine.handler(1)->sendMessage(frame.constData(), frame.size());
  reader.join();
  EXPECT_TRUE(drained);
  EXPECT_EQ(engineDelegate.started, 1);
  EXPECT_EQ(engineDelegate.ended, 1);
  EXPECT_GT(engineDelegate.collects.load(), 0);  // kept reading while it waited
  EXPECT_FALSE(engine.hasHungHandlers());
  uint16_t size = 0;
  std::vector<char> buffer(kRWMaxMessageSize);
  ASSERT_EQ(RWPComReadImp(panelHandleValue, 1, &size, buffer.data()), kRWOK);
  EXPECT_EQ(size, frame.size());
}

TEST_F(PipeTransport, HangOnASecondThreadIsPostedToTheManager) {
  const int filled = fill(2, 1000);
  std::thread sender([&] {
    const QByteArray frame = regularFrame(QByteArray(996, 'b'));
    engine.handler(2)->sendMessage(frame.constData(), frame.size());
  });
  EXPECT_TRUE(deliverHangReportsUntil([&] { return engineDelegate.started > 0; }));
  EXPECT_EQ(engineDelegate.started, 1);
  EXPECT_TRUE(engine.hasHungHandlers());
  drain(2, filled);
  sender.join();
  QCoreApplication::sendPostedEvents(&engine, ReWireMessageHandlerManager::HangEventType);
  EXPECT_EQ(engineDelegate.ended, 1);
}

TEST_F(PipeTransport, AbortEndsTheWaitAndDisablesThePipe) {
  fill(1, 1000);
  std::thread sender([&] {
    const QByteArray frame = regularFrame(QByteArray(996, 'c'));
    engine.handler(1)->sendMessage(frame.constData(), frame.size());
  });
  EXPECT_TRUE(deliverHangReportsUntil([&] { return engine.hasHungHandlers(); }));
  engine.abortWaits();
  sender.join();
  EXPECT_TRUE(engine.handler(1)->isDisabled());
  drain(1);
  const QByteArray later = regularFrame("later");
  engine.handler(1)->sendMessage(later.constData(), later.size());  // dropped
  uint16_t size = 0;
  std::vector<char> buffer(kRWMaxMessageSize);
  EXPECT_EQ(RWPComReadImp(panelHandleValue, 1, &size, buffer.data()), kRWNoMoreMessages);
}

TEST_F(PipeTransport, PeerThatLeavesWhileASendWaitsEndsTheWait) {
  struct LeaveCase {
    const char* name;
    int hangTimeoutMs;
    bool afterTheHangReport;
  };
  const LeaveCase cases[] = {{"before the hang time-out", 600000, false}, {"while reported hung", 60, true}};
  for (const LeaveCase& test : cases) {
    SCOPED_TRACE(test.name);
    engineDelegate.alive = true;
    engineDelegate.peerChecks = 0;
    engineDelegate.started = 0;
    engineDelegate.ended = 0;
    engine.setHangTimeoutMs(test.hangTimeoutMs);
    const int filled = fill(1, 1000);
    std::atomic<bool> done{false};
    std::thread sender([&] {
      const QByteArray frame = regularFrame(QByteArray(996, 'g'));
      engine.handler(1)->sendMessage(frame.constData(), frame.size());
      done = true;
    });
    if (test.afterTheHangReport)
      EXPECT_TRUE(deliverHangReportsUntil([&] { return engine.hasHungHandlers(); }));
    else
      EXPECT_TRUE(deliverHangReportsUntil([&] { return engineDelegate.peerChecks > 0; })) << "the wait looks again";
    engineDelegate.alive = false;
    EXPECT_TRUE(deliverHangReportsUntil([&] { return done.load(); }));
    if (!done)
      engine.handler(1)->requestAbort();  // so that a failing wait does not hang the test as well
    sender.join();
    QCoreApplication::sendPostedEvents(&engine, ReWireMessageHandlerManager::HangEventType);
    EXPECT_FALSE(engine.hasHungHandlers());
    EXPECT_EQ(engineDelegate.started.load(), test.afterTheHangReport ? 1 : 0);
    EXPECT_EQ(engineDelegate.ended.load(), engineDelegate.started.load());
    EXPECT_FALSE(engine.handler(1)->isDisabled()) << "a peer that comes back gets the next frames";
    // The waiting frame was dropped: the pipe holds what filled it and nothing more.
    drain(1, filled);
    uint16_t size = 0;
    std::vector<char> buffer(kRWMaxMessageSize);
    EXPECT_EQ(RWPComReadImp(panelHandleValue, 1, &size, buffer.data()), kRWNoMoreMessages);
  }
}

TEST_F(PipeTransport, FramesThatCannotGoAreDroppedAtOnce) {
  // Nobody listening: dropped without waiting.
  engineDelegate.alive = false;
  const QByteArray frame = regularFrame("x");
  engine.handler(0)->sendMessage(frame.constData(), frame.size());
  engineDelegate.alive = true;

  // Larger than the pipe can ever hold: refused at once, and the pipe stays usable.
  WarningCapture capture;
  const QByteArray huge(40000, 'h');
  engine.handler(1)->sendMessage(huge.constData(), huge.size());
  EXPECT_EQ(capture.warnings().size(), 1);
  EXPECT_FALSE(engine.handler(1)->isDisabled());
  EXPECT_EQ(engineDelegate.started, 0);
  engine.handler(1)->sendMessage(frame.constData(), frame.size());

  uint16_t size = 0;
  std::vector<char> buffer(kRWMaxMessageSize);
  EXPECT_EQ(RWPComReadImp(panelHandleValue, 0, &size, buffer.data()), kRWNoMoreMessages);
  ASSERT_EQ(RWPComReadImp(panelHandleValue, 1, &size, buffer.data()), kRWOK);
  EXPECT_EQ(size, frame.size());
}

TEST_F(PipeTransport, TrafficStatisticsCoverOneSecondAtLeast) {
  qint64 received = -1, sent = -1;
  int receiveRate = -1, sendRate = -1;
  EXPECT_FALSE(engine.handler(0)->takeTrafficStatistics(&received, &sent, &receiveRate, &sendRate));
  EXPECT_EQ(received + sent + receiveRate + sendRate, 0);
  const QByteArray frame = regularFrame(QByteArray(96, 's'));
  engine.handler(0)->sendMessage(frame.constData(), frame.size());
  panel.handler(0)->sendMessage(frame.constData(), frame.size());
  engine.handler(0)->collectData();
  QThread::msleep(1050);
  ASSERT_TRUE(engine.handler(0)->takeTrafficStatistics(&received, &sent, &receiveRate, &sendRate));
  EXPECT_EQ(received, 100);
  EXPECT_EQ(sent, 100);
  EXPECT_GT(sendRate, 0);
  EXPECT_LE(sendRate, 100);
  EXPECT_FALSE(engine.handler(0)->takeTrafficStatistics(&received, &sent, &receiveRate, &sendRate));
}

TEST_F(PipeTransport, ReadErrorsAreLoggedAndNothingIsReadFromAnEmptyPipe) {
  WarningCapture capture;
  engine.handler(2)->collectData();
  EXPECT_TRUE(capture.warnings().isEmpty());
  engine.setConnectionHandle(999999);  // no such port
  engine.handler(2)->collectData();
  ASSERT_EQ(capture.warnings().size(), 1);
  EXPECT_TRUE(capture.warnings()[0].startsWith(
      "void __thiscall Velk::ReWireMessageHandler::collectData(void) Error reading from ReWire, code:"));
  engine.setConnectionHandle(engineHandleValue);
}

// A handler that goes away (removed, or replaced by a new one) while its hang reports are still on
// their way: the reports must not reach a handler that is not theirs, and a hang of the handler ends
// with it. The reports are posted by a sender on a second thread and delivered afterwards.
TEST_F(PipeTransport, HangReportsOfAHandlerThatWentAwayAreDropped) {
  enum class Away { Removed, Replaced, RemovedWhileHung };
  struct Case {
    const char* what;
    Away away;
    int started;  // hang starts and ends the owner was told of, in the end
    int ended;
  };
  const Case cases[] = {
      {"removed before its reports arrive", Away::Removed, 0, 0},
      {"replaced before its reports arrive", Away::Replaced, 0, 0},
      {"removed while hung", Away::RemovedWhileHung, 1, 1},
  };
  // With a time-out of 0 ms the wait reports its hang at the first reading of its clock, a few
  // polls in; 100 readings of the pipes are well past that.
  constexpr int kReadingsBeforeDrain = 100;
  engine.setHangTimeoutMs(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine.createHandler(2)->setProtocolType(ReWireMessageHandler::RegularProtocol);
    engineDelegate.started = engineDelegate.ended = 0;
    engineDelegate.collects = 0;
    engineDelegate.abortOnHang = c.away != Away::RemovedWhileHung;
    std::atomic<bool> mayDrain{c.away != Away::RemovedWhileHung};
    engineDelegate.onCollect = [&](int count) {
      if (count >= kReadingsBeforeDrain && mayDrain.exchange(false))
        drain(2);
    };
    fill(2, 1000);
    std::thread sender([&] {
      const QByteArray frame = regularFrame(QByteArray(996, 'd'));
      engine.handler(2)->sendMessage(frame.constData(), frame.size());
    });
    if (c.away == Away::RemovedWhileHung) {
      // The start of the hang arrives while the sender still waits; then the pipe drains.
      const QDeadlineTimer deadline(10000);
      while (engineDelegate.started == 0 && !deadline.hasExpired())
        QCoreApplication::sendPostedEvents(&engine, ReWireMessageHandlerManager::HangEventType);
      ASSERT_EQ(engineDelegate.started, 1);
      mayDrain = true;
    }
    sender.join();  // the sender's reports are posted: the start of its hang and its end
    if (c.away == Away::Replaced)
      engine.createHandler(2);
    else
      engine.removeHandler(2);
    QCoreApplication::sendPostedEvents(&engine, ReWireMessageHandlerManager::HangEventType);

    EXPECT_EQ(engineDelegate.started, c.started);
    EXPECT_EQ(engineDelegate.ended, c.ended);
    EXPECT_FALSE(engine.hasHungHandlers());
    engine.abortWaits();
    if (c.away == Away::Replaced) {
      EXPECT_FALSE(engine.handler(2)->isDisabled()) << "the new handler was never hung";
    }
    drain(2);
  }
  engineDelegate.onCollect = nullptr;
}

}  // namespace
