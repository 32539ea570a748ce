// NormalizedFloatTranslator and BiLinearTranslator: layout, display, conversions,
// soft takeover, steps, commands and the display-format guard.
#include <cmath>
#include <limits>

#include "ControllerTestSupport.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/translators/BiLinearTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "fakes/WarningCapture.h"

using namespace ControllerTest;

namespace {

using NFT = NormalizedFloatTranslator;

// Builds a Linear state whose default equals its value, so resetting such a node returns it to the
// value it was created with. A step of 0 means that no step rounding takes place.
State linear(float value, float min, float max, float step = 0.0f, const char* format = "%g") {
  return NFT::createInitialState(value, value, min, max, step, format, NFT::Linear, 0);
}

// The first 12 bytes of a state, unpacked for comparison. The four flags are single bytes in the
// state and are widened to int here, so a failed expectation prints them as numbers, not as
// characters.
struct Header {
  int32_t changeKind, lastSource;
  int flashing, editable, pickedUp, showSoft;
};
// The braces fill Header in declaration order, so the byte offsets here and the field order above
// must change together.
Header headerOf(const State& s) {
  return {s.read<int32_t>(0), s.read<int32_t>(4),  s.read<uint8_t>(8),
          s.read<uint8_t>(9), s.read<uint8_t>(10), s.read<uint8_t>(11)};
}

// GoogleTest builds a fresh fixture for each test, while the table cases inside one test share it.
// Commands queued by an earlier step therefore stay queued until takeCommands() is called.
class NormalizedFloat : public ControllerFixture {};

// Pins the binary layout, on which the raw offsets used in the other tests rely: 12 header bytes,
// seven floats (28), the type as a 32-bit integer (4) and the format field (32) make 76.
TEST_F(NormalizedFloat, InitialStateIsByteExact) {
  // Value, default, range ends and step are chosen to differ where possible, so swapped fields
  // show up. The last argument is the number of extra bytes appended after the 76.
  const State s = NFT::createInitialState(0.25f, 0.5f, -10.0f, 20.0f, 0.5f, "%.2f dB", NFT::Centred, 0);
  ASSERT_EQ(s.type(), 0);
  ASSERT_EQ(s.size(), 76);
  QByteArray expected;
  Payload p;
  // A new state starts editable and picked up, with flashing and the soft display off, and with
  // change kind and last source 0.
  p.i32(0).i32(0).u8(0).u8(1).u8(1).u8(0);
  // The third float repeats the value and the fourth repeats the default, so neither is left at
  // zero in a new state. The closing integer 1 is NFT::Centred.
  p.f32(0.25f).f32(0.5f).f32(0.25f).f32(0.5f).f32(-10.0f).f32(20.0f).f32(0.5f).i32(1);
  QByteArray format("%.2f dB");
  // The format field always takes 32 bytes: the 7 characters here are followed by 25 zero bytes,
  // and the comparison below covers that padding too.
  format.append(QByteArray(32 - format.size(), '\0'));
  p.bytes(format);
  EXPECT_EQ(QByteArray(s.data(), s.size()), p.data);

  const State extra = NFT::createInitialState(0.1f, 0.2f, 0, 1, 0, "%g", 0, 6);
  EXPECT_EQ(extra.size(), 82);
  EXPECT_EQ(QByteArray(extra.data() + 76, 6), QByteArray(6, '\0'));  // the extra bytes are zero
}

// A BiLinear state is a Linear state with the middle value appended as a float at byte 76. Because
// the first 76 bytes agree, the offsets of NormalizedFloatTranslator can also be used to read and
// write it.
TEST_F(NormalizedFloat, BiLinearInitialStateIsByteExact) {
  const State s = BiLinearTranslator::createInitialState(0.5f, 0.25f, 0.0f, 1.0f, 4.0f, 0.0f, "%.1f");
  ASSERT_EQ(s.type(), 10);
  ASSERT_EQ(s.size(), 80);
  // The BiLinear arguments run minimum, middle, maximum, so the matching plain state has the range
  // 0 to 4 and leaves out the 1.
  const State base = NFT::createInitialState(0.5f, 0.25f, 0.0f, 4.0f, 0.0f, "%.1f", NFT::Linear, 0);
  EXPECT_EQ(QByteArray(s.data(), 76), QByteArray(base.data(), 76));
  EXPECT_EQ(s.read<float>(76), 1.0f);
  EXPECT_TRUE(BiLinearTranslator::isValidState(s));
  EXPECT_FALSE(NFT::isValidState(s));  // type 10 is BiLinear's
}

// The 32-byte format field must keep room for a terminating NUL, which limits a format to 31
// characters.
TEST_F(NormalizedFloat, TooLongFormatIsRefusedWithAWarning) {
  WarningCapture warnings;
  const char* format = "%.2f and far too much text after it";  // 36 characters
  const State s = NFT::createInitialState(0.5f, 0.5f, 0, 1, 0, format, 0, 0);
  ASSERT_EQ(warnings.warnings().size(), 1);
  EXPECT_EQ(warnings.warnings()[0], QString("Error: Format string to long ( %1 )").arg(format));
  // A format that is too long is dropped whole, not cut off: cutting could split a conversion in
  // the middle. The state itself is still created and usable.
  EXPECT_EQ(NFT::formatOf(s), QByteArray());
  auto t = translatorOf<NFT>(make("/Long", s));
  EXPECT_EQ(t->string(), QString());  // an empty format displays nothing

  warnings.clear();
  // The two sides of the limit: 31 characters plus the NUL fill the field exactly, while 32 leave
  // no room for the NUL and cause the warning.
  const QByteArray exactly31(31, 'x');
  NFT::createInitialState(0.5f, 0.5f, 0, 1, 0, exactly31.constData(), 0, 0);
  EXPECT_TRUE(warnings.warnings().isEmpty());
  NFT::createInitialState(0.5f, 0.5f, 0, 1, 0, QByteArray(32, 'x').constData(), 0, 0);
  EXPECT_EQ(warnings.warnings().size(), 1);
}

// Display values through string(), unnormalizedValue() and the conversions of both classes.
TEST_F(NormalizedFloat, DisplayValues) {
  const float centredSnap = 0.5f + 0.009f / 24.0f;  // unnormalizes to 0.009
  // Unnormalizes to 0.01, which is displayed as it is, while 0.009 in the same range is displayed
  // as 0. The pair brackets the point where values near zero snap to it.
  const float centredNoSnap = 0.5f + 0.01f / 24.0f;
  // Each row gives a normalized value and the expected display value. For the bilinear 0, 1, 4 the
  // upper half spans 1 to 4, so 0.75 lies halfway and gives 2.5. With step 0.5, 3.3 is 6.6 steps
  // and rounds to 7 steps, 3.5. A display value of 0.4 is less than one step and gives 0, although
  // plain rounding would make it 0.5.
  const struct {
    const char* label;
    State state;
    float value;
    float display;
    const char* text;
  } cases[] = {
      {"linear 0..100", linear(0, 0, 100), 0.25f, 25.0f, "25"},
      {"centred middle", NFT::createInitialState(0, 0, -12, 12, 0, "%g", NFT::Centred), 0.5f, 0.0f, "0"},
      {"centred quarter", NFT::createInitialState(0, 0, -12, 12, 0, "%g", NFT::Centred), 0.25f, -6.0f, "-6"},
      {"centred snap", NFT::createInitialState(0, 0, -12, 12, 0, "%g", NFT::Centred), centredSnap, 0.0f, "0"},
      {"centred no snap", NFT::createInitialState(0, 0, -12, 12, 0, "%.2f", NFT::Centred), centredNoSnap, 0.01f,
       "0.01"},
      {"small range snap", NFT::createInitialState(0, 0, -1, 1, 0, "%g", NFT::Linear), 0.5004f, 0.0f, "0"},
      {"decibel full", NFT::createInitialState(0, 0, 0, 0, 0, "%.2f dB", NFT::Decibel), 1.0f, 0.0f, "0.00 dB"},
      {"step rounds 3.3", linear(0, 0, 10, 0.5f), 0.33f, 3.5f, "3.5"},
      {"step below one step", linear(0, 0, 10, 0.5f), 0.04f, 0.0f, "0"},
      {"bilinear upper", BiLinearTranslator::createInitialState(0, 0, 0, 1, 4, 0, "%g"), 0.75f, 2.5f, "2.5"},
      {"bilinear middle", BiLinearTranslator::createInitialState(0, 0, 0, 1, 4, 0, "%g"), 0.5f, 1.0f, "1"},
      {"bilinear lower", BiLinearTranslator::createInitialState(0, 0, 0, 1, 4, 0, "%g"), 0.25f, 0.5f, "0.5"},
      {"percent", linear(0, 0, 100, 0, "%.0f %%"), 0.5f, 50.0f, "50 %"},
      {"Velk's lone percent", linear(0, 0, 100, 0, "%.0f %"), 0.5f, 50.0f, "50 %"},
  };
  for (const auto& c : cases) {
    // The row is const and its state is about to be written, so the write goes to a separate copy.
    State s = c.state.deepCopy();
    // Writing the field directly bypasses setValue(), which would clamp and round to the step
    // first. The stored 0.33 thus stays 0.33, and the stepped rows prove that rounding also
    // happens on reading.
    s.write<float>(NFT::ValueOffset, c.value);
    auto t = translatorOf<NFT>(make("/Display", s));
    EXPECT_NEAR(t->unnormalizedValue(), c.display, 1e-5f) << c.label;
    EXPECT_EQ(t->string(), QString(c.text)) << c.label;
  }
  // Decibel display is 20 times the base-10 logarithm of the value and ignores the range, so 1
  // gives 0 dB and 0 has no finite result.
  State silent = NFT::createInitialState(0, 0, 0, 0, 0, "%g", NFT::Decibel);
  auto t = translatorOf<NFT>(make("/Decibel", silent));
  EXPECT_TRUE(std::isinf(t->unnormalizedValue()) && t->unnormalizedValue() < 0);  // value 0: minus infinity
}

// The way back from display units to 0..1. Centred 6 in -12..12 is 18 / 24 = 0.75, -20 dB is 10 to
// the power of -1 = 0.1, and bilinear 2.5 is 0.5 + 0.5 * 1.5 / 3 = 0.75. Results outside 0..1 are
// clamped, and a range of zero width gives 0 where a plain division would have a zero divisor.
TEST_F(NormalizedFloat, NormalizeTable) {
  const struct {
    const char* label;
    State state;
    float display;
    float normalized;
  } cases[] = {
      {"centred 6", NFT::createInitialState(0, 0, -12, 12, 0, "%g", NFT::Centred), 6.0f, 0.75f},
      {"centred -12", NFT::createInitialState(0, 0, -12, 12, 0, "%g", NFT::Centred), -12.0f, 0.0f},
      {"centred beyond", NFT::createInitialState(0, 0, -12, 12, 0, "%g", NFT::Centred), 30.0f, 1.0f},
      {"decibel -20", NFT::createInitialState(0, 0, 0, 0, 0, "%g", NFT::Decibel), -20.0f, 0.1f},
      {"decibel +6 clamps", NFT::createInitialState(0, 0, 0, 0, 0, "%g", NFT::Decibel), 6.0f, 1.0f},
      {"linear 30", linear(0, 0, 100), 30.0f, 0.3f},
      {"linear below", linear(0, 0, 100), -5.0f, 0.0f},
      {"linear empty range", linear(0, 5, 5), 5.0f, 0.0f},
      {"bilinear 0.5", BiLinearTranslator::createInitialState(0, 0, 0, 1, 4, 0, "%g"), 0.5f, 0.25f},
      {"bilinear middle", BiLinearTranslator::createInitialState(0, 0, 0, 1, 4, 0, "%g"), 1.0f, 0.5f},
      {"bilinear 2.5", BiLinearTranslator::createInitialState(0, 0, 0, 1, 4, 0, "%g"), 2.5f, 0.75f},
  };
  for (const auto& c : cases) {
    auto t = translatorOf<NFT>(make("/Normalize", c.state));
    // The range, type and middle value come from the state passed in, so normalize() can be
    // applied to a state other than the one the node holds.
    EXPECT_NEAR(t->normalize(c.state, c.display), c.normalized, 1e-6f) << c.label;
  }
  auto centred = translatorOf<NFT>(make("/Zero", NFT::createInitialState(0, 0, -12, 12, 0, "%g", NFT::Centred)));
  // zeroValue() is the normalized position of display value 0: the centre for -12..12. In the
  // range 10..20 below, 0 lies under the minimum and is clamped to 0.
  EXPECT_FLOAT_EQ(centred->zeroValue(), 0.5f);
  auto plain = translatorOf<NFT>(make("/Zero2", linear(0, 10, 20)));
  EXPECT_FLOAT_EQ(plain->zeroValue(), 0.0f);
}

// Each setter is checked twice over: by its effect on the local node, which is visible at once,
// and by the command it queues. takeCommands() empties the queue, so each block sees just the
// commands sent since the previous call.
TEST_F(NormalizedFloat, SettersSendTheirCommands) {
  auto t = translatorOf<NFT>(make("/Gain", linear(0.5f, 0, 100)));
  t->setUnnormalized(30.0f);
  EXPECT_NEAR(t->value(), 0.3f, 1e-6f);
  std::vector<State> sent = takeCommands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type(), 1001);
  // Payload of the absolute set: change kind at 0, source at 4, value at 8.
  EXPECT_EQ(sent[0].size(), 12);
  EXPECT_EQ(sent[0].read<int32_t>(0), 0);
  EXPECT_EQ(sent[0].read<int32_t>(4), 0);

