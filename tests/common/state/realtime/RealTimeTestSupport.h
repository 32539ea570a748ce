#pragma once
// Parts the real-time hand-over tests share: threads with a stable id to play the audio thread or a
// worker, a slider-like translator whose absolute set commands merge, and a reader that turns the
// frames a map wrote into short comparable texts.

#include <QByteArray>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/state/RealTimeThreadStateMap.h"
#include "common/state/Translator.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/translators/IntegerTranslator.h"
#include "fakes/LoopbackPipe.h"

/// A long-lived thread that runs one task at a time for a test, so that the test can act on the
/// audio thread or a worker whose id stays the same from task to task.
class TestThread {
public:
  TestThread() : _thread([this] { _loop(); }) {}
  ~TestThread() {
    wait();
    {
      std::lock_guard<std::mutex> guard(_lock);
      _stopping = true;
    }
    _changed.notify_all();
    _thread.join();
  }

  /// Runs task on this thread and waits until it is done.
  void run(std::function<void()> task) {
    start(std::move(task));
    wait();
  }
  /// Starts task on this thread (after the previous one) and returns at once.
  void start(std::function<void()> task) {
    std::unique_lock<std::mutex> guard(_lock);
    _changed.wait(guard, [this] { return _done; });
    _task = std::move(task);
    _hasTask = true;
    _done = false;
    _changed.notify_all();
  }
  /// Waits until the task started last is done.
  void wait() {
    std::unique_lock<std::mutex> guard(_lock);
    _changed.wait(guard, [this] { return _done; });
  }
  bool finished() {
    std::lock_guard<std::mutex> guard(_lock);
    return _done;
  }
  std::thread::id id() const { return _thread.get_id(); }

private:
  void _loop() {
    std::unique_lock<std::mutex> guard(_lock);
    for (;;) {
      _changed.wait(guard, [this] { return _stopping || _hasTask; });
      if (!_hasTask)
        return;
      std::function<void()> task = std::move(_task);
      _hasTask = false;
      guard.unlock();
      task();
      task = nullptr;
      guard.lock();
      _done = true;
      _changed.notify_all();
    }
  }

  std::mutex _lock;
  std::condition_variable _changed;
  std::function<void()> _task;
  bool _hasTask = false;
  bool _done = true;
  bool _stopping = false;
  std::thread _thread;  // last: starts once the fields above exist
};

// A slider-like value (one int32) standing in for the controller-facing translators: its absolute
// set command supersedes an earlier one, its step command does not.
constexpr int32_t kSliderType = StateType::NormalizedFloat;
constexpr int32_t kSliderSet = 1001;
constexpr int32_t kSliderStep = 1009;

inline State intState(int32_t type, int32_t value) {
  return State(type, &value, sizeof value);
}
inline State slider(int32_t value) {
  return intState(kSliderType, value);
}
inline State integer(int32_t value) {
  return IntegerTranslator::createInitialState(value);
}

class TestSliderTranslator : public Translator {
public:
  explicit TestSliderTranslator(Property* property) : Translator(property) {}
  State translateState(State current, const State& command) override {
    if (command.type() == kSliderSet)
      return slider(command.read<int32_t>(0));
    if (command.type() == kSliderStep)
      return slider(current.read<int32_t>(0) + command.read<int32_t>(0));
    return current;
  }
  bool canMergeCommands(const State& earlier, const State& later) override {
    return earlier.type() == kSliderSet && later.type() == kSliderSet;
  }
};

/// The standard factory, with the slider type bound to TestSliderTranslator.
class TestTranslatorFactory : public TranslatorFactory {
public:
  Translator* createTranslatorOfType(Property* property, int32_t type) override {
    if (type == kSliderType)
      return new TestSliderTranslator(property);
    return TranslatorFactory::createTranslatorOfType(property, type);
  }
};

/// "<message type> <path>", then for messages with a state " <state type>", then when the state
/// holds at least four bytes ":<first int32>".
inline std::string describeFrame(const QByteArray& frame) {
  auto word = [&frame](int offset) {
    int32_t value = 0;
    std::memcpy(&value, frame.constData() + offset, sizeof value);
    return value;
  };
  const int pathLength = word(8);
  std::string text = std::to_string(word(4)) + " " + frame.mid(12, pathLength).toStdString();
  if (word(4) == StateMessageRequest)
    return text;
  text += " " + std::to_string(word(12 + pathLength));
  if (word(16 + pathLength) >= 4)
    text += ":" + std::to_string(word(20 + pathLength));
  return text;
}

/// The frames written so far, described, in order; forgets them.
inline std::vector<std::string> takeFrames(LoopbackPipe& pipe) {
  std::vector<std::string> described;
  for (const QByteArray& frame : pipe.frames)
    described.push_back(describeFrame(frame));
  pipe.frames.clear();
  return described;
}

/// An engine-like map: the test's main thread is the owner (engine) thread. The translators come
/// from TestTranslatorFactory unless another factory is given.
struct RealTimeMap {
  explicit RealTimeMap(int realTimeQueueCapacity = RealTimeThreadStateMap::kRealTimeQueueCapacity,
                       TranslatorFactory* translatorFactory = new TestTranslatorFactory)
      : factory(translatorFactory), map(new RealTimeThreadStateMap(factory.get(), &pipe, realTimeQueueCapacity)) {
    map->registerOwnerThread();
  }
  RealTimeThreadStateMap* operator->() const { return map.get(); }

  /// A property holding initial, known to the peer; no frame of its making stays recorded.
  Property* property(const std::string& path, const State& initial) {
    Property* created = map->getProperty(path);
    created->setStateRaw(initial);
    created->countPeerRequest();
    pipe.frames.clear();
    return created;
  }

  LoopbackPipe pipe;
  ilx::RefPtr<TranslatorFactory> factory;
  ilx::RefPtr<RealTimeThreadStateMap> map;
};
