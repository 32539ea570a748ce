// A warmed-up audio thread neither allocates nor frees, locks, sleeps nor waits: not in blocks that
// apply handed-over receives and queue states, sets and commands (even past a full queue), not when
// it drives the setters of the controller-facing translators, applies received translator commands
// or takes a received state of a new type. ThreadActivity counts the audio thread only; sanitizer
// builds own the allocator, so there these tests are skipped.

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "RealTimeTestSupport.h"
#include "common/state/translators/BiLinearTranslator.h"
#include "common/state/translators/DeltaActionTranslator.h"
#include "common/state/translators/DoubleTranslator.h"
#include "common/state/translators/MeterTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "fakes/WarningCapture.h"
#include "support/ThreadActivity.h"

namespace {

namespace Activity = Velk::ThreadActivity;

/// Blocks before counting starts: the first sends fill the queue's pool and the first calls bind
/// lazily resolved symbols.
constexpr int kWarmUpBlocks = 5;

/// Counts the properties' notifications without allocating.
class CountingObserver : public Property::Observer {
public:
  void translatorChanged(Property*, Translator*) override { ++translatorCalls; }
  void stateChanged(Property*) override { ++calls; }
  int calls = 0;
  int translatorCalls = 0;
};

/// The engine's audio drive in miniature: each block records the audio thread, applies the
/// handed-over receives and does the block's own work; the engine thread (this test's thread)
/// receives before each block and writes the queued sends after it.
class AudioThreadActivity : public ::testing::Test {
protected:
  void SetUp() override {
    if (!Activity::isAvailable())
      GTEST_SKIP() << "sanitizer build: the audio thread's activity is not counted";
  }

  /// Runs the blocks; what the audio thread did from block kWarmUpBlocks on.
  Activity::Counts runBlocks(RealTimeMap& engine, int blocks, const std::function<void(int block)>& beforeBlock,
                             const std::function<void(int block)>& inBlock) {
    Activity::Total total;
    for (int block = 0; block < blocks; ++block) {
      if (beforeBlock)
        beforeBlock(block);
      audio.run([&] {
        std::optional<Activity::Scope> counting;
        if (block >= kWarmUpBlocks)
          counting.emplace(total);
        engine->setRealTimeThread();
        engine->processPendingReceives();
        if (inBlock)
          inBlock(block);
      });
      engine->processQueues();
    }
    return total.counts();
  }

