// Deterministic random walks over the command paths of each record kind: random commands (any
// number, any payload size, random bytes), records cut short or filled with garbage, random
// writes of the editor's properties and random menu positions, with every property read after
// each step. Nothing may crash or read past a record, and a record the factory accepts must stay
// acceptable and of its type whatever the commands say.

#include <gtest/gtest.h>

#include <QMetaProperty>
#include <chrono>
#include <iostream>
#include <random>

#include "AssignmentTestSupport.h"
#include "common/state/translators/AssignmentInfoTranslator.h"
#include "common/state/translators/AssignmentTranslator.h"
#include "common/state/translators/KeyInputAssignmentTranslator.h"
#include "common/state/translators/MIDIInputAssignmentTranslator.h"
#include "common/state/translators/MIDIOutputAssignmentTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/TimeTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"

namespace {

// The walks of all six kinds use this count, so one run of the test takes 120000 steps. By the
// odds in run(), about 11000 of each 20000 are commands.
constexpr int kStepsPerKind = 20000;

// Keeps the learn operation's debug lines out of a long walk's output while it lives.
class QuietDebug {
public:
  // qInstallMessageHandler returns the handler it replaces, and the destructor puts that one back,
  // so the silence ends with the object's scope, even on an early return.
  QuietDebug() : _previous(qInstallMessageHandler(&QuietDebug::_handler)) {}
  ~QuietDebug() { qInstallMessageHandler(_previous); }

private:
  static void _handler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Only debug lines are dropped. Warnings and worse go to Qt's default output, not to the
    // handler saved in _previous.
    if (type != QtDebugMsg)
      qt_message_output(type, context, text);
  }
  QtMessageHandler _previous;
};

// One record under test in a map of its own, with a set of controls and targets for it to refer
// to. The constructor builds them, run() changes the record step by step, and readEverything()
// checks that it can still be read.
class Walk {
public:
  Walk(uint32_t seed, const State& initial) : _random(seed), _initial(initial) {
    process.map->setNotifiesTranslators(true);  // the panel's signals run too
    process.createLearner();
    process.addControlState("Shift", {"Off", "On"});
    process.addControlState("QuickCueModeDeck1", {"Cue", "Loop", "Roll", "Jump"});
    // The edge cases are deliberate: a control with no states here, and further down a list with a
    // single entry. randomText() offers several of these names and paths, so random writes can hit
    // real targets as well as miss them.
    process.addControlState("Empty", {});
    process.make("/Engine/Deck1/Deck/Play", TwoStateTranslator::createInitialState(0, 1, "Off", "On"));
    process.make("/Engine/Deck1/Deck/Pitch",
                 NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, -8.0f, 8.0f, 0.01f, "%.2f"));
    process.make("/Engine/Deck1/Deck/Gain",
                 NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0, 0, 0, "%f", 2));
    process.make("/Engine/Deck1/Deck/Scale", StringListTranslator::createInitialState(1, 0, {"A", "B", "C"}));
    process.make("/Engine/Deck1/Deck/One", StringListTranslator::createInitialState(0, 0, {"Only"}));
    process.make("/Engine/Deck1/Time", TimeTranslator::createInitialState());
    process.make("/Engine/Deck1/Deck/TrackName", text("Song"));
    property = process.make("/Engine/Device1/Assignment1", initial);
  }

  // One draw from 0 to 99 picks the step: 55% commands, 10% garbage, 7% truncation, 3% reset, 17%
  // property writes and 8% menu calls. A draw of 68, for example, fails the first two tests and
  // cuts the record short. The resets bring back a valid record after garbage or a cut, so the
  // walk doesn't spend itself on broken ones.
  void run() {
    for (int step = 0; step < kStepsPerKind; ++step) {
      const int choice = pick(0, 99);
      if (choice < 55)
        randomCommand();
      else if (choice < 65)
        garbageRecord();
      else if (choice < 72)
        truncatedRecord();
      else if (choice < 75)
        property->setStateRaw(_initial);
      else if (choice < 92)
        randomPropertyWrite();
      else
        randomMenuCall();
      readEverything();
      // A failed ASSERT only leaves the helper it stands in, so the loop has to ask for the
      // failure itself before going on.
      if (HasFatalFailure())
        return;
    }
  }

  AssignmentMap process{false};
  Property* property = nullptr;

