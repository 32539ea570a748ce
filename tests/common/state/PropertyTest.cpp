#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <memory>
#include <thread>

#include "StateTestSupport.h"
#include "common/state/translators/IntegerTranslator.h"
#include "fakes/LoopbackPipe.h"
#include "support/WaitUntil.h"

namespace {

// The messages a property's map sent, as (type, state type) pairs decoded from the frames.
std::vector<std::pair<int, int>> sentMessages(const LoopbackPipe& pipe) {
  std::vector<std::pair<int, int>> result;
  for (const QByteArray& frame : pipe.frames) {
    const int type = *reinterpret_cast<const int32_t*>(frame.constData() + 4);
    const int pathLength = *reinterpret_cast<const int32_t*>(frame.constData() + 8);
    const int stateType = type == 3 ? -1 : *reinterpret_cast<const int32_t*>(frame.constData() + 12 + pathLength);
    result.emplace_back(type, stateType);
  }
  return result;
}

class PropertyTest : public ::testing::Test {
protected:
  LoopbackPipe pipe;
  MapWithFactory map{&pipe};
  Property* property(const char* path = "/Engine/Text") { return map->getProperty(path); }
};

TEST_F(PropertyTest, ObserverRegistrationAndLateObserverStartsFromCurrentValue) {
  RecordingObserver observer;
  Property* blank = property("/Blank");
  blank->addObserver(&observer);
  blank->addObserver(&observer);
  EXPECT_TRUE(observer.events.empty());  // no state yet: nothing to tell
  blank->setStateRaw(text("a"));
  EXPECT_EQ(observer.events, (std::vector<std::string>{"translator /Blank", "state /Blank"}));

  RecordingObserver late;
  blank->addObserver(&late);
  EXPECT_EQ(late.events, (std::vector<std::string>{"translator /Blank", "state /Blank"}));
  blank->setStateRaw(text("b"));
  EXPECT_EQ(observer.count("state /Blank"), 2);  // registered once
}

TEST_F(PropertyTest, SetStateRawReplacesTheTranslatorOnlyWhenTheTypeChanges) {
  RecordingObserver observer;
  Property* p = property();
  p->setStateRaw(text("a"));
  p->addObserver(&observer);
  observer.events.clear();
  p->setStateRaw(text("b"));
  EXPECT_EQ(observer.events, (std::vector<std::string>{"state /Engine/Text"}));
  p->setStateRaw(IntegerTranslator::createInitialState(3));
  EXPECT_EQ(observer.events.at(1), "translator /Engine/Text");
  EXPECT_NE(p->translatorAs<IntegerTranslator>(), nullptr);
  EXPECT_EQ(p->stringTranslator(), nullptr);
}

TEST_F(PropertyTest, FiltersAreAskedInOrderAndOnlyOnceThereIsATranslator) {
  Property* p = property();
  ilx::RefPtr<ScriptedFilter> refuse(new ScriptedFilter(false));
  ilx::RefPtr<ScriptedFilter> second(new ScriptedFilter(true));
  p->addFilter(refuse.get());
  p->addFilter(second.get());

  // Without a translator every change passes, whatever the filters say.
  EXPECT_TRUE(p->setState(text("first"), false));
  EXPECT_TRUE(refuse->kinds.empty());

  EXPECT_FALSE(p->setState(text("second"), false));
  EXPECT_EQ(textOf(p), "first");
  EXPECT_EQ(refuse->kinds, std::vector<int>{1});
  EXPECT_TRUE(second->kinds.empty());  // the first refusal ends the walk
}

TEST_F(PropertyTest, RefusedChangeSendsTheStandingValueAndNotifiesNobody) {
  Property* p = property();
  p->setStateRaw(text("standing"));
  RecordingObserver observer;
  p->addObserver(&observer);
  observer.events.clear();
  ilx::RefPtr<ScriptedFilter> refuse(new ScriptedFilter(false));
  p->addFilter(refuse.get());
  pipe.frames.clear();

  EXPECT_FALSE(p->setState(text("new"), false));
  EXPECT_TRUE(observer.events.empty());
  ASSERT_EQ(pipe.frames.size(), 1);
  EXPECT_TRUE(pipe.frames[0].endsWith(QByteArray("standing\0", 9)));
}

TEST_F(PropertyTest, AcceptedCommandMeetsTheFiltersTwice) {
  Property* p = property("/Count");
  p->setStateRaw(IntegerTranslator::createInitialState(10));
  ilx::RefPtr<ScriptedFilter> filter(new ScriptedFilter(true));
  p->addFilter(filter.get());
  const int32_t delta = -3;
  EXPECT_TRUE(p->setStateFromTranslator(State(TranslatorCommand::IntegerStep, &delta, 4), false));
  EXPECT_EQ(filter->kinds, (std::vector<int>{2, 1}));
  EXPECT_EQ(p->state().read<int32_t>(0), 7);
}

TEST_F(PropertyTest, CommandWithoutTranslatorIsIgnored) {
  Property* p = property("/Nothing");
  const int32_t delta = 1;
  EXPECT_FALSE(p->setStateFromTranslator(State(TranslatorCommand::IntegerStep, &delta, 4), false));
  EXPECT_TRUE(p->state().isNone());
}

TEST_F(PropertyTest, FilterCountDeltaChangesOnlyTheRemoteCount) {
  Property* p = property();
  p->setStateRaw(text("kept"));
  RecordingObserver observer;
  p->addObserver(&observer);
  observer.events.clear();
  const int32_t plusOne = 1;
  EXPECT_TRUE(p->setStateFromTranslator(State(StateType::FilterCountDelta, &plusOne, 4), true));
  EXPECT_EQ(p->remoteFilterCount(), 1);
  EXPECT_EQ(p->localFilterCount(), 0);
  EXPECT_EQ(textOf(p), "kept");
  EXPECT_TRUE(observer.events.empty());
}

TEST_F(PropertyTest, AddingAndRemovingAFilterTellsThePeer) {
  Property* p = property();
  pipe.frames.clear();
  ilx::RefPtr<ScriptedFilter> filter(new ScriptedFilter(true));
  p->addFilter(filter.get());
  EXPECT_EQ(p->localFilterCount(), 1);
  EXPECT_TRUE(filter->detach());
  EXPECT_FALSE(filter->detach());
  EXPECT_EQ(p->localFilterCount(), 0);
  ASSERT_EQ(sentMessages(pipe), (std::vector<std::pair<int, int>>{{2, 4001}, {2, 4001}}));
  EXPECT_EQ(*reinterpret_cast<const int32_t*>(pipe.frames[0].constData() + pipe.frames[0].size() - 4), 1);
  EXPECT_EQ(*reinterpret_cast<const int32_t*>(pipe.frames[1].constData() + pipe.frames[1].size() - 4), -1);
}

TEST_F(PropertyTest, DestroyedObserverIsDetachedEverywhere) {
  Property* a = property("/A");
  Property* b = property("/B");
  a->setStateRaw(text("a"));
  b->setStateRaw(text("b"));
  auto* observer = new RecordingObserver;
  a->addObserver(observer);
  b->addObserver(observer);
  delete observer;
  RecordingObserver witness;
  a->addObserver(&witness);
  a->setStateRaw(text("a2"));  // would call the deleted observer if it were still listed
  b->setStateRaw(text("b2"));
  EXPECT_EQ(witness.count("state /A"), 2);
}

// Observers that change the observer list from inside a notification.
TEST_F(PropertyTest, ObserversRemovedDuringANotificationAreNotCalledAfterwards) {
  Property* p = property();
  p->setStateRaw(text("x"));
  std::vector<std::string> calls;
  struct Named : Property::Observer {
    Named(std::string name, std::vector<std::string>* calls) : name(std::move(name)), calls(calls) {}
    void stateChanged(Property* property) override {
      calls->push_back(name);
      if (action)
        action(property);
    }
    std::string name;
    std::vector<std::string>* calls;
    std::function<void(Property*)> action;
  };
  Named first("first", &calls), second("second", &calls), third("third", &calls);
  auto* doomed = new Named("doomed", &calls);
  Named last("last", &calls);
  for (Named* observer : {&first, &second, &third, doomed, &last})
    p->addObserver(observer);
  first.action = [&](Property* property) {
    property->removeObserver(&first);  // itself
    property->removeObserver(&third);  // one further down
    delete doomed;                     // one destroyed outright
    doomed = nullptr;
  };
  calls.clear();
  p->setStateRaw(text("y"));
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "last"}));
  calls.clear();
  p->setStateRaw(text("z"));
  EXPECT_EQ(calls, (std::vector<std::string>{"second", "last"}));
}

