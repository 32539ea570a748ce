// StringListTranslator: layout, splitting, selection by value, index and steps,
// helpers, and lists whose bytes do not hold.
#include "ControllerTestSupport.h"
#include "common/state/translators/StringListTranslator.h"

using namespace ControllerTest;

namespace {

using SLT = StringListTranslator;

class StringList : public ControllerFixture {};

// Puts the default index last so that it can be left out; createInitialState takes it before the
// entries.
State list(int index, const QStringList& entries, int defaultIndex = 0) {
  return SLT::createInitialState(index, defaultIndex, entries);
}

TEST_F(StringList, LowMidHighIsByteExact) {
  const State s = list(1, {"Low", "Mid", "High"});
  ASSERT_EQ(s.type(), 4);
  // The fixed 29 bytes are the 28 in front of the offset table plus one closing zero byte. Each
  // entry adds four bytes of offset and its text with a NUL.
  ASSERT_EQ(s.size(), 54);  // 29 + 12 + 4 + 4 + 5
  Payload p;
  p.i32(0).i32(0).i32(0);         // change kind, last source, unused
  p.i32(3).i32(0).i32(1).i32(0);  // count, default, index, stored
  // Offsets count from the start of the state. The table begins at 28 and takes 3 * 4 bytes, so
  // the first text lies at 40; "Low" and "Mid" take four bytes each, giving 44 and 48.
  p.i32(40).i32(44).i32(48);      // text offsets
  // The length is given explicitly because the text contains NULs, at which a plain conversion
  // from a C string would stop.
  p.bytes(QByteArray("Low\0Mid\0High\0", 13)).u8(0);
  EXPECT_EQ(QByteArray(s.data(), s.size()), p.data);

  auto t = translatorOf<SLT>(make("/Scale", s));
  EXPECT_EQ(t->string(), QString("Mid"));
  // Position is index / (count - 1), here 1 / 2.
  EXPECT_EQ(t->value(), 0.5f);
  EXPECT_EQ(t->numEntries(), 3);
  EXPECT_EQ(t->entriesText(), QString("Low,Mid,High"));
  EXPECT_EQ(t->entries(), (QStringList{"Low", "Mid", "High"}));
  EXPECT_EQ(t->index(), 1);
  EXPECT_EQ(t->unnormalizedValue(), 1.0f);
  EXPECT_TRUE(t->state());
  EXPECT_STREQ(t->kindName(), "DiscreteValue");
  EXPECT_TRUE(SLT::isValidState(s));
}

TEST_F(StringList, SplittingTheCreationText) {
  const struct {
    QByteArray text;
    QStringList entries;
    int size;
  } cases[] = {
      {"", {}, 29},
      {"a", {"a"}, 29 + 4 + 2},
      {"a,b", {"a", "b"}, 29 + 8 + 4},
      {"a,,b", {"a", "", "b"}, 29 + 12 + 5},
      {",a", {"", "a"}, 29 + 8 + 3},
      {"a,", {"a"}, 29 + 4 + 2},
      {",", {""}, 29 + 4 + 1},
      {QByteArray("a,b\0,c", 6), {"a", "b"}, 29 + 8 + 4},  // the text ends at its NUL
  };
  // A comma closes an entry, and an empty remainder after the last comma adds none: "a," is one
  // entry and "," is a single empty one. An empty entry between commas is kept, so "a,,b" has
  // three entries with 2 + 1 + 2 bytes of text.
  for (const auto& c : cases) {
    const State s = SLT::createInitialStateFromString(0, 0, c.text);
    EXPECT_EQ(s.size(), c.size) << c.text.constData();
    EXPECT_TRUE(SLT::isValidState(s)) << c.text.constData();
    auto t = translatorOf<SLT>(make("/Split", s));
    EXPECT_EQ(t->entries(), c.entries) << c.text.constData();
  }
  // A list entry that holds a comma becomes two; a trailing empty entry disappears.
  auto t = translatorOf<SLT>(make("/Joined", list(0, {"a,b", "c", ""})));
  // The entries are joined with commas and split again, so the text here is "a,b,c,".
  EXPECT_EQ(t->entries(), (QStringList{"a", "b", "c"}));
  auto utf8 = translatorOf<SLT>(make("/Utf8", list(1, {"Ä", "Über"})));
  EXPECT_EQ(utf8->string(), QString("Über"));
  // Sizes count UTF-8 bytes, not characters: "Ä" takes 2 + 1 and "Über" 5 + 1 with their NULs.
  EXPECT_EQ(utf8->property()->state().size(), 29 + 8 + 3 + 6);
}

TEST_F(StringList, SetValueSelectsByPosition) {
  const struct {
    int entries;
    float v;
    int index;
  } cases[] = {
      {5, 0.4f, 2},  {5, 1.7f, 4},  {5, -3.0f, 0}, {3, 0.74f, 1}, {3, 0.75f, 2},
      {3, 0.25f, 1}, {3, 0.24f, 0}, {1, 0.9f, 0},  {0, 0.9f, 0},  {2, 0.5f, 1},
  };
  // The index is v * (count - 1) + 0.5 cut to a whole number and kept within the list. With three
  // entries, 0.74 gives 1.98 and so 1, while 0.75 gives 2.0 and so 2; with five, 1.7 ends at 4.
  // Lists with one entry or none give 0.
  for (const auto& c : cases) {
    QStringList entries;
    for (int i = 0; i < c.entries; ++i)
      entries << QString("e%1").arg(i);
    auto t = translatorOf<SLT>(make("/Choice", list(0, entries)));
    t->setValue(c.v, 6, 1);
    const std::vector<State> sent = takeCommands();
    // Even the list with no entries sends its command. Only a state of size 0 keeps setValue
    // silent, as EmptyState shows.
    ASSERT_EQ(sent.size(), 1u) << c.entries << " " << c.v;
    EXPECT_EQ(sent[0].type(), 1034);
    EXPECT_EQ(sent[0].size(), 12);
    // A 1034 command holds three int32 values: index, source and change kind.
    EXPECT_EQ(sent[0].read<int32_t>(0), c.index) << c.entries << " " << c.v;
    EXPECT_EQ(sent[0].read<int32_t>(4), 6);
    EXPECT_EQ(sent[0].read<int32_t>(8), 1);
    EXPECT_EQ(t->index(), c.index);
    EXPECT_EQ(t->property()->state().read<int32_t>(4), 6);  // last source
    EXPECT_EQ(t->changeKind(), 1);
  }
}

TEST_F(StringList, SetIndexOnlyWithinTheList) {
  auto t = translatorOf<SLT>(make("/Mode", list(0, {"Low", "Mid", "High"})));
  // With three entries the valid indexes are 0 to 2, so 3 and -1 are both dropped without a
  // command.
  t->setIndex(3);
  t->setIndex(-1);
  EXPECT_TRUE(takeCommands().empty());
  // Plants source 5 and change kind 2 in the header. Without them the checks below could not tell
  // whether setIndex really replaced both fields.
  t->property()->setStateRaw(t->translateState(t->property()->state(), Payload().i32(0).i32(5).i32(2).command(1034)));
  t->setIndex(2);
  const std::vector<State> sent = takeCommands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(QByteArray(sent[0].data(), 12), Payload().i32(2).i32(0).i32(-1).data);
  EXPECT_EQ(t->index(), 2);
  EXPECT_EQ(t->string(), QString("High"));
  EXPECT_EQ(t->changeKind(), -1);  // source 0 is not -1: the change kind -1 is stored
  EXPECT_EQ(t->property()->state().read<int32_t>(4), 0);
  // Qt property writes.
  t->QObject::setProperty("index", 1);
  EXPECT_EQ(t->index(), 1);
  // Goes through the position rule: 1.0 * 2 + 0.5 gives index 2.
  t->QObject::setProperty("value", 1.0);
  EXPECT_EQ(t->index(), 2);
}

TEST_F(StringList, SourceMinusOneKeepsTheHeader) {
  auto t = translatorOf<SLT>(make("/Keep", list(0, {"a", "b", "c"})));
  // Leaves index 1, source 4 and change kind 2 in the state as the values to be kept.
  t->setValue(0.5f, 4, 2);
  // Source -1 means that only the index is taken: it moves to 2, while source 4 and change kind 2
  // stay and the command's 9 is ignored.
  const State after = t->translateState(t->property()->state(), Payload().i32(2).i32(-1).i32(9).command(1034));
  EXPECT_EQ(after.read<int32_t>(SLT::IndexOffset), 2);
  EXPECT_EQ(after.read<int32_t>(4), 4);
  EXPECT_EQ(after.read<int32_t>(0), 2);
}

TEST_F(StringList, StepsThroughTheEntries) {
  const struct {
    const char* label;
    bool increase;
    int from;
    float limit, otherLimit;
    bool roundRobin;
    int to;
  } cases[] = {
      {"inc wraps", true, 2, 1.0f, 0.0f, true, 0},
      {"inc stays", true, 2, 1.0f, 0.0f, false, 2},
      {"inc plain", true, 0, 1.0f, 0.0f, true, 1},
      {"inc below a limit", true, 1, 0.5f, 0.0f, false, 1},
      {"inc wraps to the low limit", true, 1, 0.5f, 0.5f, true, 1},
      {"dec wraps", false, 0, 0.0f, 1.0f, true, 2},
      {"dec stays", false, 0, 0.0f, 1.0f, false, 0},
      {"dec plain", false, 2, 0.0f, 1.0f, true, 1},
      {"dec above a limit", false, 1, 0.5f, 1.0f, false, 1},
  };
  // A step moves by one whole entry, whatever the 0.1 says: from index 0 it reaches 1, although
  // 0.1 as a position would still round to 0. Limits are positions, so 0.5 stands for index 1 of
  // three. At the limit a step either stays or, with roundRobin, jumps to the index of otherLimit.
  for (const auto& c : cases) {
    auto t = translatorOf<SLT>(make("/Steps", list(c.from, {"Low", "Mid", "High"})));
    if (c.increase)
      t->incValue(0.1f, c.limit, c.otherLimit, c.roundRobin);
    else
      t->decValue(0.1f, c.limit, c.otherLimit, c.roundRobin);
    const std::vector<State> sent = takeCommands();
    ASSERT_EQ(sent.size(), 1u) << c.label;  // sent even when the index does not move
    EXPECT_EQ(sent[0].read<int32_t>(0), c.to) << c.label;
    EXPECT_EQ(sent[0].read<int32_t>(4), 0) << c.label;
    // Steps carry source 0, and the change kind tells the direction: 1 for up, 2 for down.
    EXPECT_EQ(sent[0].read<int32_t>(8), c.increase ? 1 : 2) << c.label;
    EXPECT_EQ(t->index(), c.to) << c.label;
  }
  // With one entry, count - 1 is zero, so position and steps need a case of their own: the index
  // stays 0, the value reads 0, and both steps are still sent.
  auto one = translatorOf<SLT>(make("/One", list(0, {"Only"})));
  one->incValue(0.1f, 1.0f, 0.0f, true);
  one->decValue(0.1f, 0.0f, 1.0f, true);
  const std::vector<State> sent = takeCommands();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].read<int32_t>(0), 0);
  EXPECT_EQ(sent[1].read<int32_t>(0), 0);
  EXPECT_EQ(one->value(), 0.0f);
  one->setValue(0.8f, 0, 0);
  EXPECT_EQ(one->index(), 0);
}

