// Outgoing messages of the engine's map: who writes at once, who queues until processQueues, and
// what a flush makes of a thread's queued messages.

#include <gtest/gtest.h>

#include "RealTimeTestSupport.h"
#include "fakes/WarningCapture.h"

namespace RealTimeSendTestLocal {

using Frames = std::vector<std::string>;

const std::string kPath = "/Engine/Deck1/Pitch";

TEST(RealTimeRouting, EachThreadWritesAtOnceOrAtTheNextProcessQueues) {
  RealTimeMap engine;
  TestThread audio, worker, formerOwner;
  audio.run([&] { engine->setRealTimeThread(); });
  // A thread that was once the owner stays allowed to write directly.
  formerOwner.run([&] { engine->registerOwnerThread(); });
  // The main thread registers last because formerOwner has just taken the owner role from it.
  // Without this second registration the processQueues calls below would run off the owner thread,
  // and such a call warns and leaves the queues as they are.
  engine->registerOwnerThread();

  // Each sender uses the same path and value, so the cases differ just in the side of
  // processQueues on which the frame turns up.
  const struct {
    const char* who;
    TestThread* thread;  // null: the owner (engine) thread itself
    bool atOnce;
  } cases[] = {
      {"owner", nullptr, true},
      {"audio", &audio, false},
      {"worker", &worker, false},
      {"former owner", &formerOwner, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who);
    auto send = [&] { engine->sendState(kPath, integer(7)); };
    c.thread ? c.thread->run(send) : send();
    // The text is message type 4, the path, then state type 9 with value 7, as describeFrame
    // builds it. takeFrames also empties the pipe, so the second check sees only what the flush
    // wrote.
    EXPECT_EQ(takeFrames(engine.pipe), c.atOnce ? Frames{"4 " + kPath + " 9:7"} : Frames{});
    engine->processQueues();
    // A sender that wrote at once must leave nothing for the flush, so a message that was both
    // written and queued fails here.
    EXPECT_EQ(takeFrames(engine.pipe), c.atOnce ? Frames{} : Frames{"4 " + kPath + " 9:7"});
  }
}

// The audio thread sends first and its path sorts first, yet its frame comes second. Neither the
// time of sending nor path order across the two queues could give the expected result.
TEST(RealTimeRouting, WorkerQueuesAreWrittenBeforeTheAudioQueue) {
  RealTimeMap engine;
  TestThread audio, worker;
  audio.run([&] {
    engine->setRealTimeThread();
    engine->sendState("/A", integer(1));
  });
  worker.run([&] { engine->sendState("/Z", integer(2)); });
  engine->processQueues();
  EXPECT_EQ(takeFrames(engine.pipe), (Frames{"4 /Z 9:2", "4 /A 9:1"}));
}

TEST(RealTimeRouting, ProcessQueuesOffTheOwnerThreadWarnsAndLeavesTheQueues) {
  RealTimeMap engine;
  TestThread worker;
  worker.run([&] { engine->sendState(kPath, integer(3)); });
  WarningCapture warnings;
  // The worker that queued the message tries to flush it itself: having filled a queue gives a
  // thread no right to empty it.
  worker.run([&] { engine->processQueues(); });
  EXPECT_EQ(takeFrames(engine.pipe), Frames{});
  EXPECT_EQ(warnings.warnings(),
            QStringList{"void __thiscall RealTimeThreadStateMap::processQueues(void) Not called on the owner thread"});
  // The owner's flush still finds the message, which shows that the refused call neither wrote nor
  // discarded it.
  engine->processQueues();
  EXPECT_EQ(takeFrames(engine.pipe), Frames{"4 " + kPath + " 9:3"});
}

// One queued message: kind, state type, first int32.
struct Queued {
  // Selects the send method in queue(), and so the message type that starts the expected text: 4
  // for a state, 1 for a set, 2 for a command.
  StateMap::ChangeKind kind;
  int32_t type;
  int32_t value;
};
constexpr auto kState = StateMap::ChangeKind::State;
constexpr auto kSet = StateMap::ChangeKind::Set;
constexpr auto kCommand = StateMap::ChangeKind::SetViaTranslator;
// Sent through the same call as the slider commands, but it follows rules of its own in the cases
// below: a later state does not drop it, and it neither merges nor lets others merge across it.
constexpr int32_t kDelta = StateType::FilterCountDelta;

// Must be called on the producing thread, because the calling thread decides which queue takes the
// message.
void queue(RealTimeThreadStateMap& map, const std::string& path, const Queued& q) {
  const State state = intState(q.type, q.value);
  switch (q.kind) {
    case kState:
      map.sendState(path, state);
      break;
    case kSet:
      map.sendSet(path, state);
      break;
    case kCommand:
      map.sendSetViaTranslator(path, state);
      break;
  }
}

// The same rules hold for a worker's queue and the audio thread's.
TEST(RealTimeFlush, SupersedesAndMergesWithinOnePath) {
  // The queued messages of a case go to the single path "/S" before one flush. For example
  // {kCommand, kSliderSet, 3} is expected as "2 /S 1001:3": message type, path, command number,
  // first int32.
  const struct {
    const char* name;
    std::vector<Queued> queued;
    Frames sent;
  } cases[] = {
      {"a state drops the commands before it",
       {{kCommand, kSliderSet, 1}, {kCommand, kSliderStep, 2}, {kState, kSliderType, 7}},
       {"4 /S 0:7"}},
      {"a command after a state goes out after it",
       {{kState, kSliderType, 7}, {kCommand, kSliderStep, 2}},
       {"4 /S 0:7", "2 /S 1009:2"}},
      {"a set drops an earlier state", {{kState, kSliderType, 1}, {kSet, kSliderType, 2}}, {"1 /S 0:2"}},
      {"a state drops an earlier set", {{kSet, kSliderType, 2}, {kState, kSliderType, 3}}, {"4 /S 0:3"}},
      {"three mergeable commands: only the newest",
       {{kCommand, kSliderSet, 1}, {kCommand, kSliderSet, 2}, {kCommand, kSliderSet, 3}},
       {"2 /S 1001:3"}},
      {"a command that does not merge stops merging across it",
       {{kCommand, kSliderSet, 1},
        {kCommand, kSliderSet, 2},
        {kCommand, kSliderStep, 5},
        {kCommand, kSliderSet, 3},
        {kCommand, kSliderSet, 4}},
       {"2 /S 1001:2", "2 /S 1009:5", "2 /S 1001:4"}},
      {"steps never merge", {{kCommand, kSliderStep, 1}, {kCommand, kSliderStep, 1}}, {"2 /S 1009:1", "2 /S 1009:1"}},
      {"a state is never merged into the command after it",
       {{kState, kSliderType, 1}, {kCommand, kSliderSet, 2}, {kCommand, kSliderSet, 3}},
       {"4 /S 0:1", "2 /S 1001:3"}},
      {"filter-count deltas survive a later state",
       {{kCommand, kDelta, 1}, {kCommand, kSliderSet, 4}, {kState, kSliderType, 5}},
       {"2 /S 4001:1", "4 /S 0:5"}},
      {"filter-count deltas never merge",
       {{kCommand, kDelta, 1}, {kCommand, kDelta, -1}},
       {"2 /S 4001:1", "2 /S 4001:-1"}},
      {"a filter-count delta stops merging across it",
       {{kCommand, kSliderSet, 1}, {kCommand, kDelta, 1}, {kCommand, kSliderSet, 2}},
       {"2 /S 1001:1", "2 /S 4001:1", "2 /S 1001:2"}},
      {"the last of several states keeps every delta around it in order",
       {{kState, kSliderType, 7}, {kCommand, kDelta, 1}, {kSet, kSliderType, 8}, {kCommand, kDelta, -1}},
       {"2 /S 4001:1", "1 /S 0:8", "2 /S 4001:-1"}},
  };

  // The map lives through all cases of one round, so each case relies on the one before having
  // been flushed and its frames taken.
  for (bool onAudioThread : {false, true}) {
    RealTimeMap engine;
    // The slider state gives "/S" the translator whose canMergeCommands accepts a set followed by
    // a set. property() also marks it as known to the peer; otherwise the first command would
    // bring an extra state frame with it.
    engine.property("/S", slider(0));
    TestThread producer;
    if (onAudioThread)
      producer.run([&] { engine->setRealTimeThread(); });
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (onAudioThread ? " (audio thread)" : " (worker thread)"));
      // run() returns only when the whole case is queued, so the flush below cannot split it into
      // two batches, which would hide merging.
      producer.run([&] {
        for (const Queued& q : c.queued)
          queue(*engine.map, "/S", q);
      });
      engine->processQueues();
      EXPECT_EQ(takeFrames(engine.pipe), c.sent);
    }
  }
}

