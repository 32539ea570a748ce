// Received changes of real-time properties wait for the audio thread; everything else is applied on
// the receiving thread. Also the hand-over under real concurrency (run once under ThreadSanitizer),
// and the translators a received type change brings.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "RealTimeTestSupport.h"
#include "common/state/StateTestSupport.h"
#include "common/state/translators/DoubleTranslator.h"

namespace RealTimeReceiveTestLocal {

using Frames = std::vector<std::string>;
using namespace std::chrono_literals;

const std::string kSongPosition = "/Engine/Deck1/PlayCue/SongPosition";

/// Records on which thread each state notification ran and the value it saw.
class CallRecorder : public Property::Observer {
public:
  struct Call {
    std::thread::id thread;
    int32_t value;
    bool operator==(const Call& other) const { return thread == other.thread && value == other.value; }
  };
  void stateChanged(Property* property) override {
    {
      std::lock_guard<std::mutex> guard(_lock);
      _calls.push_back({std::this_thread::get_id(), property->state().read<int32_t>(0)});
    }
    if (onState)
      onState();
  }
  std::vector<Call> takeCalls() {
    std::lock_guard<std::mutex> guard(_lock);
    return std::move(_calls);
  }
  std::function<void()> onState;

private:
  std::mutex _lock;
  std::vector<Call> _calls;
};

void PrintTo(const CallRecorder::Call& call, std::ostream* out) {
  *out << "value " << call.value;
}

class RealTimeReceive : public ::testing::Test {
protected:
  void SetUp() override {
    songPosition = engine.property(kSongPosition, integer(0));
    engine->addRealTimeProperty(songPosition);
    songPosition->addObserver(&observer);
    observer.takeCalls();
  }
  // What the engine's audio drive does at the start of every block.
  void audioBlock() {
    audio.run([&] {
      engine->setRealTimeThread();
      engine->processPendingReceives();
    });
  }
  int32_t songPositionValue() const { return songPosition->state().read<int32_t>(0); }

  RealTimeMap engine;
  TestThread audio;
  Property* songPosition = nullptr;
  CallRecorder observer;
};

TEST_F(RealTimeReceive, EveryKindOfChangeWaitsForTheNextAudioBlock) {
  EXPECT_TRUE(engine->isRealTimeProperty(songPosition));
  EXPECT_FALSE(engine->isRealTimeProperty(engine.property("/Engine/Deck1/PlayCue/Other", integer(0))));
  const char* path = kSongPosition.c_str();
  const struct {
    const char* kind;
    std::function<void()> receive;
    int32_t applied;
  } cases[] = {
      // The first arrives before any audio block has recorded the audio thread.
      {"state", [&] { engine->receiveState(path, integer(5)); }, 5},
      {"set", [&] { engine->receiveSet(path, integer(6)); }, 6},
      {"command", [&] { engine->receiveSetViaTranslator(path, intState(TranslatorCommand::IntegerStep, 3)); }, 9},
  };
  int32_t before = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    c.receive();
    EXPECT_EQ(songPositionValue(), before);
    EXPECT_TRUE(observer.takeCalls().empty());
    audioBlock();
    EXPECT_EQ(songPositionValue(), c.applied);
    EXPECT_EQ(observer.takeCalls(), (std::vector<CallRecorder::Call>{{audio.id(), c.applied}}));
    before = c.applied;
  }
  audioBlock();  // applied once only
  EXPECT_TRUE(observer.takeCalls().empty());
  EXPECT_EQ(takeFrames(engine.pipe), Frames{});
}

TEST_F(RealTimeReceive, OtherPropertiesAndTheAudioThreadsOwnReceivesApplyAtOnce) {
  Property* title = engine.property("/Engine/Deck1/Title", integer(0));
  CallRecorder titleObserver;
  title->addObserver(&titleObserver);
  titleObserver.takeCalls();
  audioBlock();

  engine->receiveState("/Engine/Deck1/Title", integer(4));
  EXPECT_EQ(titleObserver.takeCalls(), (std::vector<CallRecorder::Call>{{std::this_thread::get_id(), 4}}));

  int32_t seenOnAudio = -1;
  audio.run([&] {
    engine->receiveState(kSongPosition.c_str(), integer(11));
    seenOnAudio = songPositionValue();
  });
  EXPECT_EQ(seenOnAudio, 11);
  EXPECT_EQ(observer.takeCalls(), (std::vector<CallRecorder::Call>{{audio.id(), 11}}));
}