  auto stepped = translatorOf<NFT>(make("/Stepped", linear(0, 0, 10, 0.5f)));
  stepped->setValue(0.33f, 0, 0);
  sent = takeCommands();
  ASSERT_EQ(sent.size(), 1u);
  // The sender rounds before it sends, so the command carries the stepped value: 0.33 is 3.3 in
  // display units, the nearest step is 3.5, and 3.5 / 10 = 0.35.
  EXPECT_NEAR(sent[0].read<float>(8), 0.35f, 1e-6f);  // 3.3 rounds to 3.5
  stepped->setValue(1.7f, 0, 0);
  EXPECT_FLOAT_EQ(takeCommands()[0].read<float>(8), 1.0f);  // clamped first
  stepped->setUnnormalized(3.3f);
  EXPECT_NEAR(takeCommands()[0].read<float>(8), 0.35f, 1e-6f);

  t->setDefaultValue(1.5f);
  sent = takeCommands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type(), 1002);
  // The default is clamped before sending as well, so 1.5 goes out as 1.
  EXPECT_EQ(sent[0].read<float>(0), 1.0f);
  EXPECT_EQ(t->defaultValue(), 1.0f);
  EXPECT_EQ(t->changeKind(), 3);

  t->setMinimum(-5.0f);
  t->setMaximum(50.0f);
  EXPECT_EQ(t->minimum(), -5.0f);
  EXPECT_EQ(t->maximum(), 50.0f);
  t->setRange(1.0f, 2.0f);
  sent = takeCommands();
  ASSERT_EQ(sent.size(), 3u);
  for (const State& c : sent)
    EXPECT_EQ(c.type(), 1008);
  // One command carries both ends of the range, so setMinimum() sends the current maximum 100
  // along. The second command already holds -5 as its minimum, which shows that the first one took
  // effect locally before setMaximum() read the range.
  EXPECT_EQ(sent[0].read<float>(0), -5.0f);
  EXPECT_EQ(sent[0].read<float>(4), 100.0f);
  EXPECT_EQ(sent[1].read<float>(0), -5.0f);
  EXPECT_EQ(sent[1].read<float>(4), 50.0f);

  t->inc(0.25f);
  t->dec(0.5f);
  sent = takeCommands();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].type(), 1009);
  EXPECT_EQ(sent[0].read<float>(0), 0.25f);
  // inc() and dec() share one relative command, and the sign of its float gives the direction.
  EXPECT_EQ(sent[1].read<float>(0), -0.5f);
}