TEST_F(PropertyTest, NestedAssignmentFromAnObserverNotifiesAtOnce) {
  Property* p = property("/Count");
  p->setStateRaw(IntegerTranslator::createInitialState(0));
  RecordingObserver bumper;
  bumper.onState = [](Property* property) {
    if (property->state().read<int32_t>(0) < 3)
      property->setStateRaw(IntegerTranslator::createInitialState(property->state().read<int32_t>(0) + 1));
  };
  p->addObserver(&bumper);
  EXPECT_EQ(p->state().read<int32_t>(0), 3);
}

// A state that can be checked whole from its first word, a sequence number: the number selects
// the size (on both sides of 64 bytes, so short and long buffers are copied) and every further
// byte is derived from it. A copy mixing two assignments fails the check.
constexpr int32_t kWholeStateSizes[] = {4, 5, 63, 64, 65, 256, 1000};

int32_t wholeStateSize(int32_t sequence) {
  return kWholeStateSizes[sequence % int32_t(std::size(kWholeStateSizes))];
}
char wholeStateByte(int32_t sequence, int index) {
  return char(sequence * 7 + index);
}

State wholeState(int32_t sequence) {
  State state(StateType::ByteArray, wholeStateSize(sequence));
  state.write<int32_t>(0, sequence);
  for (int i = 4; i < state.size(); ++i)
    state.data()[i] = wholeStateByte(sequence, i);
  return state;
}

