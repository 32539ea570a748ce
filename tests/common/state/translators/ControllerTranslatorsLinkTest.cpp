// The controller-facing translators between two state maps joined back to back: every change made
// on either side through the translators' operations reaches the other side and leaves both copies
// byte for byte equal; queued absolute set commands of a worker thread may be merged.
#include <functional>
#include <random>
#include <thread>

#include "ControllerTestSupport.h"
#include "common/state/translators/BiLinearTranslator.h"
#include "common/state/translators/DeltaActionTranslator.h"
#include "common/state/translators/MeterTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"

using namespace ControllerTest;

namespace {

// Built on the first call and kept for the rest of the run, so the references that the test loop
// takes stay valid. The first two entries share a type but differ in range, centring and zero
// value.
const std::vector<State>& initialStates() {
  static const std::vector<State> states = {
      NormalizedFloatTranslator::createInitialState(0.5f, 0.25f, -12, 12, 0, "%.1f dB",
                                                    NormalizedFloatTranslator::Centred),
      NormalizedFloatTranslator::createInitialState(0.2f, 0.0f, 0, 10, 0.5f, "%.1f"),
      BiLinearTranslator::createInitialState(0.5f, 0.5f, 0.5f, 1.0f, 2.0f, 0.0f, "%.2fx"),
      TwoStateTranslator::createInitialState(false, true, "Off", "On"),
      ActionHoldTranslator::createInitialState(false, false, "Up", "Down"),
      ActionTriggerTranslator::createInitialState(true, false, "Idle", "Go"),
      StringListTranslator::createInitialState(1, 0, {"Low", "Mid", "High", "Max"}),
      DeltaActionTranslator::createInitialState(),
      MeterTranslator::createInitialState(),
  };
  return states;
}

// One random operation of the controller interface or of the class itself.
void randomOperation(Translator* translator, std::mt19937& rng) {
  // The range reaches past 0..1 at both ends, so about two positions in seven are out of range and
  // the limiting code runs on both copies too.
  std::uniform_real_distribution<float> position(-0.2f, 1.2f);
  std::uniform_int_distribution<int> pick(0, 15);
  // Source 0 is the panel, 1 a direct controller and 5 one that is subject to soft takeover. The
  // entry with the force bit sends that same source 5 with the bit added.
  const int sources[] = {0, 1, 2, 5, 5 | ControllerState::ForceSourceBit, 7};
  const int changeKinds[] = {-1, 0, 1, 2};
  auto* ect = dynamic_cast<ExternalControllerTranslator*>(translator);
  // A failed ASSERT in a helper returns from the helper only. The calling loop goes on, with the
  // failure recorded.
  ASSERT_TRUE(ect);
  // Drawn for every operation, even when the chosen case has no use for it.
  const float v = position(rng);
  // Sixteen equally likely picks: three lead to setValue, eleven to one interface operation each,
  // and the last two, 14 and 15, to the default branch with the operations of the concrete class.
  switch (pick(rng)) {
    case 0:
    case 1:
    case 2:
      ect->setValue(v, sources[rng() % 6], changeKinds[rng() % 4]);
      break;
    case 3:
      // The arguments are the step, the end it moves towards, the opposite end and the round robin
      // flag. That is why 1 and 0 swap places in the decValue call below.
      ect->incValue(0.1f, 1.0f, 0.0f, rng() % 2 == 0);
      break;
    case 4:
      ect->decValue(0.1f, 0.0f, 1.0f, rng() % 2 == 0);
      break;
    case 5:
      ect->resetToDefault();
      break;
    case 6:
      ect->storeValue();
      break;
    case 7:
      ect->recallValue();
      break;
    case 8:
      ect->releaseTakeover();
      break;
    case 9:
      ect->setFlashing(rng() % 2 == 0);
      break;
    case 10:
      ect->setEditable(rng() % 2 == 0);
      break;
    case 11:
      ect->setShowSoft(rng() % 2 == 0);
      break;
    case 12:
      ect->setLearnedExpression(QString("Note %1").arg(rng() % 128));
      break;
    case 13:
      translator->stateLoaded();
      break;
    default:
      if (auto* n = dynamic_cast<NormalizedFloatTranslator*>(translator)) {
        // The lower end is drawn from -9..0 and the upper from 0..9, so both can come out as 0 and
        // a range without width is covered as well.
        if (rng() % 2)
          n->inc(0.05f);
        else
          n->setRange(-1.0f * static_cast<float>(rng() % 10), static_cast<float>(rng() % 10));
      } else if (auto* s = dynamic_cast<StringListTranslator*>(translator)) {
        // The list in initialStates has four entries, so index 4 is one past the last and tests
        // the out of range case.
        s->setIndex(static_cast<int>(rng() % 5));
      } else if (auto* t = dynamic_cast<TwoStateTranslator*>(translator)) {
        t->setState(rng() % 2 == 0);
      } else {
        // Classes that match none of the casts above get a plain set from the panel.
        ect->setValue(v, 0, 0);
      }
      break;
  }
}

// Only one side acts between two deliveries, so the test never creates crossing changes from both
// sides. It claims equality after a delivery, not while commands are still under way.
TEST(ControllerLink, RandomOperationsOnBothSidesKeepTheCopiesEqual) {
  int operations = 0;
  for (const State& initial : initialStates()) {
    LinkedMaps link;
    const std::string path = "/Engine/Link/" + std::to_string(initial.type());
    auto [onA, onB] = link.shared(path.c_str(), initial);
    // The peer must already hold the initial state here; otherwise the comparisons below would
    // start from unequal copies.
    ASSERT_TRUE(onB->state().sameContent(initial));
    // The fixed seed makes a failing run repeatable. Both entries of the shared type get the same
    // seed but start from different states.
    std::mt19937 rng(1234u + static_cast<unsigned>(initial.type()));
    for (int i = 0; i < 400; ++i) {
      // A burst of operations on one side, delivered in order, then compared.
      Property* side = rng() % 2 ? onA : onB;
      // One to three operations, so commands also queue up behind each other and their order of
      // delivery matters.
      const int burst = 1 + static_cast<int>(rng() % 3);
      for (int k = 0; k < burst; ++k, ++operations)
        randomOperation(side->translator().get(), rng);
      // Until this call the commands wait in the link and the two copies may differ.
      link.pump();
      ASSERT_TRUE(onA->state().sameContent(onB->state()))
          << side->translator()->metaObject()->className() << " after operation " << i;
    }
  }
  // Nine states with 400 bursts of two operations on average give about 7200. The bound shows that
  // the loops really ran.
  EXPECT_GT(operations, 5000);
}

// Soft takeover through the link: value 0.5; a controller at 0.9 moves only the soft value;
// at 0.4 it picks up; at 0.6 the value follows. The peer sees the same at every step.
TEST(ControllerLink, SoftTakeoverSeenByThePeer) {
  LinkedMaps link;
  auto [onA, onB] = link.shared("/Engine/Deck1/Mixer/Volume",
                                NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0, 1, 0, "%.2f"));
  auto fader = onA->translatorAs<NormalizedFloatTranslator>();
  auto peer = onB->translatorAs<NormalizedFloatTranslator>();
  // The steps build on each other and must stay in this order. Going from 0.9 to 0.4 passes over
  // the value 0.5, which is where the controller takes hold; from then on value and soft value
  // move together.
  const struct {
    float controller;
    float value, soft;
    bool pickedUp;
  } steps[] = {{0.9f, 0.5f, 0.9f, false}, {0.4f, 0.4f, 0.4f, true}, {0.6f, 0.6f, 0.6f, true}};
  for (const auto& s : steps) {
    // Source 5 is needed here: with source 1, a direct controller, the first step would move the
    // value at once.
    fader->setValue(s.controller, 5, 0);
    link.pump();
    EXPECT_FLOAT_EQ(peer->value(), s.value) << s.controller;
    EXPECT_FLOAT_EQ(peer->softValue(), s.soft) << s.controller;
    EXPECT_EQ(onB->state().read<uint8_t>(ControllerState::PickedUpOffset) != 0, s.pickedUp) << s.controller;
    EXPECT_TRUE(onA->state().sameContent(onB->state()));
  }
}

