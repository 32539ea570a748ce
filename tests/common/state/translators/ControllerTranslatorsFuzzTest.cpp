// A deterministic randomized test of the controller-facing translators' command paths: many
// thousand random states (valid, mutated, cut short, extended or pure noise) and random commands
// (any number, any size, hostile floats and integers) per class, through translateState directly,
// through the operations and readers of a property holding the random state, and through the
// receive side of a peer map. Nothing may crash, read outside a buffer (run it under the address
// sanitizer build too), write into the input state, or change a state's type or size; a command
// shorter than its payload, or of another class, must leave the state as it was.
//
// VELK_FUZZ_ITERATIONS sets the number of iterations per class (default 20000); VELK_FUZZ_SEED the
// seed (default 20240601). The time taken is printed.
#include <QtGlobal>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <random>

#include "ControllerTestSupport.h"
#include "common/state/translators/BiLinearTranslator.h"
#include "common/state/translators/DeltaActionTranslator.h"
#include "common/state/translators/MeterTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"

using namespace ControllerTest;

namespace {

// An unset or empty variable gives the fallback. Text that does not begin with a number gives 0,
// because atoi reports no error.
int envInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

// Warnings of refused states would flood the output; count them instead. Fatal messages still stop.
std::atomic<long> quietWarnings{0};
// Qt takes a plain function pointer here, so the count lives in a global, and it is atomic because
// messages may come from any thread.
void quietHandler(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtFatalMsg) {
    std::cerr << text.toStdString() << std::endl;
    std::abort();
  }
  ++quietWarnings;
}

// The payload sizes serve twice: randomCommand builds commands around them, and mustIgnore uses
// them as the least size at which a command may have an effect.
struct FuzzClass {
  const char* name;
  std::vector<State> seeds;     // valid states of the class's type
  std::map<int, int> payloads;  // command number -> payload size of the class's commands
};

// The name must equal the translator's meta-object class name, and the first seed is the state
// that creates the translator, so it has to select that class. Later seeds add variants, down to a
// string list without entries and one without bytes.
std::vector<FuzzClass> fuzzClasses() {
  using NFT = NormalizedFloatTranslator;
  // A size of 0 marks a command without payload, which can therefore never be too short.
  // BiLinearTranslator is tested against the same table.
  const std::map<int, int> normalized = {{1001, 12}, {1002, 4}, {1003, 4}, {1004, 0}, {1005, 1}, {1006, 1},
                                         {1007, 1},  {1008, 8}, {1009, 4}, {1010, 0}, {1011, 0}};
  const std::map<int, int> twoState = {{1013, 6}, {1014, 1}, {1015, 1}, {1016, 1}, {1017, 64}};
  return {
      {"NormalizedFloatTranslator",
       {NFT::createInitialState(0.5f, 0.5f, 0, 100, 0, "%.2f %%"),
        NFT::createInitialState(0.3f, 0.5f, -12, 12, 0.5f, "%.1f dB", NFT::Centred),
        NFT::createInitialState(0.8f, 1.0f, 0, 0, 0, "%.2f dB", NFT::Decibel, 8)},
       normalized},
      {"BiLinearTranslator",
       {BiLinearTranslator::createInitialState(0.5f, 0.5f, 0.5f, 1.0f, 2.0f, 0.01f, "%.2fx")},
       normalized},
      {"TwoStateTranslator", {TwoStateTranslator::createInitialState(false, true, "Off", "On")}, twoState},
      {"ActionHoldTranslator", {ActionHoldTranslator::createInitialState(false, false, "Up", "Down")}, twoState},
      {"ActionTriggerTranslator", {ActionTriggerTranslator::createInitialState(true, false, "", "Go")}, twoState},
      {"StringListTranslator",
       {StringListTranslator::createInitialState(1, 0, {"Low", "Mid", "High"}),
        StringListTranslator::createInitialState(0, 0, {"Only"}), StringListTranslator::createInitialState(0, 0, {}),
        State(StateType::StringList, 0)},
       {{1034, 12}, {1035, 4}}},
      {"DeltaActionTranslator",
       {DeltaActionTranslator::createInitialState()},
       {{1018, 12}, {1019, 8}, {1020, 8}, {1021, 1}, {1022, 1}, {1023, 1}, {1024, 0}, {1025, 0}, {1026, 0}}},
      {"MeterTranslator", {MeterTranslator::createInitialState()}, {{1027, 1}, {1028, 1}}},
  };
}

