#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <thread>

#include "StateTestSupport.h"
#include "common/state/translators/IntegerTranslator.h"
#include "fakes/LoopbackPipe.h"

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

}  // namespace
