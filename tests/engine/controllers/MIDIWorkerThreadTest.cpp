// The worker with a device of the test around it: two buffers behind an input lock, as a MIDI
// device keeps them, and a record of the messages the worker hands back.

#include "engine/controllers/MIDIWorkerThread.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/controllers/MIDIInputBuffer.h"

namespace {

class TestDevice : public MIDIWorkerThreadListener {
public:
  TestDevice() {
    _write->clear();
    _read->clear();
  }

  /// What the input thread does with a message: store it, and wake the worker for a new entry.
  int receive(const juce::MidiMessage& message, bool noMerge, MIDIWorkerThread& worker) {
    int result;
    {
      std::lock_guard<std::mutex> guard(_inputLock);
      result = _write->addMessage(message, noMerge);
    }
    if (result == MIDIInputBuffer::Stored)
      worker.wakeUp();
    return result;
  }

  MIDIInputBuffer* takeFilledBuffer() override {
    std::lock_guard<std::mutex> guard(_inputLock);
    std::swap(_write, _read);
    _write->clear();
    return _read;
  }

  void processBufferedMessage(const juce::MidiMessage& message) override {
    std::lock_guard<std::mutex> guard(_processedLock);
    _processed.push_back(message.getControllerValue());
    _processedChanged.notify_all();
  }

  /// Waits until count messages were processed; false after the time-out.
  bool waitForProcessed(std::size_t count, int timeoutMs = 30000) {
    std::unique_lock<std::mutex> lock(_processedLock);
    return _processedChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [&] { return _processed.size() >= count; });
  }

  std::vector<int> processed() {
    std::lock_guard<std::mutex> guard(_processedLock);
    return _processed;
  }

private:
  MIDIInputBuffer _buffers[2];
  std::mutex _inputLock;  // guards _write, _read and the write buffer: input and worker threads
  MIDIInputBuffer* _write = &_buffers[0];
  MIDIInputBuffer* _read = &_buffers[1];

  std::mutex _processedLock;  // guards _processed: written by the worker, read by the test
  std::condition_variable _processedChanged;
  std::vector<int> _processed;
};

TEST(MIDIWorkerThread, ProcessesEachAnnouncedMessageAndReturnsPendingToZero) {
  TestDevice device;
  MIDIWorkerThread worker(device);
  worker.start();
  for (int value = 0; value < 5; ++value)
    device.receive(juce::MidiMessage::controllerEvent(1, 20, value), true, worker);
  ASSERT_TRUE(device.waitForProcessed(5));
  EXPECT_EQ(device.processed(), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(worker.pending(), 0);
}

TEST(MIDIWorkerThread, DestroyedWhileItWaitsItEndsAtOnce) {
  TestDevice device;
  QElapsedTimer elapsed;
  {
    MIDIWorkerThread worker(device);
    worker.start();
    device.receive(juce::MidiMessage::controllerEvent(1, 7, 1), false, worker);
    ASSERT_TRUE(device.waitForProcessed(1));
    // The pass is over; the worker goes back to its wait, which a stop request must end.
    elapsed.start();
  }
  EXPECT_LT(elapsed.elapsed(), MIDIWorkerThread::kWaitMs) << "the stop waited for the wait's time-out";
}

/// A worker that holds still between finding nothing pending and its wait, until the next message
/// is announced: a wake-up that can fall between the two falls there every time.
class StallingWorker : public MIDIWorkerThread {
public:
  using MIDIWorkerThread::MIDIWorkerThread;
  ~StallingWorker() override {
    requestStop();
    wait();
  }

  /// Waits until the worker stands before its wait.
  bool waitForStall() {
    QElapsedTimer bound;
    bound.start();
    while (!_stalled.load(std::memory_order_acquire))
      if (bound.hasExpired(30000))
        return false;
      else
        std::this_thread::yield();
    return true;
  }

protected:
  void beforeWait() override {
    _stalled.store(true, std::memory_order_release);
    QElapsedTimer bound;
    bound.start();
    while (pending() == 0 && !bound.hasExpired(1000))
      std::this_thread::yield();
    _stalled.store(false, std::memory_order_release);
  }

private:
  std::atomic<bool> _stalled{false};  // written by the worker, read by the test
};

TEST(MIDIWorkerThread, NoWakeUpIsLostBetweenThePendingTestAndTheWait) {
  // One message at a time, each announced once, just as the worker has found nothing pending and
  // is about to wait, 100,000 times. A wake-up lost there leaves the message to the wait's time-out.
  TestDevice device;
  StallingWorker worker(device);
  worker.start();
  constexpr int kMessages = 100000;
  for (int i = 0; i < kMessages; ++i) {
    ASSERT_TRUE(worker.waitForStall());
    ASSERT_EQ(device.receive(juce::MidiMessage::controllerEvent(1, 7, i % 128), false, worker), 1);
    ASSERT_TRUE(device.waitForProcessed(std::size_t(i) + 1)) << "message " << i << " was not processed";
    ASSERT_EQ(worker.lostWakeUps(), 0) << "message " << i << " waited for the time-out";
  }
  EXPECT_EQ(worker.pending(), 0);
}

/// A device that runs each pass on a thread of its own, as one that hands passes to its engine
/// thread does.
class ElsewhereDevice : public TestDevice {
public:
  void runPass(MIDIWorkerPass& pass) override {
    _passThreads.emplace_back([&pass] { pass.run(); });
  }
  /// Before the worker goes: a pass still running would reach it.
  void joinPasses() {
    for (std::thread& thread : _passThreads)
      thread.join();
    _passThreads.clear();
  }

private:
  std::vector<std::thread> _passThreads;  // the worker's own
};

TEST(MIDIWorkerThread, APassRunElsewhereIsAwaitedBeforeTheNext) {
  ElsewhereDevice device;
  {
    MIDIWorkerThread worker(device);
    worker.start();
    for (int value = 0; value < 50; ++value) {
      device.receive(juce::MidiMessage::controllerEvent(1, 20, value), true, worker);
      if (value % 10 == 0) {
        ASSERT_TRUE(device.waitForProcessed(std::size_t(value) + 1));
      }
    }
    EXPECT_TRUE(device.waitForProcessed(50));
    worker.requestStop();
    worker.wait();
    device.joinPasses();
  }
  std::vector<int> expected;
  for (int value = 0; value < 50; ++value)
    expected.push_back(value);
  EXPECT_EQ(device.processed(), expected) << "two passes overlapped or lost a message";
}

}  // namespace