// The state's sequence number if it is one of wholeState's states, in full; -1 otherwise.
int32_t wholeStateSequence(const State& state) {
  const int32_t sequence = state.read<int32_t>(0);
  if (state.type() != StateType::ByteArray || sequence < 0 || state.size() != wholeStateSize(sequence))
    return -1;
  for (int i = 4; i < state.size(); ++i)
    if (state.data()[i] != wholeStateByte(sequence, i))
      return -1;
  return sequence;
}

// One thread assigns while another copies: every copy must be one whole assigned value, and the
// copies never go back to an older value.
TEST_F(PropertyTest, ReadingAndAssigningFromTwoThreadsDoesNotTearTheState) {
  constexpr int32_t kAssignments = 200000;
  Property* p = property("/Shared");
  p->setStateRaw(wholeState(0));
  std::atomic<bool> done{false};
  std::atomic<int> copies{0};
  std::atomic<int> torn{0};
  std::atomic<int> backwards{0};
  std::thread reader([&] {
    int32_t last = 0;
    while (!done.load()) {
      const int32_t sequence = wholeStateSequence(p->state());
      if (sequence < 0)
        ++torn;
      else if (sequence < last)
        ++backwards;
      else
        last = sequence;
      ++copies;
    }
  });
  // Assign only once the reader copies, so that the two overlap.
  while (copies.load() == 0)
    std::this_thread::yield();
  for (int32_t i = 1; i < kAssignments; ++i)
    p->setStateRaw(wholeState(i));
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0) << "of " << copies.load() << " copies";
  EXPECT_EQ(backwards.load(), 0) << "of " << copies.load() << " copies";
  EXPECT_EQ(wholeStateSequence(p->state()), kAssignments - 1);
}

// ---- observers of a property assigned on other threads -----------------------------------------

// Observers come and go on the test's thread, which stands for the engine thread, while other
// threads (the audio thread, the track loader) assign the property and so notify them.
class ObserversAcrossThreadsTest : public PropertyTest {
protected:
  void SetUp() override {
    shared = property("/Shared");
    shared->setStateRaw(IntegerTranslator::createInitialState(0));
  }

