// The interface ExternalControllerTranslator across its eight classes, their place in
// the factory, and the Qt faces skins bind to (names, order, signals).
#include <cmath>
#include <limits>

#include "ControllerTestSupport.h"
#include "common/state/translators/BiLinearTranslator.h"
#include "common/state/translators/DeltaActionTranslator.h"
#include "common/state/translators/MeterTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"

using namespace ControllerTest;

namespace {

using Strings = std::vector<std::string>;

// A sample state of one class with the two names expected for it: the Qt class name, and the kind
// that the interface reports.
struct Kind {
  State state;
  const char* className;
  const char* kindName;
};

// The order is part of the contract: tests below pick rows by index, with 0 for the normalized
// float, 1 two state, 2 hold, 3 trigger, 4 string list, 5 delta action, 6 bilinear and 7 meter.
// Add a new class at the end, or those indexes shift.
std::vector<Kind> controllerKinds() {
  return {
      {NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0, 1, 0, "%g"), "NormalizedFloatTranslator",
       "ContinuousValue"},
      {TwoStateTranslator::createInitialState(false, false, "Off", "On"), "TwoStateTranslator", "TwoStateValue"},
      {ActionHoldTranslator::createInitialState(false, false, "Off", "On"), "ActionHoldTranslator", "HoldAction"},
      {ActionTriggerTranslator::createInitialState(false, false, "Off", "On"), "ActionTriggerTranslator", "Action"},
      {StringListTranslator::createInitialState(0, 0, {"a", "b"}), "StringListTranslator", "DiscreteValue"},
      {DeltaActionTranslator::createInitialState(), "DeltaActionTranslator", "ContinuousValue"},
      {BiLinearTranslator::createInitialState(0.5f, 0.5f, 0, 1, 4, 0, "%g"), "BiLinearTranslator", "ContinuousValue"},
      {MeterTranslator::createInitialState(), "MeterTranslator", "Meter"},
  };
}

class ExternalController : public ControllerFixture {};

TEST_F(ExternalController, FactoryCreatesEachClassAndItIsReachedByBothCasts) {
  for (const Kind& k : controllerKinds()) {
    Property* p = make("/Control", k.state);
    // Holds the translator for as long as the bare interface pointers below are in use.
    ilx::RefPtr<Translator> translator = p->translator();
    ASSERT_TRUE(translator) << k.className;
    EXPECT_STREQ(translator->metaObject()->className(), k.className);
    ExternalControllerTranslator* byDynamicCast = dynamic_cast<ExternalControllerTranslator*>(translator.get());
    ExternalControllerTranslator* byQtCast = qobject_cast<ExternalControllerTranslator*>(translator.get());
    ASSERT_TRUE(byDynamicCast) << k.className;
    EXPECT_EQ(byQtCast, byDynamicCast) << k.className;
    // Compared as void pointers, so the address itself must match. A lookup that returned the
    // start of the object instead of its interface part would be caught if the two differ.
    EXPECT_EQ(translator->qt_metacast("ExternalControllerTranslator"), static_cast<void*>(byDynamicCast));
    EXPECT_STREQ(byDynamicCast->kindName(), k.kindName);
    EXPECT_TRUE(TranslatorFactory::validateState(k.state)) << k.className;
  }
  // The leading colons are needed because the variable being declared already hides the function
  // of the same name. A text control does not have the interface, and both casts must answer null
  // instead of a wrong pointer.
  Property* text = make("/Text", ::text("t"));
  EXPECT_EQ(dynamic_cast<ExternalControllerTranslator*>(text->translator().get()), nullptr);
  EXPECT_EQ(qobject_cast<ExternalControllerTranslator*>(text->translator().get()), nullptr);
}

TEST_F(ExternalController, ATypeChangeReplacesTheTranslator) {
  Property* p = make("/Changing", NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0, 1, 0, "%g"));
  // The translator depends on the type of the state, so it is fetched anew from the property after
  // each change. A pointer kept from before would still name the old class.
  p->setStateRaw(BiLinearTranslator::createInitialState(0.5f, 0.5f, 0, 1, 4, 0, "%g"));
  EXPECT_STREQ(p->translator()->metaObject()->className(), "BiLinearTranslator");
  p->setStateRaw(TwoStateTranslator::createInitialState(false, false, "Off", "On"));
  EXPECT_STREQ(p->translator()->metaObject()->className(), "TwoStateTranslator");
  // Two state and hold states are created from the same arguments, yet a change between them has
  // to replace the translator as well.
  p->setStateRaw(ActionHoldTranslator::createInitialState(false, false, "Off", "On"));
  EXPECT_STREQ(p->translator()->metaObject()->className(), "ActionHoldTranslator");
}