// The soft takeover walk: controller beyond, then crossing, then following the value.
TEST_F(NormalizedFloat, SoftTakeover) {
  // One write and the state expected after it. The steps of a case run on the same node, so each
  // depends on the soft value, pick-up flag and last source left by the one before.
  struct Step {
    int source;
    float v;
    float value, soft;
    int pickedUp, showSoft, lastSource;
  };
  // This bit is added to the source number to skip the pick-up. It is not stored: 5 + force leaves
  // 5 as the last source.
  const int force = ControllerState::ForceSourceBit;
  // Source 0 is a plain write and 1 a controller that sets the value directly; the others must
  // first pick the value up. From 0.5, a controller at 0.9 moves just the soft value; when it then
  // goes to 0.4 it has passed 0.5, so the value follows from there on. A first move to 0.53 is
  // within 0.05 and takes over immediately, without switching the soft display on.
  const struct {
    const char* label;
    float start;
    std::vector<Step> steps;
  } cases[] = {
      {"far, then crossing, then following",
       0.5f,
       {{5, 0.9f, 0.5f, 0.9f, 0, 1, 5}, {5, 0.4f, 0.4f, 0.4f, 1, 1, 5}, {5, 0.6f, 0.6f, 0.6f, 1, 1, 5}}},
      {"moving towards without reaching", 0.5f, {{5, 0.9f, 0.5f, 0.9f, 0, 1, 5}, {5, 0.7f, 0.5f, 0.7f, 0, 1, 5}}},
      {"crossing upwards", 0.5f, {{5, 0.1f, 0.5f, 0.1f, 0, 1, 5}, {5, 0.6f, 0.6f, 0.6f, 1, 1, 5}}},
      {"first move within 0.05", 0.5f, {{5, 0.53f, 0.53f, 0.53f, 1, 0, 5}}},
      {"forced", 0.5f, {{5 + force, 0.2f, 0.2f, 0.2f, 1, 1, 5}}},
      {"direct controller", 0.5f, {{1, 0.9f, 0.9f, 0.9f, 1, 1, 1}}},
      {"plain write after a soft controller drops the pick-up",
       0.5f,
       {{5, 0.52f, 0.52f, 0.52f, 1, 0, 5}, {0, 0.8f, 0.8f, 0.52f, 0, 0, 0}}},
      {"plain write after a plain write keeps it", 0.5f, {{0, 0.8f, 0.8f, 0.8f, 1, 0, 0}}},
      {"another controller must pick up again",
       0.5f,
       {{5, 0.52f, 0.52f, 0.52f, 1, 0, 5}, {6, 0.9f, 0.52f, 0.9f, 0, 1, 6}}},
      {"controller after a direct one", 0.5f, {{1, 0.5f, 0.5f, 0.5f, 1, 1, 1}, {2, 0.9f, 0.5f, 0.9f, 0, 1, 2}}},
  };
  for (const auto& c : cases) {
    // The new node is marked as picked up with last source 0, yet a controller still has to reach
    // the value, because its source differs from the last one.
    auto t = translatorOf<NFT>(make("/Fader", linear(c.start, 0, 1)));
    int n = 0;
    for (const Step& step : c.steps) {
      t->setValue(step.v, step.source, 0);
      // The state is fetched again after each write, because a copy taken earlier keeps its old
      // contents.
      const State s = t->property()->state();
      const std::string label = std::string(c.label) + " step " + std::to_string(++n);
      EXPECT_NEAR(t->value(), step.value, 1e-6f) << label;
      EXPECT_NEAR(t->softValue(), step.soft, 1e-6f) << label;
      EXPECT_EQ(headerOf(s).pickedUp, step.pickedUp) << label;
      EXPECT_EQ(headerOf(s).showSoft, step.showSoft) << label;
      EXPECT_EQ(t->showSoft(), step.showSoft != 0) << label;
      EXPECT_EQ(headerOf(s).lastSource, step.lastSource) << label;
    }
  }
}