// All choices come from one generator, so a run repeats only while the draws keep their number and
// order. An extra draw anywhere changes every later state and command.
class Fuzzer {
public:
  Fuzzer(const FuzzClass& cls, unsigned seed) : _cls(cls), _rng(seed) {}

  // Half of the draws take a special value: signed zeros, a denormal, infinities, NaN, and numbers
  // just inside and outside the int32 range. The rest fall between -2 and 3, so values below,
  // within and above 0 to 1 all occur.
  float hostileFloat() {
    static const float values[] = {0.0f,
                                   -0.0f,
                                   1.0f,
                                   0.5f,
                                   -1.0f,
                                   1e-45f,
                                   1e38f,
                                   -1e38f,
                                   std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(),
                                   std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::max(),
                                   std::numeric_limits<float>::lowest(),
                                   2.1e9f,
                                   -2.2e9f};
    if (_rng() % 2)
      return values[_rng() % (sizeof values / sizeof values[0])];
    return std::uniform_real_distribution<float>(-2.0f, 3.0f)(_rng);
  }
  // Half of the draws come from the table, which reaches both ends of the int32 range; the others
  // are 32 random bits.
  int32_t hostileInt() {
    static const int32_t values[] = {0,
                                     1,
                                     -1,
                                     2,
                                     3,
                                     5,
                                     7,
                                     28,
                                     40,
                                     54,
                                     143,
                                     144,
                                     255,
                                     256,
                                     0x10000000,
                                     0x10000005,
                                     std::numeric_limits<int32_t>::max(),
                                     std::numeric_limits<int32_t>::min()};
    if (_rng() % 2)
      return values[_rng() % (sizeof values / sizeof values[0])];
    return static_cast<int32_t>(_rng());
  }

  // Random bytes, with hostile numbers at aligned places.
  void scramble(const State& s, int from, int count) {
    for (int k = 0; k < count; ++k) {
      // Leaves an empty state alone and also keeps the modulo below from dividing by zero.
      if (s.size() <= from)
        return;
      const int at = from + static_cast<int>(_rng() % static_cast<unsigned>(s.size() - from));
      switch (_rng() % 4) {
        case 0:
          s.write<float>(at & ~3, hostileFloat());
          break;
        case 1:
          s.write<int32_t>(at & ~3, hostileInt());
          break;
        case 2:
          s.data()[at] = static_cast<char>(_rng());
          break;
        default:
          s.data()[at] = 0;
          break;
      }
    }
  }

  // The type is always the seed's, and only size and bytes vary. Of ten draws, six give a seed
  // with changed bytes, two a seed of another length and two pure noise.
  State randomState() {
    const State& seed = _cls.seeds[_rng() % _cls.seeds.size()];
    const int type = seed.type();
    const unsigned pick = _rng() % 10;
    if (pick < 6) {
      // The seeds serve the whole run, so the changes go into a deep copy; writing to the seed
      // would spoil every later draw.
      State s = seed.deepCopy();
      // Makes 0 to 8 changes, so some states stay fully valid.
      scramble(s, 0, static_cast<int>(_rng() % 9));
      return s;
    }
    // Half of these keep 0 to all of the seed's bytes, the others grow by 1 to 16. A 40-byte seed
    // gives sizes from 0 to 40 or from 41 to 56.
    if (pick < 8) {
      // Cut short or extended.
      const int size = _rng() % 2 ? static_cast<int>(_rng() % static_cast<unsigned>(seed.size() + 1))
                                  : seed.size() + 1 + static_cast<int>(_rng() % 16);
      State s(type, size);
      // Copies only what both have: a shorter state ends in the middle of the layout, and a longer
      // one begins with the complete seed.
      std::memcpy(s.data(), seed.data(), static_cast<size_t>(std::min(size, seed.size())));
      scramble(s, 0, static_cast<int>(_rng() % 4));
      return s;
    }
    State s(type, static_cast<int>(_rng() % 200));
    for (int i = 0; i < s.size(); ++i)
      s.data()[i] = static_cast<char>(_rng());
    return s;
  }