// After a state file restore the reload commands reach the peer as commands.
TEST(ControllerLink, ReloadCommandsReachThePeer) {
  LinkedMaps link;
  State stored = DeltaActionTranslator::createInitialState();
  // Editable is cleared in the stored state so that the reload has a visible effect: command 1026
  // sets it again.
  stored.write<uint8_t>(ControllerState::EditableOffset, 0);
  auto [onA, onB] = link.shared("/Engine/Jog", stored);
  EXPECT_FALSE(onB->translatorAs<DeltaActionTranslator>()->editable());
  onA->translator()->stateLoaded();
  // Looked at before the pump, while the frame is still waiting. This shows that the reload
  // travels as one command.
  ASSERT_EQ(commandsIn(link.toB.frames).size(), 1u);
  EXPECT_EQ(commandsIn(link.toB.frames)[0].type(), 1026);
  link.pump();
  EXPECT_TRUE(onA->translatorAs<DeltaActionTranslator>()->editable());
  EXPECT_TRUE(onB->translatorAs<DeltaActionTranslator>()->editable());
}

// Two absolute sets that a worker thread sends would be merged by its queue: the earlier one is
// superseded, and the peer reaches the same state from the later one alone.
TEST(ControllerLink, WorkerThreadSetsWouldMerge) {
  // A set carries its whole result, so 0.2 followed by 0.7 ends at 0.7 even if the first is
  // dropped. A step depends on what came before: two steps of 0.1 from 0.5 give 0.7, but one alone
  // gives 0.6. The delta action refuses to merge even two sets.
  const struct {
    State initial;
    std::function<void(Translator*)> first, second;
    bool merge;
  } cases[] = {
      {NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0, 1, 0, "%g"),
       [](Translator* t) { dynamic_cast<ExternalControllerTranslator*>(t)->setValue(0.2f, 0, 0); },
       [](Translator* t) { dynamic_cast<ExternalControllerTranslator*>(t)->setValue(0.7f, 0, 0); }, true},
      {TwoStateTranslator::createInitialState(false, false, "Off", "On"),
       [](Translator* t) { dynamic_cast<ExternalControllerTranslator*>(t)->setValue(1.0f, 3, 0); },
       [](Translator* t) { dynamic_cast<ExternalControllerTranslator*>(t)->setValue(0.0f, 3, 0); }, true},
      {NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0, 1, 0, "%g"),
       [](Translator* t) { dynamic_cast<ExternalControllerTranslator*>(t)->setValue(0.2f, 0, 0); },
       [](Translator* t) { dynamic_cast<NormalizedFloatTranslator*>(t)->inc(0.1f); }, false},
      {NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0, 1, 0, "%g"),
       [](Translator* t) { dynamic_cast<NormalizedFloatTranslator*>(t)->inc(0.1f); },
       [](Translator* t) { dynamic_cast<NormalizedFloatTranslator*>(t)->inc(0.1f); }, false},
      {DeltaActionTranslator::createInitialState(),
       [](Translator* t) { dynamic_cast<ExternalControllerTranslator*>(t)->setValue(0.2f, 0, 0); },
       [](Translator* t) { dynamic_cast<ExternalControllerTranslator*>(t)->setValue(0.7f, 0, 0); }, false},
  };
  for (const auto& c : cases) {
    LinkedMaps link;
    auto [onA, onB] = link.shared("/Engine/Deck1/Worker", c.initial);
    // Makes the test's thread the owner of map A before the worker starts, so the worker's calls
    // come from a thread that is not the owner.
    link.a->registerOwnerThread();
    // The reference keeps the translator alive while the worker uses the bare pointer, and for the
    // merge question afterwards.
    ilx::RefPtr<Translator> translator = onA->translator();
    std::thread worker([&] {
      c.first(translator.get());
      c.second(translator.get());
    });
    // The frames may be read only after the join; before it the worker could still be adding to
    // them.
    worker.join();
    const std::vector<State> sent = commandsIn(link.toB.frames);
    // Both commands arrive unmerged in this link, so the merge rule can be asked directly with the
    // real pair.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(translator->canMergeCommands(sent[0], sent[1]), c.merge) << sent[0].type() << "," << sent[1].type();
    if (c.merge) {
      // Deliver only the later command, as the merged queue would.
      link.toB.frames.clear();
      // Map A has applied both sets and map B only the second. Equal content proves that the first
      // one left nothing behind that the second does not overwrite.
      link.b->receiveSetViaTranslator("/Engine/Deck1/Worker", sent[1]);
      EXPECT_TRUE(onA->state().sameContent(onB->state()));
    } else {
      // Without a merge both commands have to be delivered, in order, for the copies to agree.
      link.pump();
      EXPECT_TRUE(onA->state().sameContent(onB->state()));
    }
  }
}

}  // namespace