// Bytes are compared, not letters: 'B' (0x42) comes before 'a' (0x61), and "/a" comes before the
// longer "/a/x". The sends are interleaved, so the two steps of "/a" and of "/b" must be brought
// together without swapping 1 and 2.
TEST(RealTimeFlush, PathsGoOutInByteOrderEachInQueuedOrder) {
  RealTimeMap engine;
  for (const char* path : {"/b", "/B", "/a/x", "/a"})
    engine.property(path, integer(0));
  TestThread worker;
  const State step1 = intState(TranslatorCommand::IntegerStep, 1);
  const State step2 = intState(TranslatorCommand::IntegerStep, 2);
  worker.run([&] {
    engine->sendSetViaTranslator("/b", step1);
    engine->sendSetViaTranslator("/a", step1);
    engine->sendState("/a/x", integer(5));
    engine->sendSetViaTranslator("/B", step1);
    engine->sendSetViaTranslator("/a", step2);
    engine->sendSetViaTranslator("/b", step2);
  });
  engine->processQueues();
  EXPECT_EQ(takeFrames(engine.pipe),
            (Frames{"2 /B 1012:1", "2 /a 1012:1", "2 /a 1012:2", "4 /a/x 9:5", "2 /b 1012:1", "2 /b 1012:2"}));
}