TEST_F(StringList, StoreRecallResetAndState) {
  auto t = translatorOf<SLT>(make("/Curve", list(1, {"a", "b", "c", "d"}, 2)));
  EXPECT_NEAR(t->defaultValue(), 2.0f / 3.0f, 1e-6f);
  // Saves the current index 1 in the state's stored field through a 1035 command; recallValue
  // below depends on it.
  t->storeValue();
  // On a list, true selects the last entry and false the first.
  t->setState(true);
  EXPECT_EQ(t->index(), 3);
  EXPECT_TRUE(t->state());
  t->setState(false);
  EXPECT_EQ(t->index(), 0);
  EXPECT_FALSE(t->state());
  t->recallValue();
  EXPECT_EQ(t->index(), 1);
  EXPECT_EQ(t->changeKind(), -1);
  t->resetToDefault();
  EXPECT_EQ(t->index(), 2);
  EXPECT_EQ(t->changeKind(), 3);
  std::vector<State> sent = takeCommands();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0].type(), 1035);
  EXPECT_EQ(sent[0].size(), 4);
  EXPECT_EQ(sent[0].read<int32_t>(0), 1);
  // The commands arrive in call order: store, two from setState, recall, reset. Recall therefore
  // sits at 3, with the stored index 1 and change kind -1, and reset at 4, with the default index
  // 2 and change kind 3.
  EXPECT_EQ(QByteArray(sent[3].data(), 12), Payload().i32(1).i32(0).i32(-1).data);
  EXPECT_EQ(QByteArray(sent[4].data(), 12), Payload().i32(2).i32(0).i32(3).data);

  // Operations that do nothing on a list.
  std::vector<std::string> emitted;
  record(t.get(), &SLT::editableChanged, "editableChanged", &emitted);
  t->setEditable(false);
  t->setFlashing(true);
  t->setShowSoft(true);
  t->releaseTakeover();
  EXPECT_TRUE(takeCommands().empty());
  // The signal fires once even though editable() still reads true afterwards, so a listener must
  // read the value again and not infer it from the signal.
  EXPECT_EQ(emitted, std::vector<std::string>{"editableChanged"});
  EXPECT_TRUE(t->editable());
  EXPECT_FALSE(t->flashing());
}