// The third argument of setValue() becomes the change kind, except that -1 leaves the stored one
// as it is while the value still changes.
TEST_F(NormalizedFloat, ChangeKindOfASetCommand) {
  auto t = translatorOf<NFT>(make("/Kind", linear(0.5f, 0, 1)));
  t->setValue(0.6f, 0, 2);
  EXPECT_EQ(t->changeKind(), 2);
  t->setValue(0.7f, 0, -1);  // -1 keeps the change kind
  EXPECT_EQ(t->changeKind(), 2);
  EXPECT_NEAR(t->value(), 0.7f, 1e-6f);
  t->resetToDefault();
  EXPECT_EQ(t->changeKind(), 3);
  EXPECT_EQ(t->value(), 0.5f);
}

// For linear states the difference is in display units but the limit is normalized. From 0.75 in
// 0..10, 7.5 + 1 = 8.5 rounds to 9 and sends 0.9, while a limit of 0.8 holds it at 0.8. Downwards,
// 7.5 - 2 = 5.5 rounds to 6 and sends 0.6. For decibel states the difference is normalized too:
// 0.5 + 0.25 = 0.75.
TEST_F(NormalizedFloat, StepsThroughIncAndDecValue) {
  const struct {
    const char* label;
    State state;
    bool increase;
    float diff, limit;
    float sent;
    int changeKind;
  } cases[] = {
      {"capped at the limit", linear(0.75f, 0, 10, 1), true, 1, 0.8f, 0.8f, 1},
      {"below the limit", linear(0.75f, 0, 10, 1), true, 1, 1.0f, 0.9f, 1},
      {"down", linear(0.75f, 0, 10, 1), false, 2, 0.0f, 0.6f, 2},
      {"down to the limit", linear(0.75f, 0, 10, 1), false, 2, 0.7f, 0.7f, 2},
      {"decibel normalized units", NFT::createInitialState(0.5f, 0, 0, 0, 0, "%g", NFT::Decibel), true, 0.25f, 1.0f,
       0.75f, 1},
      {"decibel clamped", NFT::createInitialState(0.9f, 0, 0, 0, 0, "%g", NFT::Decibel), true, 0.25f, 2.0f, 1.0f, 1},
      {"decibel down", NFT::createInitialState(0.1f, 0, 0, 0, 0, "%g", NFT::Decibel), false, 0.25f, -1.0f, 0.0f, 2},
  };
  for (const auto& c : cases) {
    auto t = translatorOf<NFT>(make("/Step", c.state));
    if (c.increase)
      t->incValue(c.diff, c.limit, 0, false);
    else
      t->decValue(c.diff, c.limit, 1, false);
    // The step is resolved by the caller and sent as an absolute set, not as the relative command.
    // Its change kind still tells the direction: 1 for up, 2 for down.
    const std::vector<State> sent = takeCommands();
    ASSERT_EQ(sent.size(), 1u) << c.label;
    EXPECT_EQ(sent[0].type(), 1001) << c.label;
    EXPECT_EQ(sent[0].read<int32_t>(0), c.changeKind) << c.label;
    EXPECT_EQ(sent[0].read<int32_t>(4), 0) << c.label;
    EXPECT_NEAR(sent[0].read<float>(8), c.sent, 1e-6f) << c.label;
    EXPECT_EQ(t->changeKind(), c.changeKind) << c.label;
  }
}