  // Of ten draws, seven take one of the class's own commands, one a number from 1001 to 1099, one
  // a direct neighbour of the class's range and one any integer.
  State randomCommand() {
    int type;
    const unsigned pick = _rng() % 10;
    if (pick < 7) {
      auto it = _cls.payloads.begin();
      std::advance(it, _rng() % _cls.payloads.size());
      type = it->first;
    } else if (pick < 8) {
      type = 1001 + static_cast<int>(_rng() % 99);
    } else if (pick < 9) {
      // The map is sorted, so its ends are the lowest and highest command. For the two-state
      // classes this gives 1012 or 1018, which catches a range check that is off by one.
      type = _rng() % 2 ? _cls.payloads.begin()->first - 1 : _cls.payloads.rbegin()->first + 1;
    } else {
      type = hostileInt();
    }
    const auto known = _cls.payloads.find(type);
    // A number the class does not know gets a nominal 12 bytes, so that it is refused for its
    // number and not for being empty.
    const int payload = known == _cls.payloads.end() ? 12 : known->second;
    int size;
    const unsigned sizePick = _rng() % 4;
    // Half of the commands have the exact size, a quarter are strictly shorter, and a quarter have
    // 0 to 79 bytes. For a payload of 12 the short ones have 0 to 11 bytes.
    if (sizePick < 2)
      size = payload;
    else if (sizePick == 2)
      size = payload > 0 ? static_cast<int>(_rng() % static_cast<unsigned>(payload)) : 0;
    else
      size = static_cast<int>(_rng() % 80);
    State command(type, size);
    for (int i = 0; i < size; ++i)
      command.data()[i] = static_cast<char>(_rng());
    scramble(command, 0, static_cast<int>(_rng() % 4));
    return command;
  }

  // Whether the class must leave the state untouched for this command.
  bool mustIgnore(const State& command) const {
    // Extra bytes are no reason to ignore a command: 1013 needs 6 bytes, so 5 must change nothing
    // while 6 or 60 may. A false result promises no change; it only permits one.
    const auto known = _cls.payloads.find(command.type());
    return known == _cls.payloads.end() || command.size() < known->second;
  }