TEST_F(StringList, Helpers) {
  const State s = list(0, {"Low", "Mid", "High", "Mid"});
  auto t = translatorOf<SLT>(make("/Helpers", s));
  // With the duplicate "Mid" the first position wins. The match is case-sensitive and covers the
  // whole entry, so "mid", "Mi" and the empty text all give -1.
  EXPECT_EQ(t->indexOf("Mid"), 1);
  EXPECT_EQ(t->indexOf("mid"), -1);
  EXPECT_EQ(t->indexOf("Mi"), -1);
  EXPECT_EQ(t->indexOf(""), -1);
  EXPECT_EQ(SLT::findEntry("High", s), 2);
  EXPECT_EQ(SLT::indexForValue(0.5f, s), 2);  // 3 * 0.5 + 0.5
  EXPECT_EQ(SLT::indexForValue(0.5f, list(0, {"x"})), 0);
  EXPECT_FLOAT_EQ(SLT::valueForIndex(2, s), 2.0f / 3.0f);
  EXPECT_EQ(SLT::valueForIndex(2, list(0, {"x"})), 0.0f);
}

// The empty state (size 0): neutral readers, and the operations that read it send nothing.
TEST_F(StringList, EmptyState) {
  auto t = translatorOf<SLT>(make("/Empty", State(StateType::StringList, 0)));
  EXPECT_EQ(t->index(), -1);
  EXPECT_EQ(t->numEntries(), 0);
  // Differs from a list that has content, where a missing text gives -1. A caller has to check
  // numEntries before taking 0 as a hit.
  EXPECT_EQ(t->indexOf("x"), 0);
  EXPECT_EQ(t->string(), QString());
  EXPECT_EQ(t->entriesText(), QString());
  EXPECT_TRUE(t->entries().isEmpty());
  EXPECT_FALSE(t->state());
  EXPECT_EQ(t->value(), 0.0f);
  EXPECT_EQ(t->defaultValue(), 0.0f);
  EXPECT_EQ(t->changeKind(), 0);
  t->setValue(0.5f, 0, 0);
  t->setIndex(0);
  t->incValue(0.1f, 1, 0, true);
  t->decValue(0.1f, 0, 1, true);
  t->resetToDefault();
  t->storeValue();
  t->recallValue();
  t->setState(true);
  EXPECT_TRUE(takeCommands().empty());
  EXPECT_TRUE(SLT::isValidState(State(StateType::StringList, 0)));
  EXPECT_TRUE(t->translateState(State(4, 0), Payload().i32(1).i32(0).i32(0).command(1034)).sameContent(State(4, 0)));
}