  TestThread audio;
};

float unit(int block) {
  return static_cast<float>(block % 10) / 10.0f;
}

TEST_F(AudioThreadActivity, SendsAndHandedOverReceivesNeverAllocateEvenPastAFullQueue) {
  constexpr int kCapacity = 64;
  constexpr int kBlocks = 200;
  constexpr int kPaths = 8;
  constexpr int kSendsPerBlock = 3 * kPaths;  // a state, a set and a command per path

  RealTimeMap engine(kCapacity);
  Property* songPosition = engine.property("/Engine/Deck1/PlayCue/SongPosition", integer(0));
  engine->addRealTimeProperty(songPosition);
  CountingObserver observer;
  songPosition->addObserver(&observer);
  observer.calls = 0;
  std::vector<std::string> paths;
  for (int i = 0; i < kPaths; ++i)
    paths.push_back(engine.property("/Engine/Deck" + std::to_string(i) + "/Meter", slider(0))->path());
  std::vector<State> values;
  for (int i = 0; i < kBlocks; ++i)
    values.push_back(slider(i));
  const State command = intState(kSliderSet, 5);
  const std::string overflowPath = engine.property("/Engine/Overflow", slider(0))->path();

  WarningCapture warnings;
  int receives = 0;
  const Activity::Counts counts = runBlocks(
      engine, kBlocks,
      [&](int block) {
        if (block % 3 == 0) {
          engine->receiveState(songPosition->path().c_str(), integer(block));
          ++receives;
        }
      },
      [&](int block) {
        for (int i = 0; i < kSendsPerBlock; ++i) {
          const std::string& path = paths[i % kPaths];
          switch (i / kPaths % 3) {
            case 0:
              engine->sendState(path, values[block]);
              break;
            case 1:
              engine->sendSet(path, values[block]);
              break;
            default:
              engine->sendSetViaTranslator(path, command);
              break;
          }
        }
        // Every tenth block sends more than the queue holds.
        if (block % 10 == 9)
          for (int i = 0; i < 2 * kCapacity; ++i)
            engine->sendState(overflowPath, values[block]);
      });

  EXPECT_TRUE(counts.isZero()) << counts;
  // The blocks did what they claim: receives applied, sends written, overflows dropped.
  EXPECT_EQ(observer.calls, receives);
  // Per path and block a set (which replaced the state) and a command; one state per overflow.
  constexpr int kOverflowBlocks = kBlocks / 10;
  EXPECT_EQ(engine.pipe.frames.size(), kBlocks * kPaths * 2 + kOverflowBlocks);
  EXPECT_EQ(engine->droppedRealTimeSends(), kOverflowBlocks * (2 * kCapacity - (kCapacity - kSendsPerBlock)));
  EXPECT_FALSE(warnings.warnings().isEmpty());
}

// Each controller-facing class's setters, called on the audio thread every block: a command (or a
// whole state) queued for the peer and applied at once. A text fits when its state does not
// outgrow the bytes a State holds inline.
TEST_F(AudioThreadActivity, TranslatorSettersNeverAllocate) {
  using NFT = NormalizedFloatTranslator;
  // Two track names of 100 bytes with their always-send flag, made into a new State every block.
  const std::string names[2] = {std::string(100, 'n') + '\1', std::string(100, 'm') + '\1'};
  const struct {
    const char* setter;
    State initial;
    std::function<void(Translator*, int block)> set;
  } cases[] = {
      {"NormalizedFloat setValue", NFT::createInitialState(0.5f, 0.5f, -12.0f, 12.0f, 0.0f, "%.1f dB"),
       [](Translator* t, int b) { static_cast<NFT*>(t)->setValue(unit(b), 1, ChangeKind::Value); }},
      {"NormalizedFloat inc", NFT::createInitialState(0.5f, 0.5f, 0.0f, 1.0f, 0.0f, "%.2f"),
       [](Translator* t, int b) { static_cast<NFT*>(t)->inc(b % 2 ? 0.01f : -0.02f); }},
      {"BiLinear setValue", BiLinearTranslator::createInitialState(0.5f, 0.5f, -1.0f, 0.0f, 1.0f, 0.0f, "%.2f"),
       [](Translator* t, int b) { static_cast<BiLinearTranslator*>(t)->setValue(unit(b), 0, ChangeKind::Value); }},
      {"TwoState setValue", TwoStateTranslator::createInitialState(false, false, "Off", "On"),
       [](Translator* t, int b) { static_cast<TwoStateTranslator*>(t)->setValue(b % 2, 1, ChangeKind::Value); }},
      {"ActionHold setValue", ActionHoldTranslator::createInitialState(false, false, "Up", "Held"),
       [](Translator* t, int b) { static_cast<TwoStateTranslator*>(t)->setValue(b % 2, 0, ChangeKind::Value); }},
      {"ActionTrigger setState", ActionTriggerTranslator::createInitialState(false, false, "", "Fire"),
       [](Translator* t, int b) { static_cast<TwoStateTranslator*>(t)->setState(b % 2); }},
      {"StringList setIndex", StringListTranslator::createInitialState(0, 0, {"Low", "Mid", "High"}),
       [](Translator* t, int b) { static_cast<StringListTranslator*>(t)->setIndex(b % 3); }},
      {"DeltaAction setValue", DeltaActionTranslator::createInitialState(),
       [](Translator* t, int b) { static_cast<DeltaActionTranslator*>(t)->setValue(unit(b), 1, ChangeKind::Value); }},
      {"DeltaAction incValue", DeltaActionTranslator::createInitialState(),
       [](Translator* t, int) { static_cast<DeltaActionTranslator*>(t)->incValue(0.1f, 1.0f, 0.0f, false); }},
      {"Meter setValue", MeterTranslator::createInitialState(),
       [](Translator* t, int b) { static_cast<MeterTranslator*>(t)->setValue(unit(b), 0, ChangeKind::Value); }},
      {"Integer setValue", integer(0), [](Translator* t, int b) { static_cast<IntegerTranslator*>(t)->setValue(b); }},
      {"Integer increment", integer(0), [](Translator* t, int) { static_cast<IntegerTranslator*>(t)->increment(1); }},
      {"Double setValue", DoubleTranslator::createInitialState(0.0),
       [](Translator* t, int b) { static_cast<DoubleTranslator*>(t)->setValue(b * 0.5); }},
      {"String setPropertyState", StringTranslator::createInitialState("", 1),
       [&names](Translator* t, int b) {
         t->setPropertyState(State(StateType::String, names[b % 2].data(), static_cast<int32_t>(names[b % 2].size())));
       }},
  };
  constexpr int kBlocks = 50;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setter);
    RealTimeMap engine(RealTimeThreadStateMap::kRealTimeQueueCapacity, new TranslatorFactory);
    Property* property = engine.property("/Engine/Deck1/Control", c.initial);
    ilx::RefPtr<Translator> translator = property->translator();
    ASSERT_TRUE(translator);
    CountingObserver observer;
    property->addObserver(&observer);
    observer.calls = 0;

    const Activity::Counts counts =
        runBlocks(engine, kBlocks, nullptr, [&](int block) { c.set(translator.get(), block); });

    EXPECT_TRUE(counts.isZero()) << counts;
    // Each block changed the property here and sent the change.
    EXPECT_EQ(observer.calls, kBlocks);
    EXPECT_EQ(engine.pipe.frames.size(), kBlocks);
    EXPECT_EQ(property->translator(), translator);
  }
}