private:
  // Both ends are included. Every random choice draws from the one generator, so adding, removing
  // or reordering a call changes all later steps of the walk for the same seed.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(_random); }
  static bool HasFatalFailure() { return ::testing::Test::HasFatalFailure(); }

  QByteArray randomBytes(int size) {
    QByteArray bytes(size, '\0');
    // About a quarter of the bytes are forced to zero, far more than even noise would give. A size
    // of 0 skips the loop and returns an empty array.
    for (char& byte : bytes)
      byte = static_cast<char>(pick(0, 3) == 0 ? 0 : pick(0, 255));
    return bytes;
  }

  QString randomText() {
    static const char* const texts[] = {"",
                                        "0",
                                        "12",
                                        "127",
                                        "128",
                                        "-1",
                                        "200",
                                        "abc",
                                        "2",
                                        "No Fine Index",
                                        "No Feedback",
                                        "1e9",
                                        " 7 ",
                                        "/Engine/Deck1/Deck/Play",
                                        "/Engine/Deck1/DeckSwitch",
                                        "/Engine/Deck1/Time",
                                        "/Engine/Deck1/Deck/Scale",
                                        "/Engine/Deck1/Deck/Pitch",
                                        "/Engine/Deck1/Deck/TrackName",
                                        "Shift",
                                        "QuickCueModeDeck1",
                                        "Empty"};
    // One text in ten is decoded from raw bytes, where fromUtf8 turns malformed sequences into
    // replacement characters. The rest come from the table, whose upper bound follows its size, so
    // new entries are picked up without further change.
    if (pick(0, 9) == 0)
      return QString::fromUtf8(randomBytes(pick(0, 40)));
    return QString::fromUtf8(texts[pick(0, static_cast<int>(std::size(texts)) - 1)]);
  }

  // The record's validity is taken before the command, because the rule checked afterwards depends
  // on it: a valid record may change but must stay valid, while an invalid one must keep its
  // content. The type must hold in both cases.
  void randomCommand() {
    const State before = property->state();
    const bool wasValid = TranslatorFactory::validateState(before);
    // Three draws in four stay within 1029 to 1098. The wider range adds 1001 to 1028 and 1099,
    // which together come up in roughly 7% of commands.
    const int type = pick(0, 3) == 0 ? pick(1001, 1099) : pick(1029, 1098);
    const int size = pick(0, 9) == 0 ? pick(0, 300) : pick(0, 30);
    const QByteArray payload = randomBytes(size);
    // The size is passed along with the pointer, so zero bytes inside the payload don't end it.
    property->translator()->sendCommand(State(type, payload.constData(), size));
    const State after = property->state();
    ASSERT_EQ(after.type(), before.type()) << "command " << type;
    if (wasValid)
      ASSERT_TRUE(TranslatorFactory::validateState(after)) << "command " << type << " size " << size;
    else
      ASSERT_TRUE(after.sameContent(before)) << "a short record changed by " << type;
  }

  void garbageRecord() {
    const QByteArray bytes = randomBytes(pick(0, 400));
    // The type stays that of the initial record and only the content is noise, so the type check
    // in randomCommand() still means something afterwards.
    property->setStateRaw(State(_initial.type(), bytes.constData(), bytes.size()));
  }

  void truncatedRecord() {
    const State current = property->state();
    // The new length runs from 0 to the full size, so a cut can empty the record or leave it
    // whole. Cuts add up: a record of 100 bytes cut to 60 can't grow again by this step.
    property->setStateRaw(State(current.type(), current.data(), pick(0, current.size())));
  }

  void randomPropertyWrite() {
    QObject* object = property->translator().get();
    const QMetaObject* meta = object->metaObject();
    // The count includes inherited properties. QObject's own objectName is among them, so the
    // upper bound can't fall below 0.
    const QMetaProperty target = meta->property(pick(0, meta->propertyCount() - 1));
    if (!target.isWritable())
      return;
    QVariant value;
    switch (target.userType()) {
      case QMetaType::Int:
        // Two integers in three fall between -3 and 140, close to where small indexes and 7-bit
        // values end; the others reach a million either way.
        value = pick(0, 2) == 0 ? pick(-1000000, 1000000) : pick(-3, 140);
        break;
      case QMetaType::Float:
        // One float in ten is NaN, which fails every ordered comparison. The others lie between
        // -3.125 and 3.125 in steps of 1/64.
        value = pick(0, 9) == 0 ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(pick(-200, 200)) / 64.0f;
        break;
      case QMetaType::Bool:
        value = pick(0, 1) == 1;
        break;
      default:
        value = randomText();
        break;
    }
    target.write(object, value);
  }

  void randomMenuCall() {
    ilx::RefPtr<Translator> translator = property->translator();
    if (auto* assignment = dynamic_cast<AssignmentTranslator*>(translator.get())) {
      // Both indexes start below zero on purpose, as the setters have to cope with positions that
      // no menu offers.
      const int k = pick(-2, 5);
      const int i = pick(-2, 6);
      switch (pick(0, 5)) {
        case 0:
          assignment->setConditionIndex(k, i);
          break;
        case 1:
          assignment->setConditionStateIndex(k, i);
          break;
        case 2:
          assignment->setCondName(k, randomText());
          break;
        case 3:
          assignment->setCondState(k, randomText());
          break;
        case 4:
          assignment->setConditionOption(static_cast<uint8_t>(pick(0, 255)));
          break;
        default:
          assignment->targetControllerTranslator();
          break;
      }
      // These calls follow the switch, so a MIDI output or key record gets its own setter in
      // addition to the condition call.
      if (auto* output = dynamic_cast<MIDIOutputAssignmentTranslator*>(assignment))
        output->setOutMsgType(pick(-2, 9));
      if (auto* keys = dynamic_cast<KeyInputAssignmentTranslator*>(assignment))
        (pick(0, 1) ? keys->setLearnKey(pick(0, 1)) : keys->setLearnCode(pick(0, 1)));
    } else if (auto* time = dynamic_cast<TimeTranslator*>(translator.get())) {
      time->setTime(pick(0, 255), pick(0, 255), pick(0, 255), pick(0, 255));
      time->setValid(pick(0, 1));
    }
  }

  // The values read are thrown away; what counts is that each getter runs on whatever the last
  // step left behind. Only a missing translator is asserted here, before it is dereferenced.
  void readEverything() {
    ilx::RefPtr<Translator> translator = property->translator();
    ASSERT_TRUE(translator);
    const QMetaObject* meta = translator->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i)
      meta->property(i).read(translator.get());
    translator->toString();
    if (auto* assignment = dynamic_cast<AssignmentTranslator*>(translator.get())) {
      for (int k = -1; k <= 4; ++k) {
        assignment->condName(k);
        assignment->condState(k);
        assignment->conditionIndex(k);
        assignment->entriesCondState(k);
      }
      assignment->conditionsHash();
      assignment->conditionOption();
    }
    if (auto* time = dynamic_cast<TimeTranslator*>(translator.get())) {
      uint8_t a, b, c, d;
      time->time(a, b, c, d);
      time->valid();
    }
  }

  std::mt19937 _random;
  State _initial;
};