  // Every reader, then one random operation with random arguments.
  void exercise(Translator* translator) {
    // A failed ASSERT leaves only this method, so the caller has to look at HasFatalFailure
    // afterwards.
    auto* ect = dynamic_cast<ExternalControllerTranslator*>(translator);
    ASSERT_TRUE(ect);
    // The results are dropped on purpose. The readers only have to survive whatever bytes the
    // state holds.
    ect->value();
    ect->defaultValue();
    ect->string();
    ect->changeKind();
    ect->flashing();
    ect->editable();
    ect->unnormalizedValue();
    ect->learnedExpression();
    translator->toString();
    // Classes that are none of these three have just the general readers above to go through.
    if (auto* n = dynamic_cast<NormalizedFloatTranslator*>(translator)) {
      n->softValue();
      n->showSoft();
      n->minimum();
      n->maximum();
      n->zeroValue();
    } else if (auto* t = dynamic_cast<TwoStateTranslator*>(translator)) {
      t->state();
      t->entries();
      t->translatedString();
    } else if (auto* l = dynamic_cast<StringListTranslator*>(translator)) {
      l->index();
      l->numEntries();
      l->entries();
      l->entriesText();
      l->state();
      l->indexOf("Mid");
    }
    // Drawn before the switch and for every operation, needed or not.
    const float a = hostileFloat(), b = hostileFloat(), c = hostileFloat();
    switch (_rng() % 16) {
      case 0:
      case 1:
        ect->setValue(a, hostileInt(), hostileInt());
        break;
      case 2:
        ect->incValue(a, b, c, _rng() % 2 == 0);
        break;
      case 3:
        ect->decValue(a, b, c, _rng() % 2 == 0);
        break;
      case 4:
        ect->resetToDefault();
        break;
      case 5:
        ect->storeValue();
        break;
      case 6:
        ect->recallValue();
        break;
      case 7:
        ect->releaseTakeover();
        break;
      case 8:
        ect->setFlashing(_rng() % 2 == 0);
        break;
      case 9:
        ect->setEditable(_rng() % 2 == 0);
        break;
      case 10:
        ect->setShowSoft(_rng() % 2 == 0);
        break;
      case 11:
        // Up to 89 copies of one character between U+0020 and U+201F. In UTF-8 such a character
        // takes one to three bytes, so the byte length can far exceed the character count.
        ect->setLearnedExpression(
            QString(static_cast<int>(_rng() % 90), QChar(0x20 + static_cast<int>(_rng() % 0x2000))));
        break;
      case 12:
        translator->stateLoaded();
        break;
      // Three of the 16 values land here and run an operation the class has of its own.
      default:
        if (auto* n = dynamic_cast<NormalizedFloatTranslator*>(translator)) {
          switch (_rng() % 5) {
            case 0:
              n->setString(QString::number(static_cast<double>(a)));
              break;
            case 1:
              n->setUnnormalized(a);
              break;
            case 2:
              n->setRange(a, b);
              break;
            case 3:
              n->setDefaultValue(a);
              break;
            default:
              n->inc(a);
              break;
          }
        } else if (auto* t = dynamic_cast<TwoStateTranslator*>(translator)) {
          t->setState(_rng() % 2 == 0);
        } else if (auto* l = dynamic_cast<StringListTranslator*>(translator)) {
          l->setIndex(hostileInt());
        } else {
          // Classes without such an operation repeat the general setValue.
          ect->setValue(a, 0, 0);
        }
        break;
    }
  }

private:
  // Only a reference, so the class description must outlive the fuzzer. In the test the loop's
  // range keeps the vector alive.
  const FuzzClass& _cls;
  std::mt19937 _rng;
};

// Two maps joined by two pipes: what a writes waits in toB until pump hands it to b, and the other
// way round. The pipes come first because the maps hold their addresses.
struct Link {
  LoopbackPipe toB;
  LoopbackPipe toA;
  MapWithFactory a{&toB};
  MapWithFactory b{&toA};
  void pump() {
    // An answer may cause another answer, so the exchange runs until a round moves nothing, and
    // for at most four rounds, so that two maps which keep answering each other cannot hang the
    // test.
    for (int round = 0; round < 4; ++round)
      if (toB.pump(*b.map) + toA.pump(*a.map) == 0)
        break;
    // Frames left over or merely recorded are dropped, so that no iteration sees those of an
    // earlier one and the pipes do not grow over thousands of rounds.
    toA.frames.clear();
    toB.frames.clear();
  }
};