// Lists whose bytes do not hold: refused by isValidState, read without leaving the buffer.
TEST_F(StringList, MalformedLists) {
  const State good = list(1, {"Low", "Mid", "High"});
  // Works on a deep copy, so that the int32 written at the given offset does not change the good
  // list shared by all the cases.
  auto variant = [&](int offset, int32_t value) {
    State s = good.deepCopy();
    s.write<int32_t>(offset, value);
    return s;
  };
  const struct {
    const char* label;
    State state;
  } cases[] = {
      {"short fixed part", State(4, good.data(), 28)},
      {"negative count", variant(12, -1)},
      {"count beyond the table", variant(12, 100)},
      {"huge count", variant(12, 0x7fffffff)},
      {"offset inside the table", variant(28, 32)},
      {"offset past the end", variant(32, 54)},
      {"negative offset", variant(36, -4)},
      {"missing last NUL",
       [&] {
         // "High" occupies bytes 48 to 51, its NUL is at 52 and the closing zero at 53. Both are
         // overwritten, since either one alone would still end the text.
         State s = good.deepCopy();
         s.data()[52] = 'x';
         s.data()[53] = 'x';
         return s;
       }()},
      {"wrong type", State(1, good.data(), good.size())},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(SLT::isValidState(c.state)) << c.label;
  // Offset 20 holds the index; 7 in a list of three still counts as valid, so readers must cope
  // with it themselves.
  EXPECT_TRUE(SLT::isValidState(variant(20, 7)));  // the index is stored without a range check

  for (const auto& c : cases) {
    // The state of another type is only of use for isValidState; the readers below need a list
    // translator.
    if (c.state.type() != 4)
      continue;
    auto t = translatorOf<SLT>(make("/Broken", c.state));
    const QStringList entries = t->entries();
    // After the first 28 bytes, a state of 54 bytes has room for six offsets of four bytes. Even
    // the count 0x7fffffff must not yield more entries than that.
    EXPECT_LE(entries.size(), 6) << c.label;  // at most what the offset table holds
    // The results do not matter from here on: the calls only have to come back from bytes whose
    // counts and offsets cannot be relied on.
    t->string();
    t->entriesText();
    t->indexOf("High");
    t->value();
    t->incValue(0.1f, 1.0f, 0.0f, true);
    t->decValue(0.1f, 0.0f, 1.0f, true);
    t->setValue(0.7f, 0, 0);
  }
  // Picks the case without its last NUL by position, so a new case must be added after it or this
  // number changed.
  auto unterminated = translatorOf<SLT>(make("/Unterminated", cases[7].state));
  EXPECT_EQ(unterminated->entries().last(), QString("Highxx"));  // stops at the buffer's end
}

// An index outside the list, possible only through a foreign 1034: no text, a clamped position.
TEST_F(StringList, IndexOutsideTheList) {
  auto t = translatorOf<SLT>(make("/Outside", list(0, {"a", "b", "c"})));
  const struct {
    int index;
    float value;
  } cases[] = {{-1, 0.0f}, {-7, 0.0f}, {3, 1.0f}, {1000, 1.0f}};
  // The command is applied by translateState, which stores the index as it comes, whereas setIndex
  // would drop it. value() then clamps to 0 or 1, but unnormalizedValue() returns the raw index,
  // such as 1000.
  for (const auto& c : cases) {
    t->property()->setStateRaw(
        t->translateState(t->property()->state(), Payload().i32(c.index).i32(0).i32(0).command(1034)));
    EXPECT_EQ(t->index(), c.index);
    EXPECT_EQ(t->string(), QString()) << c.index;
    EXPECT_EQ(t->value(), c.value) << c.index;
    EXPECT_EQ(t->unnormalizedValue(), static_cast<float>(c.index));
  }
}

TEST_F(StringList, ShortCommandsChangeNothing) {
  auto t = translatorOf<SLT>(make("/ShortCommand", list(0, {"a", "b"})));
  const State good = list(0, {"a", "b"});
  // 1034 needs 12 bytes and 1035 needs 4, so one byte less is ignored as a whole. The other two
  // are long enough, but their types mean nothing to a list.
  for (const State& command : {State(1034, 11), State(1035, 3), State(1035, 0), State(1001, 12), State(1036, 12)})
    EXPECT_TRUE(t->translateState(good, command).sameContent(good)) << command.type() << "/" << command.size();
  EXPECT_EQ(t->translateState(good, Payload().i32(1).command(1035)).read<int32_t>(SLT::StoredIndexOffset), 1);
}

}  // namespace