TEST_F(RealTimeReceive, FilterCountDeltaCountsAtOnce) {
  engine->receiveSetViaTranslator(kSongPosition.c_str(), intState(StateType::FilterCountDelta, 1));
  EXPECT_EQ(songPosition->remoteFilterCount(), 1);
  EXPECT_TRUE(observer.takeCalls().empty());
}

TEST_F(RealTimeReceive, RefusedSetIsAnsweredFromTheAudioThreadThroughItsQueue) {
  ilx::RefPtr<ScriptedFilter> refuse(new ScriptedFilter(false));
  songPosition->addFilter(refuse.get());
  EXPECT_EQ(takeFrames(engine.pipe), Frames{"2 " + kSongPosition + " 4001:1"});

  engine->receiveSet(kSongPosition.c_str(), integer(7));
  audioBlock();
  EXPECT_EQ(refuse->kinds, std::vector<int>{Property::Filter::PlainSet});
  EXPECT_EQ(songPositionValue(), 0);
  EXPECT_EQ(takeFrames(engine.pipe), Frames{});
  engine->processQueues();
  EXPECT_EQ(takeFrames(engine.pipe), Frames{"4 " + kSongPosition + " 9:0"});
}

// The engine reads the pipes on one thread, but nothing stops a second receiving thread: both wait
// while the audio thread applies, and both get through once it is done, rather than wait on each
// other for ever.
TEST_F(RealTimeReceive, ReceivingThreadsWaitWhileTheAudioThreadApplies) {
  const std::string speedPath = "/Engine/Deck1/PlayCue/RelativeSpeedMode";
  Property* speed = engine.property(speedPath, integer(0));
  engine->addRealTimeProperty(speed);
  std::atomic<bool> inside{false};
  std::atomic<bool> release{false};
  observer.onState = [&] {
    if (std::this_thread::get_id() != audio.id() || inside.exchange(true))
      return;
    while (!release.load())
      std::this_thread::yield();
  };
  engine->receiveState(kSongPosition.c_str(), integer(1));
  audio.start([&] {
    engine->setRealTimeThread();
    engine->processPendingReceives();
  });
  while (!inside.load())
    std::this_thread::yield();

  TestThread pipeReader, secondReader;
  pipeReader.start([&] { engine->receiveState(kSongPosition.c_str(), integer(2)); });
  secondReader.start([&] { engine->receiveState(speedPath.c_str(), integer(3)); });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(pipeReader.finished());
  EXPECT_FALSE(secondReader.finished());
  release = true;
  audio.wait();
  pipeReader.wait();
  secondReader.wait();
  EXPECT_EQ(songPositionValue(), 1);
  EXPECT_EQ(speed->state().read<int32_t>(0), 0);
  audioBlock();
  EXPECT_EQ(songPositionValue(), 2);
  EXPECT_EQ(speed->state().read<int32_t>(0), 3);
}

// Many blocks, a worker and the engine thread at once: nothing lost, nothing reordered.
TEST_F(RealTimeReceive, ConcurrentSendsAndReceivesLoseNothing) {
  constexpr int kBlocks = 1000;  // within the real-time queue's capacity, however the threads interleave
  constexpr int kReceives = 300;
  const std::string level = "/Engine/Deck1/Level";
  const std::string count = "/Engine/Midi/Count";
  engine.property(level, integer(-1));
  engine.property(count, integer(0));
  std::vector<State> values;
  for (int i = 0; i < kBlocks; ++i)
    values.push_back(integer(i));
  std::vector<State> steps;
  for (int i = 0; i < kBlocks; ++i)
    steps.push_back(intState(TranslatorCommand::IntegerStep, i));

  TestThread worker;
  audio.start([&] {
    for (int i = 0; i < kBlocks; ++i) {
      engine->setRealTimeThread();
      engine->processPendingReceives();
      engine->sendState(level, values[i]);
    }
  });
  worker.start([&] {
    for (int i = 0; i < kBlocks; ++i)
      engine->sendSetViaTranslator(count, steps[i]);
  });
  for (int i = 1; i <= kReceives; ++i) {
    engine->receiveState(kSongPosition.c_str(), integer(i));
    engine->processQueues();
  }
  audio.wait();
  worker.wait();
  engine->processQueues();
  audioBlock();

  std::vector<int32_t> levels, counts;
  for (const QByteArray& frame : engine.pipe.frames) {
    const std::string described = describeFrame(frame);
    const int32_t value = std::stoi(described.substr(described.rfind(':') + 1));
    if (described.rfind("4 " + level + " ", 0) == 0)
      levels.push_back(value);
    else if (described.rfind("2 " + count + " ", 0) == 0)
      counts.push_back(value);
  }
  ASSERT_FALSE(levels.empty());
  EXPECT_TRUE(std::is_sorted(levels.begin(), levels.end()) &&
              std::adjacent_find(levels.begin(), levels.end()) == levels.end());
  EXPECT_EQ(levels.back(), kBlocks - 1);
  ASSERT_EQ(counts.size(), static_cast<size_t>(kBlocks));
  for (int i = 0; i < kBlocks; ++i)
    ASSERT_EQ(counts[i], i);
  EXPECT_EQ(engine->droppedRealTimeSends(), 0);

  const std::vector<CallRecorder::Call> calls = observer.takeCalls();
  ASSERT_EQ(calls.size(), static_cast<size_t>(kReceives));
  for (int i = 0; i < kReceives; ++i) {
    EXPECT_EQ(calls[i].thread, audio.id());
    EXPECT_EQ(calls[i].value, i + 1);
  }
}