// Received states are checked against their layout before they are stored.
TEST_F(ExternalController, ValidateStateRefusesShortLayouts) {
  // The pairs sit on both sides of each limit. Type 0 needs 76 bytes and type 10 needs 80, so a
  // size that is enough for the first is refused for the second. Type 4 may be empty, but once it
  // has content it needs at least 29 bytes.
  const struct {
    State state;
    bool valid;
  } cases[] = {
      {State(0, 76), true},   {State(0, 75), false}, {State(0, 0), false},   {State(10, 80), true},
      {State(10, 76), false}, {State(1, 144), true}, {State(2, 143), false}, {State(3, 144), true},
      {State(4, 0), true},    {State(4, 28), false}, {State(4, 29), true},   {State(6, 16), true},
      {State(6, 12), false},  {State(12, 16), true}, {State(12, 1), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TranslatorFactory::validateState(c.state), c.valid) << c.state.type() << "/" << c.state.size();
}

// What each class does for the interface's operations that change nothing on it.
TEST_F(ExternalController, OperationsThatSendNothing) {
  // The lambdas capture nothing, so they convert to plain function pointers and rows of different
  // length fit into one table. A row lists calls its class must ignore; a call that does work on a
  // class does not belong in its row.
  const struct {
    Kind kind;
    std::vector<void (*)(ExternalControllerTranslator*)> calls;
  } cases[] = {
      {controllerKinds()[0], {[](ExternalControllerTranslator* t) { t->setLearnedExpression("x"); }}},
      {controllerKinds()[1], {[](ExternalControllerTranslator* t) { t->releaseTakeover(); }}},
      {controllerKinds()[4],
       {[](ExternalControllerTranslator* t) { t->releaseTakeover(); },
        [](ExternalControllerTranslator* t) { t->setFlashing(true); },
        [](ExternalControllerTranslator* t) { t->setShowSoft(true); },
        [](ExternalControllerTranslator* t) { t->setEditable(false); },
        [](ExternalControllerTranslator* t) { t->setLearnedExpression("x"); }}},
      {controllerKinds()[5],
       {[](ExternalControllerTranslator* t) { t->storeValue(); },
        [](ExternalControllerTranslator* t) { t->releaseTakeover(); },
        [](ExternalControllerTranslator* t) { t->setLearnedExpression("x"); }}},
      {controllerKinds()[7],
       {[](ExternalControllerTranslator* t) { t->incValue(1, 1, 0, true); },
        [](ExternalControllerTranslator* t) { t->decValue(1, 0, 1, true); },
        [](ExternalControllerTranslator* t) { t->storeValue(); },
        [](ExternalControllerTranslator* t) { t->recallValue(); },
        [](ExternalControllerTranslator* t) { t->releaseTakeover(); },
        [](ExternalControllerTranslator* t) { t->setEditable(false); },
        [](ExternalControllerTranslator* t) { t->setShowSoft(true); }}},
  };
  for (const auto& c : cases) {
    Property* p = make("/Quiet", c.kind.state);
    auto* t = dynamic_cast<ExternalControllerTranslator*>(p->translator().get());
    ASSERT_TRUE(t);
    // The calls of a row run together before anything is checked, so a failure names the class but
    // not the call that caused it.
    for (auto call : c.calls)
      call(t);
    EXPECT_TRUE(takeCommands().empty()) << c.kind.className;
    // An empty queue alone would not be enough, since a call could change the local state without
    // sending. Both are checked.
    EXPECT_TRUE(p->state().sameContent(c.kind.state)) << c.kind.className;
    // The two state class has a learned expression of its own, so the check that it reads as empty
    // is made for the other types only.
    if (c.kind.state.type() != StateType::TwoState) {
      EXPECT_EQ(t->learnedExpression(), QString()) << c.kind.className;
    }
  }
}

TEST_F(ExternalController, CanMergeOnlyTwoAbsoluteSets) {
  // The commands are built by hand, so each class can be asked about pairs that it would never
  // send itself. The payload of 1001 and 1018 is the change kind, the source and the value.
  const State set1001 = Payload().i32(0).i32(2).f32(0.5f).command(1001);
  const State step1009 = Payload().f32(0.1f).command(1009);
  const State set1013 = Payload().i32(0).u8(2).u8(1).command(1013);
  const State flag1015 = Payload().u8(1).command(1015);
  const State set1018 = Payload().i32(0).i32(2).f32(0.5f).command(1018);
  const State set1027 = Payload().u8(9).command(1027);
  const State set1034 = Payload().i32(1).i32(2).i32(0).command(1034);
  // The answer depends on the class as well as on the commands: 1001 twice merges for kinds 0 and
  // 6 but not for 1, and 1013 twice merges for 1, 2 and 3 but not for 0. A step next to a set
  // never merges, in either order. String list, delta action and meter refuse even two of their
  // own sets.
  const struct {
    int kind;  // index into controllerKinds()
    State earlier, later;
    bool merge;
  } cases[] = {
      {0, set1001, set1001, true},   {0, set1001, step1009, false}, {0, step1009, step1009, false},
      {0, step1009, set1001, false}, {0, set1013, set1013, false},  {6, set1001, set1001, true},
      {1, set1013, set1013, true},   {1, set1013, flag1015, false}, {1, set1001, set1001, false},
      {2, set1013, set1013, true},   {3, set1013, set1013, true},   {4, set1034, set1034, false},
      {5, set1018, set1018, false},  {7, set1027, set1027, false},
  };
  // Taken once, because controllerKinds builds a new list on every call.
  const std::vector<Kind> kinds = controllerKinds();
  for (const auto& c : cases) {
    ilx::RefPtr<Translator> t = make("/Merge", kinds[c.kind].state)->translator();
    EXPECT_EQ(t->canMergeCommands(c.earlier, c.later), c.merge)
        << kinds[c.kind].className << " " << c.earlier.type() << "," << c.later.type();
  }
}

// The Qt faces skins and the assignment editor bind to: names and order of properties, signals
// and slots.
TEST_F(ExternalController, QtInterfaces) {
  // The lists are compared exactly, order included, so adding, renaming or moving a member fails
  // here until the table is changed with it. Only what a class declares itself is listed: the
  // empty rows say that the bilinear, hold and trigger classes add nothing of their own. The two
  // state slots appear in three forms because Qt's meta object compiler registers one more
  // signature for each trailing default argument.
  const struct {
    const QMetaObject* meta;
    Strings properties, signalList, slotList;
  } cases[] = {
      {&NormalizedFloatTranslator::staticMetaObject,
       {"value", "unnormalized", "defaultValue", "flashing", "softValue", "string", "editable", "minimum", "maximum",
        "showSoft", "zeroValue"},
       {"valueChanged()", "defaultValueChanged()", "stringChanged()", "softValueChanged()", "flashChanged()",
        "editableChanged()", "showSoftChanged()", "minimumChanged()", "maximumChanged()"},
       {"incValue(float,float,float,bool)", "decValue(float,float,float,bool)", "inc(float)", "dec(float)"}},
      {&BiLinearTranslator::staticMetaObject, {}, {}, {}},
      {&TwoStateTranslator::staticMetaObject,
       {"string", "value", "state", "flashing", "editable", "index", "numEntries", "entries", "learnedExpression"},
       {"valueChanged()", "toggled()", "flashChanged()", "stringChanged()", "editableChanged()"},
       {"incValue(float,float,float,bool)", "incValue(float,float,float)", "incValue(float,float)",
        "decValue(float,float,float,bool)", "decValue(float,float,float)", "decValue(float,float)"}},
      {&ActionHoldTranslator::staticMetaObject, {}, {}, {}},
      {&ActionTriggerTranslator::staticMetaObject, {}, {}, {}},
      {&StringListTranslator::staticMetaObject,
       {"value", "editable", "index", "numEntries", "entries", "string", "state"},
       {"valueChanged()", "stringChanged()", "flashChanged()", "toggled()", "editableChanged()"},
       {"incValue(float,float,float,bool)", "decValue(float,float,float,bool)"}},
      {&DeltaActionTranslator::staticMetaObject,
       {"value", "string"},
       {"valueChanged()", "stringChanged()", "flashChanged()"},
       {}},
      {&MeterTranslator::staticMetaObject, {"value"}, {"valueChanged()"}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ownProperties(c.meta), c.properties) << c.meta->className();
    EXPECT_EQ(ownMethods(c.meta, QMetaMethod::Signal), c.signalList) << c.meta->className();
    EXPECT_EQ(ownMethods(c.meta, QMetaMethod::Slot), c.slotList) << c.meta->className();
  }
  // The slot parameter names QML passes by.
  const QMetaObject& nft = NormalizedFloatTranslator::staticMetaObject;
  // The lookup goes by the normalized signature, without spaces or parameter names. If it does not
  // match, the index is -1 and the method is invalid, and the name comparison below then fails.
  const QMetaMethod inc = nft.method(nft.indexOfSlot("incValue(float,float,float,bool)"));
  EXPECT_EQ(inc.parameterNames(), (QList<QByteArray>{"diff", "limit", "lowLimit", "roundRobin"}));
  const QMetaMethod dec = nft.method(nft.indexOfSlot("decValue(float,float,float,bool)"));
  // Only the third name differs from incValue. The limit is the end that the step moves towards,
  // so for a step down the remaining one is the high end.
  EXPECT_EQ(dec.parameterNames(), (QList<QByteArray>{"diff", "limit", "highLimit", "roundRobin"}));
  EXPECT_EQ(nft.method(nft.indexOfSlot("inc(float)")).parameterNames(), QList<QByteArray>{"delta"});
  // Read-only and writable properties.
  EXPECT_TRUE(nft.property(nft.indexOfProperty("string")).isWritable());
  // The soft value follows the controller and is not for skins to write, unlike the string above.
  EXPECT_FALSE(nft.property(nft.indexOfProperty("softValue")).isWritable());
  const QMetaObject& meter = MeterTranslator::staticMetaObject;
  // Skins can only read the level.
  EXPECT_FALSE(meter.property(meter.indexOfProperty("value")).isWritable());
}

// In the panel's build a state change ends in the translator's signals, in the order each Part
// gives, the base signal last (the meter emits only valueChanged).
TEST_F(ExternalController, PanelSignalsAfterAStateChange) {
  // Has to be switched on before the sets below, since the signals are what this test records.
  map->setNotifiesTranslators(true);
  // A recorded signal that is not in its row must stay silent. The two state class has
  // stringChanged and the string list has editableChanged; both are connected below, but neither
  // is expected here.
  const struct {
    Kind kind;
    Strings signalOrder;
  } cases[] = {
      {controllerKinds()[0],
       {"valueChanged", "stringChanged", "softValueChanged", "flashChanged", "editableChanged", "showSoftChanged",
        "minimumChanged", "maximumChanged", "defaultValueChanged", "stateChanged"}},
      {controllerKinds()[1], {"valueChanged", "toggled", "flashChanged", "editableChanged", "stateChanged"}},
      {controllerKinds()[4], {"valueChanged", "toggled", "stringChanged", "flashChanged", "stateChanged"}},
      {controllerKinds()[5], {"valueChanged", "stringChanged", "flashChanged", "stateChanged"}},
      {controllerKinds()[7], {"valueChanged"}},
  };
  for (const auto& c : cases) {
    Property* p = make("/Panel", c.kind.state);
    ilx::RefPtr<Translator> t = p->translator();
    // A new log for each class, so every comparison starts from empty.
    Strings log;
    // Functor connections need member pointers; take them per class.
    if (auto* n = dynamic_cast<NormalizedFloatTranslator*>(t.get())) {
      // The order of these connections has no influence on the log, which follows the order of
      // emission: defaultValueChanged is connected second here but expected near the end.
      record(n, &NormalizedFloatTranslator::valueChanged, "valueChanged", &log);
      record(n, &NormalizedFloatTranslator::defaultValueChanged, "defaultValueChanged", &log);
      record(n, &NormalizedFloatTranslator::stringChanged, "stringChanged", &log);
      record(n, &NormalizedFloatTranslator::softValueChanged, "softValueChanged", &log);
      record(n, &NormalizedFloatTranslator::flashChanged, "flashChanged", &log);
      record(n, &NormalizedFloatTranslator::editableChanged, "editableChanged", &log);
      record(n, &NormalizedFloatTranslator::showSoftChanged, "showSoftChanged", &log);
      record(n, &NormalizedFloatTranslator::minimumChanged, "minimumChanged", &log);
      record(n, &NormalizedFloatTranslator::maximumChanged, "maximumChanged", &log);
    } else if (auto* s = dynamic_cast<TwoStateTranslator*>(t.get())) {
      // All five signals of the class are connected, including stringChanged, which the table
      // leaves out.
      record(s, &TwoStateTranslator::valueChanged, "valueChanged", &log);
      record(s, &TwoStateTranslator::toggled, "toggled", &log);
      record(s, &TwoStateTranslator::flashChanged, "flashChanged", &log);
      record(s, &TwoStateTranslator::stringChanged, "stringChanged", &log);
      record(s, &TwoStateTranslator::editableChanged, "editableChanged", &log);
    } else if (auto* l = dynamic_cast<StringListTranslator*>(t.get())) {
      // The same holds here for editableChanged: it is connected so that an unexpected emission
      // would be seen.
      record(l, &StringListTranslator::valueChanged, "valueChanged", &log);
      record(l, &StringListTranslator::stringChanged, "stringChanged", &log);
      record(l, &StringListTranslator::flashChanged, "flashChanged", &log);
      record(l, &StringListTranslator::toggled, "toggled", &log);
      record(l, &StringListTranslator::editableChanged, "editableChanged", &log);
    } else if (auto* d = dynamic_cast<DeltaActionTranslator*>(t.get())) {
      record(d, &DeltaActionTranslator::valueChanged, "valueChanged", &log);
      record(d, &DeltaActionTranslator::stringChanged, "stringChanged", &log);
      record(d, &DeltaActionTranslator::flashChanged, "flashChanged", &log);
    } else if (auto* m = dynamic_cast<MeterTranslator*>(t.get())) {
      // The class has this one signal of its own.
      record(m, &MeterTranslator::valueChanged, "valueChanged", &log);
    }
    // Connected through the base class for every row. For the meter this proves that stateChanged
    // does not come.
    record(t.get(), &Translator::stateChanged, "stateChanged", &log);
    // One set that changes the state in every row, since none of them starts at 1.0. A signal that
    // is sent twice would appear twice in the log and fail the comparison.
    dynamic_cast<ExternalControllerTranslator*>(t.get())->setValue(1.0f, 0, 0);
    EXPECT_EQ(log, c.signalOrder) << c.kind.className;
  }
}

// Values and positions across the classes, through the interface only.
TEST_F(ExternalController, NormalizedPositionsThroughTheInterface) {
  // Five list entries lie a quarter apart, so 0.4 lands on index 2 at position 0.5, and 1.7 ends
  // at the last index, 4. A switch counts 0.5 as on. The bilinear control runs from 0 over 1 in
  // the middle to 4, so 0.75 is halfway through the upper part: 1 + 0.5 * 3 = 2.5. The delta
  // action has no range and returns -2 as it is.
  const struct {
    State state;
    float set;
    float value, unnormalized;
  } cases[] = {
      {StringListTranslator::createInitialState(0, 0, {"a", "b", "c", "d", "e"}), 0.4f, 0.5f, 2.0f},
      {StringListTranslator::createInitialState(0, 0, {"a", "b", "c", "d", "e"}), 1.7f, 1.0f, 4.0f},
      {TwoStateTranslator::createInitialState(false, false, "Off", "On"), 0.5f, 1.0f, 1.0f},
      {TwoStateTranslator::createInitialState(true, false, "Off", "On"), 0.0f, 0.0f, 0.0f},
      {MeterTranslator::createInitialState(), 1.0f, 1.0f, 1.0f},
      {MeterTranslator::createInitialState(), 0.5f, 127.0f / 255.0f, 127.0f / 255.0f},
      {NormalizedFloatTranslator::createInitialState(0, 0, 0, 10, 0, "%g"), 0.3f, 0.3f, 3.0f},
      {BiLinearTranslator::createInitialState(0, 0, 0, 1, 4, 0, "%g"), 0.75f, 0.75f, 2.5f},
      {DeltaActionTranslator::createInitialState(), -2.0f, -2.0f, -2.0f},
  };
  for (const auto& c : cases) {
    Property* p = make("/Position", c.state);
    auto* t = dynamic_cast<ExternalControllerTranslator*>(p->translator().get());
    ASSERT_TRUE(t);
    t->setValue(c.set, 1, 0);  // a direct controller: no soft takeover
    EXPECT_NEAR(t->value(), c.value, 1e-6f) << p->translator()->metaObject()->className();
    EXPECT_NEAR(t->unnormalizedValue(), c.unnormalized, 1e-6f) << p->translator()->metaObject()->className();
  }
  Property* p = make("/Switch", TwoStateTranslator::createInitialState(false, false, "Off", "On"));
  dynamic_cast<ExternalControllerTranslator*>(p->translator().get())->setValue(0.5f, 9, 0);
  // The source of the set is stored at offset 4 here too, as in the delta action.
  EXPECT_EQ(p->state().read<int32_t>(4), 9);
}

// Controllers, pipes and files may hand any float. Not a number changes no state of any class, from
// any source; a continuous control takes a value beyond 0..1 (an infinity too) at the nearest end.
TEST_F(ExternalController, NotANumberChangesNoStateAndContinuousValuesAreLimited) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Index 1 of three entries, which is position 0.5. Starting in the middle makes a jump to either
  // end visible.
  const State list = StringListTranslator::createInitialState(1, 1, {"a", "b", "c"});
  // In the rows with not a number the expected value is the one the state starts with; in the
  // others it is the nearer end. The delta action has no row with an infinity because it does not
  // limit its value.
  const struct {
    State state;
    float set;
    float value;  // after the set from a direct controller
  } cases[] = {
      {NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0, 10, 0, "%g"), nan, 0.5f},
      {NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0, 10, 0, "%g"), inf, 1.0f},
      {NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0, 10, 0, "%g"), -inf, 0.0f},
      {NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0, 10, 0, "%g"), 1e30f, 1.0f},
      {BiLinearTranslator::createInitialState(0.5f, 0.5f, 0, 1, 4, 0, "%g"), nan, 0.5f},
      {BiLinearTranslator::createInitialState(0.5f, 0.5f, 0, 1, 4, 0, "%g"), -1e30f, 0.0f},
      {TwoStateTranslator::createInitialState(false, false, "Off", "On"), nan, 0.0f},
      {ActionHoldTranslator::createInitialState(false, false, "Off", "On"), nan, 0.0f},
      {list, nan, 0.5f},
      {DeltaActionTranslator::createInitialState(), nan, 0.0f},
      {MeterTranslator::createInitialState(), nan, 0.0f},
  };
  for (const auto& c : cases) {
    const std::string label = "type " + std::to_string(c.state.type()) + " set " + std::to_string(c.set);
    for (int source : {0, 1, 2}) {  // the panel, a direct controller, a soft one
      // Made again for each source, so that each set starts from the state in the table and not
      // from the result of the one before.
      Property* p = make("/Bad", c.state);
      auto* t = dynamic_cast<ExternalControllerTranslator*>(p->translator().get());
      ASSERT_TRUE(t) << label;
      t->setValue(c.set, source, 0);
      // Only the direct controller is sure to move the value at once. A controller under soft
      // takeover may leave it in place until it picks up, so for the other sources just the
      // general checks below apply.
      if (source == 1) {
        EXPECT_EQ(t->value(), c.value) << label;
      }
      // Needs isnan, because an ordinary comparison with not a number is false whatever the other
      // side is.
      EXPECT_FALSE(std::isnan(t->value())) << label << " from source " << source;
      if (std::isnan(c.set)) {
        // The whole state is compared, so a refused set may not leave its source or change kind
        // behind either.
        EXPECT_TRUE(p->state().sameContent(c.state)) << label << " from source " << source;
      }
    }
    // The same command arriving from the peer.
    Property* p = make("/BadFromPeer", c.state);
    // A command from the peer does not pass through setValue on this side, so the bad value has to
    // be stopped again when the command is applied. The payload is change kind 0, source 1 and the
    // value; type 6 takes it as 1018 and the continuous types as 1001.
    const State command = Payload().i32(0).i32(1).f32(c.set).command(c.state.type() == 6 ? 1018 : 1001);
    // Only these three types are given the command, and the check below reads their value as a
    // float at offset 12. For the other types it is built but not delivered.
    if (c.state.type() == 0 || c.state.type() == 10 || c.state.type() == 6) {
      map->receiveSetViaTranslator("/BadFromPeer", command);
      EXPECT_FALSE(std::isnan(p->state().read<float>(12))) << label << " from the peer";
    }
  }
}

}  // namespace
