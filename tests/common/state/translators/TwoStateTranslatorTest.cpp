// TwoStateTranslator, ActionHoldTranslator and ActionTriggerTranslator.
#include "ControllerTestSupport.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "fakes/WarningCapture.h"

using namespace ControllerTest;

namespace {

using TST = TwoStateTranslator;

// Pins the byte layout and behaviour of the two-state translators, from a freshly created state to
// the commands that setters send. Most tests build a 144-byte state with createInitialState, wrap
// it in a translator through make and translatorOf, call setters and then compare getters, raw
// state bytes and the commands from takeCommands. The state's bytes are the shared ground: a
// setter's effect is read back through the same property. The last tests feed short, unterminated
// or overlong data to show where reads and writes stop.
class TwoState : public ControllerFixture {};

TEST_F(TwoState, InitialStateIsByteExact) {
  const State s = TST::createInitialState(false, true, "Off", "On");
  ASSERT_EQ(s.type(), 1);
  ASSERT_EQ(s.size(), 144);
  Payload p;
  // The parts add up to the size checked above: 12 header bytes, 3 value bytes, texts of 32, 32
  // and 64 bytes, and 1 final byte make 144. The texts therefore start at offsets 15, 47 and 79,
  // and the final byte is at 143.
  p.i32(0).i32(0).u8(0).u8(1).u8(1).u8(0);  // header
  p.u8(0).u8(1).u8(0);                      // state, default, stored
  // Pads with NULs to the full field width, so the comparison also covers the bytes behind each
  // text's terminator. The text must not be longer than the width.
  auto field = [](const char* text, int width) {
    QByteArray b(text);
    b.append(QByteArray(width - b.size(), '\0'));
    return b;
  };
  p.bytes(field("Off", 32)).bytes(field("On", 32)).bytes(field("Unassigned", 64)).u8(0);
  EXPECT_EQ(QByteArray(s.data(), s.size()), p.data);
  EXPECT_EQ(ActionHoldTranslator::createInitialState(false, true, "Off", "On").type(), 2);
  EXPECT_EQ(ActionTriggerTranslator::createInitialState(false, true, "Off", "On").type(), 3);
  // The three kinds share one layout: the type is kept outside the 144 bytes, so only type() tells
  // them apart.
  EXPECT_EQ(QByteArray(ActionTriggerTranslator::createInitialState(false, true, "Off", "On").data(), 144),
            QByteArray(s.data(), 144));
}

TEST_F(TwoState, NewControlReadsAsCreated) {
  // The default is on while the state is off, so a getter that read the wrong one of the two
  // neighbouring bytes would show up.
  auto t = translatorOf<TST>(make("/Play", TST::createInitialState(false, true, "Off", "On")));
  EXPECT_EQ(t->string(), QString("Off"));
  EXPECT_EQ(t->translatedString(), QString("Off"));
  EXPECT_EQ(t->value(), 0.0f);
  EXPECT_EQ(t->unnormalizedValue(), 0.0f);
  EXPECT_EQ(t->defaultValue(), 1.0f);
  EXPECT_EQ(t->index(), 0);
  EXPECT_FALSE(t->state());
  EXPECT_EQ(t->numEntries(), 2);
  EXPECT_EQ(t->entries(), (QStringList{"Off", "On"}));
  EXPECT_EQ(t->learnedExpression(), QString("Unassigned"));
  EXPECT_EQ(t->kindName(), std::string("TwoStateValue"));
  EXPECT_FALSE(t->flashing());
  EXPECT_TRUE(t->editable());
  EXPECT_EQ(t->changeKind(), 0);
  // Qt properties as a skin reads them.
  EXPECT_EQ(t->QObject::property("string").toString(), QString("Off"));
  EXPECT_EQ(t->QObject::property("numEntries").toInt(), 2);
  EXPECT_EQ(t->QObject::property("learnedExpression").toString(), QString("Unassigned"));
}

// Any value other than zero switches on, negative ones included. One translator runs through all
// rows, and the third to fifth all ask for on, so a command is sent even when the state doesn't
// change.
TEST_F(TwoState, SetValueTable) {
  const struct {
    float v;
    int source, changeKind;
    bool on;
    int lastSource;
  } cases[] = {
      {0.3f, 2, 0, true, 2},  {0.0f, 2, 0, false, 2}, {1.0f, 300, 0, true, 44},
      {-0.5f, 9, 1, true, 9}, {0.5f, 9, -1, true, 9}, {0.0f, 0x10000005, 0, false, 5},
  };
  auto t = translatorOf<TST>(make("/Switch", TST::createInitialState(false, false, "Off", "On")));
  for (const auto& c : cases) {
    t->setValue(c.v, c.source, c.changeKind);
    const std::vector<State> sent = takeCommands();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), 1013);
    EXPECT_EQ(sent[0].size(), 6);
    EXPECT_EQ(t->state(), c.on) << c.v << " " << c.source;
    // Only the low byte of the source survives: 300 - 256 = 44, and 0x10000005 leaves 5. It is
    // stored in the header as a 32-bit word at offset 4.
    EXPECT_EQ(t->property()->state().read<int32_t>(4), c.lastSource) << c.source;
    EXPECT_EQ(t->changeKind(), c.changeKind) << c.source;  // -1 is stored as it is
  }
}