// Effects of the commands other than the absolute set.
TEST_F(NormalizedFloat, CommandEffects) {
  // Gives the fields values that a command would not set by chance: change kind 9, last source 7,
  // a stored value unlike the current one, not picked up and soft display on. A field still
  // holding its marker afterwards was left alone by the command.
  auto base = []() {
    State s = linear(0.5f, 0, 10);
    s.write<float>(NFT::StoredValueOffset, 0.25f);
    s.write<int32_t>(0, 9);
    s.write<int32_t>(4, 7);
    s.write<uint8_t>(10, 0);
    s.write<uint8_t>(11, 1);
    return s;
  };
  // Storing a value leaves the whole header alone, and the three flag commands keep the last
  // source 7, while the other commands handled here reset it to 0. A range command keeps the
  // normalized value, so 0.5 displays as 5 in 0..10 and as 0 in -1..1. The relative command adds a
  // normalized amount: 0.5 + 0.25 = 0.75.
  const struct {
    const char* label;
    State command;
    float value;
    int changeKind, lastSource, flashing, editable, pickedUp, showSoft;
  } cases[] = {
      {"1002 default", Payload().f32(0.75f).command(1002), 0.5f, 3, 0, 0, 1, 0, 1},
      {"1003 store", Payload().f32(0.1f).command(1003), 0.5f, 9, 7, 0, 1, 0, 1},
      {"1004 recall", Payload().command(1004), 0.25f, 0, 0, 0, 1, 0, 1},
      {"1005 flashing", Payload().u8(1).command(1005), 0.5f, 8, 7, 1, 1, 0, 1},
      {"1006 editable", Payload().u8(0).command(1006), 0.5f, 5, 7, 0, 0, 0, 1},
      {"1007 show soft", Payload().u8(0).command(1007), 0.5f, 6, 7, 0, 1, 0, 0},
      {"1008 range", Payload().f32(-1).f32(1).command(1008), 0.5f, 0, 0, 0, 1, 0, 1},
      {"1009 up", Payload().f32(0.25f).command(1009), 0.75f, 1, 0, 0, 1, 0, 1},
      {"1009 clamped", Payload().f32(2.0f).command(1009), 1.0f, 1, 0, 0, 1, 0, 1},
      {"1009 down", Payload().f32(-0.75f).command(1009), 0.0f, 2, 0, 0, 1, 0, 1},
      {"1009 zero counts as down", Payload().f32(0.0f).command(1009), 0.5f, 2, 0, 0, 1, 0, 1},
      {"1010 release", Payload().command(1010), 0.5f, 6, 0, 0, 1, 1, 0},
      {"1011 reloaded", Payload().command(1011), 0.5f, 0, 0, 0, 1, 1, 0},
      {"1012 is not ours", Payload().i32(1).command(1012), 0.5f, 9, 7, 0, 1, 0, 1},
      {"1013 is not ours", Payload().i32(1).u8(1).u8(1).command(1013), 0.5f, 9, 7, 0, 1, 0, 1},
  };
  auto t = translatorOf<NFT>(make("/Effects", base()));
  for (const auto& c : cases) {
    const State before = base();
    const QByteArray bytesBefore(before.data(), before.size());
    // translateState() gets both state and command as arguments and returns the result, so one
    // translator serves all rows.
    const State after = t->translateState(before, c.command);
    EXPECT_EQ(QByteArray(before.data(), before.size()), bytesBefore) << c.label;  // never written in place
    EXPECT_EQ(after.size(), 76) << c.label;
    EXPECT_NEAR(after.read<float>(NFT::ValueOffset), c.value, 1e-6f) << c.label;
    const Header h = headerOf(after);
    EXPECT_EQ(h.changeKind, c.changeKind) << c.label;
    EXPECT_EQ(h.lastSource, c.lastSource) << c.label;
    EXPECT_EQ(h.flashing, c.flashing) << c.label;
    EXPECT_EQ(h.editable, c.editable) << c.label;
    EXPECT_EQ(h.pickedUp, c.pickedUp) << c.label;
    EXPECT_EQ(h.showSoft, c.showSoft) << c.label;
  }
  // The table checks value and header, so the fields that the range, default and store commands
  // set are checked separately here.
  const State ranged = t->translateState(base(), Payload().f32(-1).f32(1).command(1008));
  EXPECT_EQ(ranged.read<float>(NFT::MinimumOffset), -1.0f);
  EXPECT_EQ(ranged.read<float>(NFT::MaximumOffset), 1.0f);
  EXPECT_EQ(t->translateState(base(), Payload().f32(0.75f).command(1002)).read<float>(NFT::DefaultOffset), 0.75f);
  EXPECT_EQ(t->translateState(base(), Payload().f32(0.1f).command(1003)).read<float>(NFT::StoredValueOffset), 0.1f);
}