/// The standard factory, noting on which thread it made each translator.
class ThreadNotingFactory : public TranslatorFactory {
public:
  Translator* createTranslatorOfType(Property* property, int32_t type) override {
    std::lock_guard<std::mutex> guard(_lock);
    _threads.push_back(std::this_thread::get_id());
    return TranslatorFactory::createTranslatorOfType(property, type);
  }
  std::vector<std::thread::id> takeThreads() {
    std::lock_guard<std::mutex> guard(_lock);
    return std::move(_threads);
  }

private:
  std::mutex _lock;
  std::vector<std::thread::id> _threads;
};

/// Notes the class of every translator a property announces.
class TranslatorClassRecorder : public Property::Observer {
public:
  void translatorChanged(Property*, Translator* translator) override {
    classes.push_back(translator ? translator->metaObject()->className() : "none");
  }
  std::vector<std::string> classes;
};

// A real-time property's received states of a new type, even several in one block and the first
// one it ever gets, find their translators made by the receiving thread: the audio thread only
// swaps them in, and hands the replaced ones back to be released elsewhere.
TEST(RealTimeTypeChange, TranslatorsOfReceivedTypesAreMadeOnTheReceivingThread) {
  const std::string path = "/Engine/Deck1/PlayCue/RelativeSpeedMode";
  ThreadNotingFactory* factory = new ThreadNotingFactory;
  RealTimeMap engine(RealTimeThreadStateMap::kRealTimeQueueCapacity, factory);
  Property* mode = engine->getProperty(path);
  engine->addRealTimeProperty(mode);
  TranslatorClassRecorder observer;
  mode->addObserver(&observer);
  TestThread audio;
  auto audioBlock = [&] {
    audio.run([&] {
      engine->setRealTimeThread();
      engine->processPendingReceives();
    });
  };
  using Classes = std::vector<std::string>;
  const std::vector<std::thread::id> here = {std::this_thread::get_id()};

  engine->receiveState(path.c_str(), integer(1));
  audioBlock();
  EXPECT_EQ(observer.classes, Classes{"IntegerTranslator"});
  EXPECT_EQ(factory->takeThreads(), here);

  engine->receiveState(path.c_str(), DoubleTranslator::createInitialState(2.0));
  engine->receiveSet(path.c_str(), integer(3));
  engine->receiveState(path.c_str(), DoubleTranslator::createInitialState(4.0));
  engine->receiveSetViaTranslator(path.c_str(), intState(TranslatorCommand::IntegerStep, 1));  // keeps the type
  audioBlock();
  EXPECT_EQ(observer.classes,
            (Classes{"IntegerTranslator", "DoubleTranslator", "IntegerTranslator", "DoubleTranslator"}));
  EXPECT_EQ(factory->takeThreads(), std::vector<std::thread::id>(3, here[0]));
  EXPECT_EQ(mode->state().read<double>(0), 4.0);

  // A refused set of another type leaves the translator; the one made for it goes unused.
  ilx::RefPtr<Translator> before = mode->translator();
  ilx::RefPtr<ScriptedFilter> refuse(new ScriptedFilter(false));
  mode->addFilter(refuse.get());
  engine->receiveSet(path.c_str(), integer(5));
  audioBlock();
  EXPECT_EQ(mode->translator(), before);
  EXPECT_EQ(observer.classes.size(), 4u);
  EXPECT_EQ(factory->takeThreads(), here);
  mode->removeObserver(&observer);
}

}  // namespace RealTimeReceiveTestLocal