TEST_F(TwoState, StepsIgnoreTheirArguments) {
  auto t = translatorOf<TST>(make("/Kill", TST::createInitialState(true, false, "Off", "On")));
  t->incValue(0.1f, 0.5f);  // the Qt slot's defaults fill in the rest
  EXPECT_TRUE(t->state());
  EXPECT_EQ(t->changeKind(), 1);
  // Stepping down sets off directly. Subtracting 0.1 from 1.0 would leave 0.9, which setValue
  // would take as on.
  t->decValue(0.1f, 0.5f, 0.0f, false);
  t->decValue(0.1f, 0.5f);
  EXPECT_FALSE(t->state());
  EXPECT_EQ(t->changeKind(), 2);
  const std::vector<State> sent = takeCommands();
  // The second decValue finds the state already off and still sends its command, hence three.
  ASSERT_EQ(sent.size(), 3u);
  // The six bytes are the change kind as a 32-bit word, one byte for the source and one for the
  // new state.
  EXPECT_EQ(QByteArray(sent[0].data(), 6), Payload().i32(1).u8(0).u8(1).data);
  EXPECT_EQ(QByteArray(sent[1].data(), 6), Payload().i32(2).u8(0).u8(0).data);
  // Through Qt's meta-object system with two arguments, as a skin calls the slot.
  ASSERT_TRUE(QMetaObject::invokeMethod(t.get(), "incValue", Q_ARG(float, 0.1f), Q_ARG(float, 0.5f)));
  EXPECT_TRUE(t->state());
  t->resetToDefault();
  EXPECT_FALSE(t->state());
  EXPECT_EQ(t->changeKind(), 3);
}

TEST_F(TwoState, StoreAndRecallWithoutCommands) {
  auto t = translatorOf<TST>(make("/Cue", TST::createInitialState(true, false, "Off", "On")));
  // Taken before storeValue, so that the check below can tell whether storing wrote into a buffer
  // this copy shares.
  const State standing = t->property()->state();
  t->storeValue();
  t->setState(false);
  EXPECT_FALSE(t->state());
  t->recallValue();
  EXPECT_TRUE(t->state());
  EXPECT_EQ(standing.read<uint8_t>(TST::StoredStateOffset), 0);  // the old copy was not written
  // Only setState sent a command (type-2 message); store and recall sent whole states (type 4).
  std::vector<int> messageTypes;
  for (const QByteArray& frame : pipe.frames)
    messageTypes.push_back(frameWord(frame, 4));
  EXPECT_EQ(messageTypes, (std::vector<int>{4, 2, 4}));
}