TEST_F(NormalizedFloat, ShortCommandsAndShortStatesChangeNothing) {
  // The payload size in bytes of commands 1001 to 1011, indexed by type - 1001. A new command in
  // this range needs its entry here and a new upper bound in the loop.
  const int payload[] = {12, 4, 4, 0, 1, 1, 1, 8, 4, 0, 0};
  auto t = translatorOf<NFT>(make("/Short", linear(0.5f, 0, 10)));
  const State good = linear(0.5f, 0, 10);
  for (int type = 1001; type <= 1011; ++type) {
    const int size = payload[type - 1001];
    // Commands without a payload cannot be shortened, so they are tried just on the short states
    // below.
    if (size > 0) {
      State shortCommand(type, size - 1);
      // Fills the bytes with a conspicuous pattern. If a handler used an incomplete payload, the
      // result would differ visibly from the good state.
      std::memset(shortCommand.data(), 0x7f, static_cast<size_t>(size - 1));
      const State result = t->translateState(good, shortCommand);
      EXPECT_TRUE(result.sameContent(good)) << type;
    }
    // Four bytes more than needed, so the command is long enough and the short state must be the
    // reason that nothing changes.
    State full(type, size + 4);
    // No bytes at all, one byte less than the header, exactly the header, and one byte less than a
    // complete state.
    for (int shortSize : {0, 11, 12, 75}) {
      const State shortState = State(0, good.data(), shortSize);
      const State result = t->translateState(shortState, full);
      EXPECT_TRUE(result.sameContent(shortState)) << type << " on " << shortSize;
    }
  }
  // A type 0 state may be longer than 76 bytes, because extra bytes are allowed. A BiLinear state
  // must be exactly 80, so 76 and 84 are both refused.
  EXPECT_FALSE(NFT::isValidState(State(0, 75)));
  EXPECT_TRUE(NFT::isValidState(State(0, 76)));
  EXPECT_TRUE(NFT::isValidState(State(0, 90)));
  EXPECT_FALSE(NFT::isValidState(State(10, 76)));
  EXPECT_FALSE(BiLinearTranslator::isValidState(State(10, 76)));
  EXPECT_FALSE(BiLinearTranslator::isValidState(State(10, 84)));

  // Readers on a short state give zeros and an empty display text.
  auto shortOne = translatorOf<NFT>(make("/ShortState", State(0, 20)));
  EXPECT_EQ(shortOne->minimum(), 0.0f);
  EXPECT_EQ(shortOne->string(), QString());
  // Typing into a short state must neither change nor enlarge it: a write at the value offset may
  // not extend the state to fit.
  shortOne->setString("5");
  EXPECT_EQ(shortOne->property()->state().size(), 20);
}