  /// Starts count threads that assign the shared property until stopWriters (through its filters
  /// when asked); returns once each has notified at least once, so that what the test does next
  /// overlaps their notifications.
  void startWriters(int count, bool throughFilters = false) {
    for (int w = 0; w < count; ++w)
      writers.emplace_back([this, w, throughFilters] {
        for (int32_t i = 0; !stop.load(); ++i) {
          const State state = IntegerTranslator::createInitialState(w * 1000000 + i % 1000000);
          if (throughFilters)
            shared->setState(state, false);
          else
            shared->setStateRaw(state);
          ++assignments;
        }
      });
    ASSERT_TRUE(TestSupport::waitFor([&] { return assignments.load() >= count; }));
  }
  void stopWriters() {
    stop = true;
    for (std::thread& writer : writers)
      writer.join();
    writers.clear();
  }
  void TearDown() override { stopWriters(); }

  Property* shared = nullptr;
  std::vector<std::thread> writers;
  std::atomic<bool> stop{false};
  std::atomic<int64_t> assignments{0};
};

// Counts the calls it gets, and apart the ones that come after its removal returned. Detaches in
// its own destructor, before its members go.
class CountingObserver final : public Property::Observer {
public:
  CountingObserver(Property* property, std::atomic<int64_t>* calls, std::atomic<int64_t>* lateCalls)
      : _property(property), _calls(calls), _lateCalls(lateCalls) {
    property->addObserver(this);
  }
  ~CountingObserver() override { detach(); }
  void detach() {
    _property->removeObserver(this);
    _removed = true;
  }
  void stateChanged(Property*) override {
    if (_removed.load())
      ++*_lateCalls;
    ++*_calls;
  }

private:
  Property* const _property;
  std::atomic<int64_t>* const _calls;
  std::atomic<int64_t>* const _lateCalls;
  std::atomic<bool> _removed{false};
};

// Under ThreadSanitizer a list edited under the notifications' feet shows as a race, an observer
// freed during its call as a use after free.
TEST_F(ObserversAcrossThreadsTest, ObserversAttachedAndDetachedWhileOtherThreadsAssign) {
  constexpr int kRounds = 2000;
  std::atomic<int64_t> calls{0};
  std::atomic<int64_t> lateCalls{0};
  CountingObserver steady(shared, &calls, &lateCalls);
  startWriters(2);
  for (int round = 0; round < kRounds; ++round) {
    auto first = std::make_unique<CountingObserver>(shared, &calls, &lateCalls);
    auto second = std::make_unique<CountingObserver>(shared, &calls, &lateCalls);
    CountingObserver third(shared, &calls, &lateCalls);
    second->detach();  // removed, then kept a moment: no call may reach it any more
    std::this_thread::yield();
    first.reset();  // destroyed outright, from the middle of the list
    second.reset();
  }
  const int64_t before = calls.load();
  ASSERT_TRUE(TestSupport::waitFor([&] { return calls.load() > before; }));  // the steady one still hears
  stopWriters();
  EXPECT_EQ(lateCalls.load(), 0) << "of " << calls.load() << " calls";
}

// A removal waits for a call in progress on another thread, so the observer can be freed as soon as
// it returns; a removal on that thread from inside its own call does not wait for itself.
TEST_F(ObserversAcrossThreadsTest, RemovalWaitsForACallInProgressOnAnotherThread) {
  struct Slow : Property::Observer {
    void stateChanged(Property* property) override {
      entered = true;
      // Long enough for the removal to be well under way.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (removeItself)
        property->removeObserver(this);
      left = true;
    }
    std::atomic<bool> entered{false};
    std::atomic<bool> left{false};
    bool removeItself = false;
  };
  for (const bool removeItself : {false, true}) {
    SCOPED_TRACE(removeItself ? "removing itself in the call" : "removed by this thread");
    Slow slow;
    shared->addObserver(&slow);
    slow.entered = false;  // the call of addObserver itself
    slow.left = false;
    slow.removeItself = removeItself;
    std::thread writer([&] { shared->setStateRaw(IntegerTranslator::createInitialState(7)); });
    const bool entered = TestSupport::waitFor([&] { return slow.entered.load(); });
    if (entered)
      shared->removeObserver(&slow);
    const bool leftBeforeRemovalReturned = slow.left.load();
    writer.join();
    ASSERT_TRUE(entered);
    EXPECT_TRUE(leftBeforeRemovalReturned);
  }
}