TEST_F(TwoState, LearnedExpression) {
  auto t = translatorOf<TST>(make("/Learn", TST::createInitialState(false, false, "Off", "On")));
  const QString seventy(70, QChar('m'));
  t->setLearnedExpression(seventy);
  // A text of 64 characters fills the field with no terminator, so reading it back has to stop at
  // the field's width and not at a NUL.
  EXPECT_EQ(t->learnedExpression(), seventy.left(64));
  EXPECT_EQ(t->changeKind(), 7);
  std::vector<State> sent = takeCommands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type(), 1017);
  EXPECT_EQ(sent[0].size(), 64);
  EXPECT_EQ(QByteArray(sent[0].data(), 64), QByteArray(64, 'm'));
  // The field covers offsets 79 to 142, so a terminator written after 64 characters would land on
  // 143.
  EXPECT_EQ(t->property()->state().read<uint8_t>(143), 0);  // the byte after the field is untouched

  t->setLearnedExpression(QString(63, QChar('x')));
  EXPECT_EQ(t->learnedExpression(), QString(63, QChar('x')));
  // The dash takes three bytes in UTF-8, so this round trip fails if the text is converted as
  // Latin-1 on either way.
  t->setLearnedExpression(QString::fromUtf8("MIDI Ch1 Note C#3 – Deck 1"));
  EXPECT_EQ(t->learnedExpression(), QString::fromUtf8("MIDI Ch1 Note C#3 – Deck 1"));
  sent = takeCommands();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].read<uint8_t>(sent[1].size() - 1), 0);
}

// Each row moves a flag away from its initial value; editable starts out true, so its row clears
// it.
TEST_F(TwoState, FlagsAndTheirCommands) {
  auto t = translatorOf<TST>(make("/Flags", TST::createInitialState(false, false, "Off", "On")));
  const struct {
    void (TST::*set)(bool);
    bool on;
    int command;
    int changeKind;
  } cases[] = {
      {&TST::setFlashing, true, 1015, 8},
      {&TST::setEditable, false, 1016, 5},
      {&TST::setShowSoft, true, 1014, 6},
  };
  for (const auto& c : cases) {
    (t.get()->*c.set)(c.on);
    const std::vector<State> sent = takeCommands();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), c.command);
    EXPECT_EQ(sent[0].size(), 1);
    EXPECT_EQ(sent[0].read<uint8_t>(0), c.on ? 1 : 0);
    EXPECT_EQ(t->changeKind(), c.changeKind);
  }
  EXPECT_TRUE(t->flashing());
  EXPECT_FALSE(t->editable());
  // Offset 11 is the last header byte, which starts at 0 and is set here by setShowSoft.
  EXPECT_EQ(t->property()->state().read<uint8_t>(11), 1);
  t->releaseTakeover();
  EXPECT_TRUE(takeCommands().empty());
}

TEST_F(TwoState, ActionClassesDifferOnlyInKind) {
  const struct {
    State state;
    const char* kind;
    const char* className;
  } cases[] = {
      {TST::createInitialState(false, false, "A", "B"), "TwoStateValue", "TwoStateTranslator"},
      {ActionHoldTranslator::createInitialState(false, false, "A", "B"), "HoldAction", "ActionHoldTranslator"},
      {ActionTriggerTranslator::createInitialState(false, false, "A", "B"), "Action", "ActionTriggerTranslator"},
  };
  for (const auto& c : cases) {
    auto t = translatorOf<TST>(make("/Action", c.state));
    // The pointer is a TST, but metaObject() is virtual and names the class that was really
    // created for the state's type.
    EXPECT_STREQ(t->metaObject()->className(), c.className);
    EXPECT_STREQ(t->kindName(), c.kind);
    t->setValue(1, 3, 0);
    EXPECT_EQ(t->string(), QString("B"));
    EXPECT_EQ(t->property()->state().type(), c.state.type());
    EXPECT_TRUE(
        t->canMergeCommands(Payload().i32(0).u8(0).u8(1).command(1013), Payload().i32(0).u8(0).u8(0).command(1013)));
  }
}