// Commands, received states and stored states may carry any float: a command with a number that is
// not a number changes nothing, a range needs finite ends, and values beyond 0..1 are limited; a
// whole state from the peer with a number that is not finite is refused, and a stored one is
// limited once loaded.
TEST_F(NormalizedFloat, NumbersThatAreNotFiniteAreRefusedAndValuesLimited) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Infinite and huge values have a nearest limit and become 0 or 1. NaN has none, so the old
  // value stays. Range ends are in display units without fixed limits, so an infinite end cannot
  // be clamped and the old range stays.
  const struct {
    const char* label;
    State command;
    int offset;  // of the field the command sets
    float expected;
  } cases[] = {
      {"set NaN", Payload().i32(0).i32(0).f32(nan).command(1001), NFT::ValueOffset, 0.5f},
      {"set +inf", Payload().i32(0).i32(0).f32(inf).command(1001), NFT::ValueOffset, 1.0f},
      {"set -inf", Payload().i32(0).i32(0).f32(-inf).command(1001), NFT::ValueOffset, 0.0f},
      {"set huge", Payload().i32(0).i32(0).f32(3e38f).command(1001), NFT::ValueOffset, 1.0f},
      {"set below", Payload().i32(0).i32(0).f32(-2.0f).command(1001), NFT::ValueOffset, 0.0f},
      {"default NaN", Payload().f32(nan).command(1002), NFT::DefaultOffset, 0.5f},
      {"default huge", Payload().f32(1e30f).command(1002), NFT::DefaultOffset, 1.0f},
      {"store NaN", Payload().f32(nan).command(1003), NFT::StoredValueOffset, 0.5f},
      {"store -inf", Payload().f32(-inf).command(1003), NFT::StoredValueOffset, 0.0f},
      {"range NaN", Payload().f32(nan).f32(1).command(1008), NFT::MinimumOffset, 0.0f},
      {"range inf", Payload().f32(0).f32(inf).command(1008), NFT::MaximumOffset, 10.0f},
      {"step NaN", Payload().f32(nan).command(1009), NFT::ValueOffset, 0.5f},
      {"step +inf", Payload().f32(inf).command(1009), NFT::ValueOffset, 1.0f},
  };
  auto t = translatorOf<NFT>(make("/Bad", linear(0.5f, 0, 10)));
  for (const auto& c : cases) {
    State before = linear(0.5f, 0, 10);
    before.write<float>(NFT::StoredValueOffset, 0.5f);
    const State after = t->translateState(before, c.command);
    EXPECT_EQ(after.read<float>(c.offset), c.expected) << c.label;
    EXPECT_TRUE(TranslatorFactory::validateState(after)) << c.label;
  }

  // Whole states from the peer: every number must be finite. A state file's may only have a finite
  // range and step; its values reach the node that owns the state as stored, and are limited once
  // loaded, not a number becoming the default.
  for (int offset : {NFT::ValueOffset, NFT::DefaultOffset, NFT::SoftValueOffset, NFT::StoredValueOffset,
                     NFT::MinimumOffset, NFT::MaximumOffset, NFT::StepOffset})
    for (float bad : {nan, inf, -inf}) {
      // This relies on the layout: minimum, maximum and step lie behind the four value fields, so
      // one comparison separates the two groups.
      const bool range = offset >= NFT::MinimumOffset;
      for (State state : {linear(0.5f, 0, 10), BiLinearTranslator::createInitialState(0.5f, 0.5f, 0, 1, 4, 0, "%g")}) {
        state.write<float>(offset, bad);
        EXPECT_EQ(TranslatorFactory::validateState(state), !range) << offset << " " << bad;
        // The node starts at 0.25 while the incoming states are built with 0.5, so an accepted
        // state would show in the value.
        Property* p = make("/FromPeer", linear(0.25f, 0, 10));
        // Receiving is stricter than validateState(): a NaN in a value field passes the check
        // above, yet the same state is refused here.
        map->receiveState("/FromPeer", state);
        EXPECT_EQ(p->state().read<float>(NFT::ValueOffset), 0.25f) << offset << " " << bad;
      }
    }
  State middle = BiLinearTranslator::createInitialState(0.5f, 0.5f, 0, 1, 4, 0, "%g");
  // The middle value lies beyond the 76 shared bytes and belongs to the range, so it must be
  // finite as well.
  middle.write<float>(BiLinearTranslator::MiddleOffset, nan);
  EXPECT_FALSE(TranslatorFactory::validateState(middle));
  const struct {
    float value, defaultValue;
    float loaded, loadedDefault;
  } loads[] = {{7.5f, 0.25f, 1.0f, 0.25f}, {-3.0f, 0.25f, 0.0f, 0.25f}, {nan, 0.25f, 0.25f, 0.25f},
               {inf, 2.0f, 1.0f, 1.0f},    {nan, nan, 0.0f, 0.0f},      {0.75f, -inf, 0.75f, 0.0f}};
  // A NaN value takes the default, and a NaN default becomes 0, so a state with both loads as 0
  // and 0. Infinities are limited like other numbers: with value inf and default 2, both load as
  // 1.
  for (const auto& l : loads) {
    State stored = linear(0.5f, 0, 10);
    stored.write<float>(NFT::ValueOffset, l.value);
    stored.write<float>(NFT::DefaultOffset, l.defaultValue);
    ASSERT_TRUE(TranslatorFactory::validateState(stored));
    // Command 1011, which stateLoaded() sends, is what limits the stored values; until then they
    // stay in the state as read.
    const State loaded = t->translateState(stored, Payload().command(1011));
    EXPECT_EQ(loaded.read<float>(NFT::ValueOffset), l.loaded) << l.value << " " << l.defaultValue;
    EXPECT_EQ(loaded.read<float>(NFT::DefaultOffset), l.loadedDefault) << l.value << " " << l.defaultValue;
    EXPECT_EQ(loaded.read<float>(NFT::MaximumOffset), 10.0f) << "the range is in display units";
  }

  // A display text that is not a finite number changes nothing.
  Property* p = make("/Text", linear(0.5f, -1, 1, 0.0f, "%g"));
  auto text = translatorOf<NFT>(p);
  // Qt's own text conversion accepts these words as numbers, so a successful parse alone does not
  // make a text usable as a display value.
  for (const char* bad : {"nan", "inf", "-inf"}) {
    text->setString(bad);
    EXPECT_EQ(text->value(), 0.5f) << bad;
  }
}