TEST(ControllerTranslatorsFuzz, RandomStatesAndCommands) {
  const int iterations = envInt("VELK_FUZZ_ITERATIONS", 20000);
  const unsigned seed = static_cast<unsigned>(envInt("VELK_FUZZ_SEED", 20240601));
  // Kept so that the handler can be put back once the loops are done.
  const QtMessageHandler previous = qInstallMessageHandler(&quietHandler);
  const auto start = std::chrono::steady_clock::now();
  long commands = 0;
  long changed = 0;  // direct translations that produced a different state
  for (const FuzzClass& cls : fuzzClasses()) {
    SCOPED_TRACE(cls.name);
    // Every class starts from the same seed with a fresh generator, so its sequence does not
    // depend on how many draws the classes before it made.
    Fuzzer fuzz(cls, seed);
    Link link;
    const char* path = "/Engine/Fuzz";
    Property* onA = link.a->getProperty(path);
    Property* onB = link.b->getProperty(path);
    link.pump();
    // The first seed gives the property its type and thereby its translator. The pump that follows
    // brings the peer up to date before random data arrives.
    link.a->setPropertyState(onA, cls.seeds[0]);
    link.pump();
    ilx::RefPtr<Translator> translator = onA->translator();
    ASSERT_TRUE(translator);
    // Makes sure that the class named in the table is the one being tested, since its payload
    // sizes would mean nothing for another.
    ASSERT_STREQ(translator->metaObject()->className(), cls.name);
    for (int i = 0; i < iterations; ++i) {
      const State state = fuzz.randomState();
      const State command = fuzz.randomCommand();
      // Copied as plain bytes because a const State can still be written through, as scramble
      // does. Comparing with a second State might miss a write to shared bytes.
      const QByteArray before(state.data(), state.size());

      // 1. translateState directly.
      const State result = translator->translateState(state, command);
      ++commands;
      ASSERT_EQ(result.type(), state.type()) << "iteration " << i;
      ASSERT_EQ(result.size(), state.size()) << "iteration " << i;
      ASSERT_EQ(QByteArray(state.data(), state.size()), before) << "input written, iteration " << i;
      // Counted for the summary: a number near zero would show that the random commands hardly
      // ever get past the checks.
      changed += result.sameContent(state) ? 0 : 1;
      if (fuzz.mustIgnore(command)) {
        ASSERT_TRUE(result.sameContent(state)) << "command " << command.type() << "/" << command.size();
      }

      // 2. Readers and operations on a property holding the random state; the commands they send
      // are applied here and by the peer.
      onA->setStateRaw(state);
      // The translator is fetched again after the random state has been set, instead of using the
      // one held from before the loop.
      fuzz.exercise(onA->translator().get());
      ++commands;
      // Here the peer may still have no state at all. If it has one, it must be readable, whatever
      // the operations above have sent.
      ASSERT_TRUE(TranslatorFactory::validateState(onB->state()) || onB->state().isNone());

      // 3. The peer's receive side: a foreign command on its own state, and a foreign state, which
      // it stores only when its layout holds.
      link.b->receiveSetViaTranslator(path, command);
      ++commands;
      // This is the unmodified random state, often malformed, given to the peer as if it had come
      // over the pipe.
      link.b->receiveState(path, state);
      // Stricter than the check above: no state is not accepted here. When the peer refuses the
      // received state, the one it keeps must itself be valid.
      ASSERT_TRUE(TranslatorFactory::validateState(onB->state())) << "the peer stored a state its class cannot read";
      if (ilx::RefPtr<Translator> peer = onB->translator())
        fuzz.exercise(peer.get());
      // Delivers what both sides sent during this iteration, so the peer's operations also reach
      // the first map.
      link.pump();
      // Catches the assertions that failed inside exercise, which would otherwise let the loop run
      // on.
      if (HasFatalFailure())
        return;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  qInstallMessageHandler(previous);
  // Each iteration counts three command paths, so 8 classes with 20000 iterations report 480000.
  std::cout << "[ fuzz     ] " << fuzzClasses().size() << " classes x " << iterations << " iterations, " << commands
            << " command paths (" << changed << " direct translations changed the state), " << quietWarnings.load()
            << " refusals logged, " << seconds << " s" << std::endl;
}

}  // namespace