TEST_F(TwoState, CommandsOnShortInput) {
  // The smallest payload for each command type, 1013 to 1017 in order. One byte less must leave
  // the state as it was.
  const int payload[] = {6, 1, 1, 1, 64};
  auto t = translatorOf<TST>(make("/Short", TST::createInitialState(false, false, "Off", "On")));
  const State good = TST::createInitialState(false, false, "Off", "On");
  for (int type = 1013; type <= 1017; ++type) {
    State shortCommand(type, payload[type - 1013] - 1);
    // Three of the commands need a single byte, so their short form is empty and has nothing to
    // fill.
    if (shortCommand.size() > 0)
      std::memset(shortCommand.data(), 1, static_cast<size_t>(shortCommand.size()));
    EXPECT_TRUE(t->translateState(good, shortCommand).sameContent(good)) << type;
    // 64 bytes satisfy the longest command, and the shorter ones must accept the surplus.
    State full(type, 64);
    std::memset(full.data(), 1, 64);
    // One byte short of a whole state: even a complete command must not change it.
    const State shortState(1, good.data(), 143);
    EXPECT_TRUE(t->translateState(shortState, full).sameContent(shortState)) << type;
    EXPECT_FALSE(t->translateState(good, full).sameContent(good)) << type;
  }
  EXPECT_TRUE(TST::isValidState(good));
  EXPECT_FALSE(TST::isValidState(State(1, 143)));
  EXPECT_FALSE(TST::isValidState(State(1, 145)));
  EXPECT_TRUE(TST::isValidState(State(3, 144)));
  EXPECT_FALSE(TST::isValidState(State(4, 144)));

  // Twenty bytes hold the header and the value bytes, but end inside the first text field, so
  // every text reads as empty. Storing and recalling must not enlarge the state either.
  auto shortOne = translatorOf<TST>(make("/ShortState", State(1, 20)));
  EXPECT_EQ(shortOne->string(), QString());
  EXPECT_EQ(shortOne->entries(), (QStringList{"", ""}));
  EXPECT_EQ(shortOne->learnedExpression(), QString());
  shortOne->storeValue();
  shortOne->recallValue();
  EXPECT_EQ(shortOne->property()->state().size(), 20);
}

TEST_F(TwoState, UnterminatedTextsStayInsideTheirFields) {
  State s = TST::createInitialState(true, false, "Off", "On");
  // The 129 bytes from offset 15 run exactly to the end of the state, so no later byte can stop a
  // reader that looks for a NUL.
  std::memset(s.data() + TST::OffTextOffset, 'a', 32 + 32 + 64 + 1);  // no NUL anywhere after 15
  auto t = translatorOf<TST>(make("/Unterminated", s));
  EXPECT_EQ(t->string(), QString(32, QChar('a')));
  EXPECT_EQ(t->entries(), (QStringList{QString(32, QChar('a')), QString(32, QChar('a'))}));
  EXPECT_EQ(t->learnedExpression(), QString(64, QChar('a')));
}

TEST_F(TwoState, LongTextsAreCutAtCreation) {
  WarningCapture warnings;
  const State s = TST::createInitialState(false, false, "0123456789012345678901234567890123", "On");
  // Counted before the second long text below is created while the capture is still in place.
  EXPECT_EQ(warnings.warnings().size(), 1);
  auto t = translatorOf<TST>(make("/LongText", s));
  // The 34 characters are cut to 31, which leaves the last byte of the 32-byte field for the
  // terminator.
  EXPECT_EQ(t->entries()[0], QString("0123456789012345678901234567890"));
  // A cut never leaves half a UTF-8 character behind.
  const QByteArray umlauts = QString(20, QChar(0xfc)).toUtf8();  // 40 bytes
  auto u = translatorOf<TST>(make("/Umlauts", TST::createInitialState(false, false, umlauts.constData(), "x")));
  // Each character takes two bytes. Thirty-one bytes would hold 15 of them and half of the next,
  // so the cut falls back to 30 bytes.
  EXPECT_EQ(u->entries()[0], QString(15, QChar(0xfc)));
}

}  // namespace