// The display format comes from the state: only one bounded floating conversion reaches printf.
TEST_F(NormalizedFloat, DisplayFormatGuard) {
  // Accepted are one e, f or g conversion with flags and up to two digits each for width and
  // precision, %% and a lone percent at the end. Length modifiers, * and positional forms are
  // refused because they would make printf expect other or more arguments than the one double. A
  // refused format shows the plain number, but an empty one shows nothing. The last two rows
  // bracket the length limit: 30 characters pass, 32 do not.
  const struct {
    const char* format;
    bool safe;
    const char* text;  // of the value 1.5
  } cases[] = {
      {"%.2f %%", true, "1.50 %"},
      {"%.2f dB", true, "1.50 dB"},
      {"%.0f %%", true, "2 %"},
      {"%.1f Hz", true, "1.5 Hz"},
      {"%.1f s", true, "1.5 s"},
      {"%.3f", true, "1.500"},
      {"%.9g", true, "1.5"},
      {"%.0f %", true, "2 %"},
      {"%+08.2f", true, "+0001.50"},
      {"%-6.1f|", true, "1.5   |"},
      {"%e", true, "1.500000e+00"},
      {"%G", true, "1.5"},
      {"%%%.1f%%", true, "%1.5%"},
      {"Gain: %.1f", true, "Gain: 1.5"},
      {"%.f", true, "2"},
      {"", false, ""},
      {"no conversion", false, "1.5"},
      {"%s", false, "1.5"},
      {"%n", false, "1.5"},
      {"%d", false, "1.5"},
      {"%x", false, "1.5"},
      {"%p", false, "1.5"},
      {"%a", false, "1.5"},
      {"%lf", false, "1.5"},
      {"%Lf", false, "1.5"},
      {"%*f", false, "1.5"},
      {"%.*f", false, "1.5"},
      {"%1$f", false, "1.5"},
      {"%f %f", false, "1.5"},
      {"%f %s", false, "1.5"},
      {"%100f", false, "1.5"},
      {"%.100f", false, "1.5"},
      {"%99.99f", true, nullptr},
      {"%", false, "1.5"},
      {"%.2", false, "1.5"},
      {"%------f", false, "1.5"},
      {"1234567890123456789012345678%f", true,
       "1234567890123456789012345678"
       "1.500000"},
      {"123456789012345678901234567890%f", false, "1.5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NFT::isSafeDisplayFormat(c.format), c.safe) << c.format;
    // The row without a text has the largest width and precision allowed. 99 decimals, the point
    // and the 1 make 101 characters, so just the length is checked.
    if (c.text)
      EXPECT_EQ(NFT::formatDisplayValue(c.format, 1.5), QString(c.text)) << c.format;
    else
      EXPECT_GT(NFT::formatDisplayValue(c.format, 1.5).size(), 99) << c.format;
  }
  // Through a state: a format field without NUL (from a file or the peer) is refused as a whole.
  State s = linear(0.5f, 0, 3);
  // Overwrites the whole field, so no NUL is left in it. formatOf() must stop at 32 bytes and not
  // read on into whatever follows the state.
  std::memset(s.data() + NFT::FormatOffset, 'A', 32);
  EXPECT_EQ(NFT::formatOf(s).size(), 32);
  EXPECT_EQ(translatorOf<NFT>(make("/Unterminated", s))->string(), QString("1.5"));
  // The count of 9 includes the explicit NUL. The rest of the field still holds the letter A, so
  // the format must end at the first NUL.
  std::memcpy(s.data() + NFT::FormatOffset, "%s%s%s%n\0", 9);
  EXPECT_EQ(translatorOf<NFT>(make("/Hostile", s))->string(), QString("1.5"));
}

TEST_F(NormalizedFloat, StringWrite) {
  // The default and the range are fixed by linear(), so typed text is read in display units of
  // 0..100 and 30 becomes 0.3.
  auto t = translatorOf<NFT>(make("/Typed", linear(0.5f, 0, 100, 0, "%.1f")));
  std::vector<std::string> emitted;
  record(t.get(), &NFT::stringChanged, "stringChanged", &emitted);
  const State before = t->property()->state();
  t->setString("30");
  EXPECT_NEAR(t->value(), 0.3f, 1e-6f);
  EXPECT_EQ(t->string(), QString("30.0"));
  EXPECT_NEAR(before.read<float>(NFT::ValueOffset), 0.5f, 1e-6f);  // the standing copy is untouched
  EXPECT_TRUE(emitted.empty());
  // A refused text keeps the value at 0.3 and emits stringChanged, whereas the accepted text
  // before it did not emit the signal.
  t->setString("thirty");
  EXPECT_NEAR(t->value(), 0.3f, 1e-6f);
  EXPECT_EQ(emitted, std::vector<std::string>{"stringChanged"});
  // Blanks around the number and an exponent are accepted: 1e2 is 100, the maximum, so the value
  // becomes 1.
  t->setString(" 1e2 ");
  EXPECT_NEAR(t->value(), 1.0f, 1e-6f);
  t->setString("25,5");  // C locale: a comma is no decimal point
  EXPECT_NEAR(t->value(), 1.0f, 1e-6f);
}

// Follows one node through store, recall, release and reload, so the order of the calls matters:
// recall must bring back 0.5 after 0.9 was written, and the release needs a controller that has
// not picked up.
TEST_F(NormalizedFloat, StoreRecallReleaseAndReload) {
  auto t = translatorOf<NFT>(make("/Memory", linear(0.5f, 0, 1)));
  t->storeValue();
  t->setValue(0.9f, 0, 0);
  t->recallValue();
  EXPECT_EQ(t->value(), 0.5f);
  // Source 3 is 0.4 away from the recalled 0.5, which turns the soft display on and clears the
  // pick-up. Without this step the release below would have nothing to undo.
  t->setValue(0.1f, 3, 0);  // far: not picked up
  EXPECT_TRUE(t->showSoft());
  t->releaseTakeover();
  EXPECT_FALSE(t->showSoft());
  EXPECT_EQ(t->property()->state().read<uint8_t>(10), 1);
  EXPECT_EQ(t->changeKind(), 6);
  // Discards the commands of the steps above, so the next batch holds just what stateLoaded()
  // sends.
  takeCommands();
  t->stateLoaded();
  const std::vector<State> sent = takeCommands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type(), 1011);
  EXPECT_EQ(sent[0].size(), 0);
  t->setFlashing(true);
  t->setEditable(false);
  t->setShowSoft(true);
  EXPECT_TRUE(t->flashing());
  EXPECT_FALSE(t->editable());
  EXPECT_TRUE(t->showSoft());
  // Each flag setter sends its own command with a single byte, and the batch keeps the order of
  // the calls.
  const std::vector<State> flags = takeCommands();
  ASSERT_EQ(flags.size(), 3u);
  EXPECT_EQ(flags[0].type(), 1005);
  EXPECT_EQ(flags[1].type(), 1006);
  EXPECT_EQ(flags[2].type(), 1007);
  EXPECT_EQ(flags[0].size(), 1);
  EXPECT_EQ(flags[0].read<uint8_t>(0), 1);
  EXPECT_EQ(flags[1].read<uint8_t>(0), 0);
  EXPECT_TRUE(t->learnedExpression().isEmpty());
  // This translator keeps no learned expression: reading gives an empty text, and setting one
  // sends nothing.
  t->setLearnedExpression("ignored");
  EXPECT_TRUE(takeCommands().empty());
}

}  // namespace