TEST(RealTimeFlush, WorkerCommandsAreAppliedLocallyAtOnceAndMergedForThePeer) {
  RealTimeMap engine;
  Property* fader = engine.property("/Engine/Mixer/CrossFader", slider(0));
  ilx::RefPtr<Translator> translator = fader->translator();
  // The merging expected below depends on this translator's canMergeCommands, so a property bound
  // to another class must stop the test here.
  ASSERT_NE(dynamic_cast<TestSliderTranslator*>(translator.get()), nullptr);
  TestThread midi;
  std::vector<int32_t> seenLocally;
  midi.run([&] {
    for (const State& command :
         {intState(kSliderSet, 10), intState(kSliderSet, 20), intState(kSliderStep, 5), intState(kSliderStep, 5)}) {
      translator->sendCommand(command);
      // Read on the worker straight after the command and before any flush: 10, then 20, then 20 +
      // 5 = 25, then 30.
      seenLocally.push_back(fader->state().read<int32_t>(0));
    }
  });
  EXPECT_EQ(seenLocally, (std::vector<int32_t>{10, 20, 25, 30}));
  EXPECT_EQ(takeFrames(engine.pipe), Frames{});
  engine->processQueues();
  // The set to 20 replaces the set to 10, while both steps stay. Applied in order they lead the
  // peer to 20 + 5 + 5 = 30, the value already held here.
  EXPECT_EQ(takeFrames(engine.pipe), (Frames{"2 /Engine/Mixer/CrossFader 1001:20", "2 /Engine/Mixer/CrossFader 1009:5",
                                             "2 /Engine/Mixer/CrossFader 1009:5"}));
}