TEST(CommandFuzz, NoRecordKindCrashesOrLeavesItsLayout) {
  const struct {
    const char* kind;
    State initial;
  } cases[] = {
      {"assignment", AssignmentTranslator::createInitialState()},
      {"MIDI input", MIDIInputAssignmentTranslator::createInitialState()},
      {"MIDI output", MIDIOutputAssignmentTranslator::createInitialState()},
      {"key input", KeyInputAssignmentTranslator::makeDefaultKeyInputAssignmentState()},
      {"time", TimeTranslator::createInitialState()},
      {"info", AssignmentInfoTranslator::makeAssignmentInfoState("/Engine/Deck1/Deck/Play", 1, 1, 0, 0)},
  };
  const QuietDebug quiet;
  // Each kind takes the next seed, so a kind inserted in the middle of the table gives those after
  // it different walks.
  uint32_t seed = 20240611;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto start = std::chrono::steady_clock::now();
    // A new Walk for each kind means no map, control or record carries over from the one before.
    Walk walk(seed++, c.initial);
    walk.run();
    if (HasFatalFailure())
      return;
    // The time covers building the map as well as the steps. It is printed for information, and no
    // limit is checked.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::cout << "[ fuzz     ] " << c.kind << ": " << kStepsPerKind << " steps in " << elapsed.count() << " ms\n";
  }
}

}  // namespace