// ---- filters of a property assigned on other threads ----------------------------------------------

// Counts the times it is asked, and apart the ones after its detach returned.
class CountingFilter final : public Property::Filter {
public:
  CountingFilter(std::atomic<int64_t>* asked, std::atomic<int64_t>* lateAsks) : _asked(asked), _lateAsks(lateAsks) {}
  bool filter(int, const State&) override {
    if (_detached.load())
      ++*_lateAsks;
    ++*_asked;
    return true;
  }
  void detachNow() {
    detach();
    _detached = true;
  }

private:
  std::atomic<int64_t>* const _asked;
  std::atomic<int64_t>* const _lateAsks;
  std::atomic<bool> _detached{false};
};

// Under ThreadSanitizer a filter list edited under the walks' feet shows as a race; without it the
// walk reads a vector being reallocated.
TEST_F(ObserversAcrossThreadsTest, FiltersAttachedAndDetachedWhileOtherThreadsAssign) {
  constexpr int kRounds = 2000;
  std::atomic<int64_t> asked{0};
  std::atomic<int64_t> lateAsks{0};
  ilx::RefPtr<CountingFilter> steady(new CountingFilter(&asked, &lateAsks));
  shared->addFilter(steady.get());
  startWriters(2, true);
  for (int round = 0; round < kRounds; ++round) {
    ilx::RefPtr<CountingFilter> first(new CountingFilter(&asked, &lateAsks));
    ilx::RefPtr<CountingFilter> second(new CountingFilter(&asked, &lateAsks));
    shared->addFilter(first.get());
    shared->addFilter(second.get());
    std::this_thread::yield();
    second->detachNow();
    first->detachNow();
  }
  const int64_t before = asked.load();
  ASSERT_TRUE(TestSupport::waitFor([&] { return asked.load() > before; }));  // the steady one is still asked
  stopWriters();
  EXPECT_EQ(lateAsks.load(), 0) << "of " << asked.load() << " asks";
  EXPECT_EQ(shared->localFilterCount(), 1);
}

// As for observers: a detach waits for a filter asked on another thread, but not for itself when
// the filter detaches from inside its own walk.
TEST_F(ObserversAcrossThreadsTest, FilterRemovalWaitsForAWalkInProgressOnAnotherThread) {
  struct Slow : Property::Filter {
    bool filter(int, const State&) override {
      entered = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (removeItself)
        detach();
      left = true;
      return true;
    }
    std::atomic<bool> entered{false};
    std::atomic<bool> left{false};
    bool removeItself = false;
  };
  for (const bool removeItself : {false, true}) {
    SCOPED_TRACE(removeItself ? "detaching itself in the walk" : "detached by this thread");
    ilx::RefPtr<Slow> slow(new Slow);
    slow->removeItself = removeItself;
    shared->addFilter(slow.get());
    std::thread writer([&] { shared->setState(IntegerTranslator::createInitialState(7), false); });
    const bool entered = TestSupport::waitFor([&] { return slow->entered.load(); });
    if (entered)
      shared->removeFilter(slow.get());
    const bool leftBeforeRemovalReturned = slow->left.load();
    writer.join();
    ASSERT_TRUE(entered);
    EXPECT_TRUE(leftBeforeRemovalReturned);
    EXPECT_EQ(shared->localFilterCount(), 0);
  }
}

// A filter that detaches itself while asked leaves the next one in the list to be asked.
TEST_F(PropertyTest, AFilterDetachingItselfWhileAskedStillLetsTheNextOneBeAsked) {
  Property* p = property();
  p->setStateRaw(text("x"));
  struct Leaving : Property::Filter {
    bool filter(int, const State&) override {
      detach();
      return true;
    }
  };
  ilx::RefPtr<Leaving> leaving(new Leaving);
  ilx::RefPtr<ScriptedFilter> next(new ScriptedFilter(false));
  p->addFilter(leaving.get());
  p->addFilter(next.get());
  EXPECT_FALSE(p->setState(text("y"), false));
  EXPECT_EQ(next->kinds.size(), 1u);
  EXPECT_EQ(p->localFilterCount(), 1);
}

}  // namespace