TEST(RealTimeFlush, FirstCommandOfAnUnrequestedPropertyCarriesItsStateFirst) {
  RealTimeMap engine;
  Property* fader = engine.property("/Engine/Deck2/Gain", slider(3));
  // Made without property(), so no peer request is counted for it, unlike the fader. That
  // difference is what brings the extra state frame.
  Property* fresh = engine->getProperty("/Engine/Deck2/Fresh");
  fresh->setStateRaw(slider(4));
  engine.pipe.frames.clear();
  TestThread worker;
  worker.run([&] {
    fader->translator()->sendCommand(intState(kSliderSet, 30));
    fresh->translator()->sendCommand(intState(kSliderSet, 40));
  });
  engine->processQueues();
  // The state carries 4, the value from before the command, so the peer applies 1001:40 to the
  // same base. Fresh precedes Gain by path, although Gain was queued first.
  EXPECT_EQ(takeFrames(engine.pipe),
            (Frames{"4 /Engine/Deck2/Fresh 0:4", "2 /Engine/Deck2/Fresh 1001:40", "2 /Engine/Deck2/Gain 1001:30"}));
}

TEST(RealTimeQueue, AFullAudioQueueDropsCountsAndWarnsInsteadOfWaiting) {
  RealTimeMap engine(4);
  TestThread audio, worker;
  WarningCapture warnings;
  // Each send gets a path of its own, so no message can supersede another and every one needs its
  // own record.
  auto meter = [](int i) { return "/Engine/Meter/" + std::to_string(i); };

  audio.run([&] {
    engine->setRealTimeThread();
    for (int i = 0; i < 6; ++i)
      engine->sendState(meter(i), integer(i));
  });
  engine->processQueues();
  EXPECT_EQ(takeFrames(engine.pipe), (Frames{"4 /Engine/Meter/0 9:0", "4 /Engine/Meter/1 9:1", "4 /Engine/Meter/2 9:2",
                                             "4 /Engine/Meter/3 9:3"}));
  // Six sends meet four records: 0 to 3 are kept, 4 and 5 are dropped. The newest are lost, not
  // the oldest.
  EXPECT_EQ(engine->droppedRealTimeSends(), 2);
  // Both drops are reported in a single warning, and it comes from the flush, not from the sending
  // thread.
  EXPECT_EQ(warnings.warnings(), QStringList{"void __thiscall PingPongQueue::flush(void) Dropped 2 sends: no free "
                                             "queue record, or path too long"});

  // The records come back once written: the next round fits again, and warns no more.
  warnings.clear();
  audio.run([&] {
    for (int i = 6; i < 10; ++i)
      engine->sendState(meter(i), integer(i));
  });
  engine->processQueues();
  EXPECT_EQ(takeFrames(engine.pipe).size(), 4u);
  // The count is a running total and not reset by a flush, so it still shows the 2 drops of the
  // first round.
  EXPECT_EQ(engine->droppedRealTimeSends(), 2);
  EXPECT_TRUE(warnings.warnings().isEmpty());

  // A path longer than a pooled record holds cannot be queued without allocating on the audio
  // thread; a worker's queue simply takes it.
  const std::string longPath = "/" + std::string(LockFreeQueue::kPathRoom, 'x');
  // The leading slash makes the path one character longer than kPathRoom. All records are free
  // again by now, so the length alone causes this drop.
  audio.run([&] { engine->sendState(longPath, integer(1)); });
  worker.run([&] { engine->sendState(longPath, integer(2)); });
  engine->processQueues();
  EXPECT_EQ(takeFrames(engine.pipe), Frames{"4 " + longPath + " 9:2"});
  // Only the audio thread's send raised the total, from 2 to 3; the worker's went out.
  EXPECT_EQ(engine->droppedRealTimeSends(), 3);
}

}  // namespace RealTimeSendTestLocal