// A controller on the panel side presses Play: command 1013 reaches the engine thread, waits for
// the audio thread and is translated there, where the deck observes it.
TEST_F(AudioThreadActivity, ReceivedCommandsAreAppliedWithoutAllocating) {
  const std::string play = "/Engine/Deck1/Deck/Play";
  RealTimeMap engine(RealTimeThreadStateMap::kRealTimeQueueCapacity, new TranslatorFactory);
  Property* property = engine.property(play, TwoStateTranslator::createInitialState(false, false, "Off", "On"));
  engine->addRealTimeProperty(property);
  CountingObserver observer;
  property->addObserver(&observer);
  observer.calls = 0;
  State presses[2];
  for (int on = 0; on < 2; ++on) {
    presses[on] = State(TranslatorCommand::TwoStateSet, 6);
    presses[on].write<int32_t>(0, ChangeKind::Value);
    presses[on].write<uint8_t>(4, 1);
    presses[on].write<uint8_t>(5, static_cast<uint8_t>(on));
  }
  bool seenOnAudio[2] = {};
  constexpr int kBlocks = 60;

  const Activity::Counts counts = runBlocks(
      engine, kBlocks, [&](int block) { engine->receiveSetViaTranslator(play.c_str(), presses[block % 2]); },
      [&](int block) {
        seenOnAudio[block % 2] = property->state().read<uint8_t>(TwoStateTranslator::StateOffset) == block % 2;
      });

  EXPECT_TRUE(counts.isZero()) << counts;
  EXPECT_EQ(observer.calls, kBlocks);
  EXPECT_TRUE(seenOnAudio[0] && seenOnAudio[1]);
  EXPECT_TRUE(engine.pipe.frames.isEmpty());  // applied here only: nothing goes back
}

// A real-time property whose received states change type every block: each change brings a
// translator of the new class, and the old one is let go, without either happening on the heap
// of the audio thread.
TEST_F(AudioThreadActivity, ReceivedStatesOfANewTypeBringTheirTranslatorsReadyMade) {
  const std::string path = "/Engine/Deck1/PlayCue/RelativeSpeedMode";
  RealTimeMap engine(RealTimeThreadStateMap::kRealTimeQueueCapacity, new TranslatorFactory);
  Property* property = engine->getProperty(path);
  engine->addRealTimeProperty(property);
  CountingObserver observer;
  property->addObserver(&observer);
  constexpr int kBlocks = 60;
  std::vector<State> states;
  for (int block = 0; block < kBlocks; ++block)
    states.push_back(block % 2 ? DoubleTranslator::createInitialState(block) : integer(block));
  int integerTranslators = 0;
  int doubleTranslators = 0;

  const Activity::Counts counts = runBlocks(
      engine, kBlocks, [&](int block) { engine->receiveState(path.c_str(), states[block]); },
      [&](int) {
        ilx::RefPtr<Translator> translator = property->translator();
        integerTranslators += dynamic_cast<IntegerTranslator*>(translator.get()) != nullptr;
        doubleTranslators += dynamic_cast<DoubleTranslator*>(translator.get()) != nullptr;
      });

  EXPECT_TRUE(counts.isZero()) << counts;
  EXPECT_EQ(observer.translatorCalls, kBlocks);
  EXPECT_EQ(observer.calls, kBlocks);
  EXPECT_EQ(integerTranslators, kBlocks / 2);
  EXPECT_EQ(doubleTranslators, kBlocks / 2);
}

// Deck code that asks the audio thread's map for paths nobody made yet (the refusal itself is
// tested with the other look-ups): no property, no request frame towards the panel, whose pipe
// may be full, and nothing allocated, locked or waited for.
TEST_F(AudioThreadActivity, RefusedPropertyCreationDoesNothingForbidden) {
  RealTimeMap engine(RealTimeThreadStateMap::kRealTimeQueueCapacity, new TranslatorFactory);
  engine.property("/Engine/Deck1/Deck/Play", TwoStateTranslator::createInitialState(false, false, "", ""));
  const std::string unknown = "/Engine/Deck1/Deck/AFreshlyInventedControlOfTheAudioThread";
  const State initial = integer(7);
  Activity::Counts counts;
  audio.run([&] {
    engine->setRealTimeThread();
    Activity::Scope counting;
    engine->getProperty("/Engine/Deck1/Deck/Play");
    engine->getProperty(unknown.c_str());
    engine->getProperty(unknown);
    engine->createProperty(unknown, initial, true);
    engine->hasProperty(unknown.c_str());
    engine->findProperty(unknown);
    counts = counting.counts();
  });
  EXPECT_TRUE(counts.isZero()) << counts;
  EXPECT_EQ(engine->refusedRealTimeLookups(), 3);
  EXPECT_TRUE(engine.pipe.frames.isEmpty());
}

}  // namespace
