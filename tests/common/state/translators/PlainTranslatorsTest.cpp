/*
 * Checks the simple value translators by setting them through a property and looking at both the
 * resulting state bytes and the frames that leave the map. In most tests the fixture's map writes
 * into a loopback pipe, so a frame count tells whether a setter sent anything. The ping round trip
 * instead joins two maps with two pipes and moves frames by hand, and a few checks call
 * translateState directly. Seeding must come before the setters under test, because it empties the
 * frame list.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <limits>

#include "../StateTestSupport.h"
#include "common/state/translators/ByteArrayTranslator.h"
#include "common/state/translators/DoubleTranslator.h"
#include "common/state/translators/IntegerTranslator.h"
#include "common/state/translators/PingTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "fakes/LoopbackPipe.h"

namespace {

class PlainTranslators : public ::testing::Test {
protected:
  // Declared before the map, which keeps a pointer to it: members are destroyed in reverse order,
  // so the pipe outlives the map.
  LoopbackPipe pipe;
  MapWithFactory map{&pipe};

  // Seeds a property without going through a translator setter. The frames are cleared last, so
  // whatever the setup sent is not counted and a test sees only the frames its own calls cause.
  Property* make(const char* path, const State& initial) {
    Property* property = map->getProperty(path);
    property->setStateRaw(initial);
    property->countPeerRequest();
    pipe.frames.clear();
    return property;
  }
};

TEST_F(PlainTranslators, StringSetsCarryTheAlwaysSendFlag) {
  Property* ordinary = make("/Title", text("same", 0));
  Property* track = make("/Engine/Deck1/Deck/TrackName", text("same", 1));
  auto ordinaryText = ordinary->stringTranslator();
  auto trackText = track->stringTranslator();

  ordinaryText->setString("same");
  EXPECT_TRUE(pipe.frames.isEmpty());  // unchanged text on an ordinary property: nothing to send
  trackText->setString("same");
  EXPECT_EQ(pipe.frames.size(), 1);  // sent again

  ordinaryText->setString("new");
  trackText->setString("Überlänge");
  // The new texts differ in length from the old ones, so the flag is looked up as the last byte of
  // the state. It must survive the change: 0 stays 0 and 1 stays 1.
  EXPECT_EQ(ordinary->state().data()[ordinary->state().size() - 1], 0);
  EXPECT_EQ(track->state().data()[track->state().size() - 1], 1);
  EXPECT_EQ(trackText->string(), QString("Überlänge"));
  EXPECT_EQ(StringTranslator::stringOf(track->state()), QString("Überlänge"));
  // A state of another type reads as empty text; its bytes are not taken for characters.
  EXPECT_EQ(StringTranslator::stringOf(IntegerTranslator::createInitialState(1)), QString());

  make("/Empty", State(StateType::String, 1));
  EXPECT_EQ(map->getProperty("/Empty")->stringTranslator()->string(), QString());
}

TEST_F(PlainTranslators, StringNumberHelpers) {
  const struct {
    const char* text;
    int asInt;
    float asFloat;
    bool asBool;
  } cases[] = {
      {"12", 12, 12.0f, true},
      {"True", 1, 0.0f, true},
      {"abc", 0, 0.0f, false},
      {"0.5f", 0, 0.5f, false},
      {"x", 0, 0.0f, false},
      {"TRUE", 1, 0.0f, true},
      {"1.5", 0, 1.5f, true},
      {"0.99", 0, 0.99f, false},
      {"-3", -3, -3.0f, false},
      {"1e30", 0, 1e30f, true},
      // Not a finite number reads as no number: a constant's "nan" never becomes an effect's gain.
      {"nan", 0, 0.0f, false},
      {"-nan", 0, 0.0f, false},
      {"1e39", 0, 0.0f, false},
  };
  // Each reader follows its own rule. "1.5" is no whole number, so toInt gives 0 while toFloat
  // gives 1.5. toBool accepts the word true in either spelling listed, or a number that reaches
  // one: "0.99" and "-3" are false. "1e39" exceeds the float range and reads as 0, whereas "1e30"
  // still fits.
  for (const auto& c : cases) {
    auto translator = make("/Constants/Value", text(c.text))->stringTranslator();
    EXPECT_EQ(translator->toInt(), c.asInt) << c.text;
    EXPECT_FLOAT_EQ(translator->toFloat(), c.asFloat) << c.text;
    EXPECT_EQ(translator->toBool(), c.asBool) << c.text;
  }
}

TEST_F(PlainTranslators, StringPathChecks) {
  QTemporaryDir folder;
  auto translator = make("/Path", text(folder.path().toUtf8().constData()))->stringTranslator();
  EXPECT_TRUE(translator->isExistingPath());
  // The path is a directory, yet this holds too: the check asks whether something exists there,
  // not whether it is a regular file.
  EXPECT_TRUE(translator->isExistingFile());
  translator->setString(folder.path() + "/missing");
  EXPECT_FALSE(translator->isExistingPath());
  EXPECT_FALSE(translator->isExistingFile());
}

TEST_F(PlainTranslators, IntegerStepsAndValues) {
  Property* count = make("/Count", IntegerTranslator::createInitialState(10));
  auto counter = count->translatorAs<IntegerTranslator>();
  counter->decrement(3);
  EXPECT_EQ(counter->value(), 7);
  counter->increment(2);
  counter->decrement(2);
  EXPECT_EQ(counter->value(), 7);
  counter->setValue(INT32_MAX);
  counter->increment(1);
  EXPECT_EQ(counter->value(), INT32_MIN);  // wraps like the 32-bit field it is

  // A step on a state without its four bytes leaves it as it is.
  State command(TranslatorCommand::IntegerStep, 4);
  // The step command carries its signed amount as an int32 at offset 0. It goes straight to
  // translateState, so the sizeless state never has to be assigned to the property.
  command.write<int32_t>(0, 5);
  const State shortState(StateType::Integer, 0);
  EXPECT_EQ(counter->translateState(shortState, command).size(), 0);
}

// A setter's new value must not show through copies of the standing state before (or unless) it
// is applied.
TEST_F(PlainTranslators, SettersDoNotWriteIntoTheStandingState) {
  Property* number = make("/Number", DoubleTranslator::createInitialState(1.5));
  // Taken before any setter runs; it must go on reading 1.5 to the end of the test, even after 2.5
  // has been accepted.
  const State before = number->state();
  // A filter scripted to refuse: the first setValue(2.5) has to leave the property at 1.5. Once it
  // is removed, the same call goes through.
  ilx::RefPtr<ScriptedFilter> refuse(new ScriptedFilter(false));
  number->addFilter(refuse.get());
  number->translatorAs<DoubleTranslator>()->setValue(2.5);
  EXPECT_EQ(before.read<double>(0), 1.5);
  EXPECT_EQ(number->translatorAs<DoubleTranslator>()->value(), 1.5);
  number->removeFilter(refuse.get());
  number->translatorAs<DoubleTranslator>()->setValue(2.5);
  EXPECT_EQ(number->translatorAs<DoubleTranslator>()->value(), 2.5);
  EXPECT_EQ(before.read<double>(0), 1.5);
}

TEST_F(PlainTranslators, ByteArrayIsAlwaysSent) {
  Property* bytes = make("/Bytes", ByteArrayTranslator::createInitialState());
  auto translator = bytes->translatorAs<ByteArrayTranslator>();
  EXPECT_TRUE(translator->bytearray().isEmpty());
  translator->setBytearray("abc");
  translator->setBytearray("abc");
  // Two identical assignments give two frames, unlike ordinary text, where an unchanged value is
  // held back.
  EXPECT_EQ(pipe.frames.size(), 2);
  EXPECT_EQ(translator->bytearray(), QByteArray("abc"));
}

TEST_F(PlainTranslators, PingRoundTrip) {
  {
    // Each map writes into the pipe named after its receiver, and pump hands the queued frames to
    // the map given. The pipes come first so that they outlive the maps pointing at them.
    LoopbackPipe toPeer;
    LoopbackPipe toUs;
    MapWithFactory us(&toPeer);
    MapWithFactory peer(&toUs);
    Property* ping = us->getProperty("/Ping");
    Property* peerPing = peer->getProperty("/Ping");
    us->setPropertyState(ping, PingTranslator::createInitialState());
    // The initial state has to reach the peer before the ping, and anything the peer sent in
    // return is delivered as well, so both sides start the exchange settled.
    toPeer.pump(*peer.map);
    toUs.pump(*us.map);
    ping->translatorAs<PingTranslator>()->ping();
    toPeer.pump(*peer.map);
    auto peerTranslator = peerPing->translatorAs<PingTranslator>();
    // Only toPeer was pumped after the ping, so the peer shows its updated fromTime of 1 while our
    // side is read before any reply is delivered.
    EXPECT_EQ(peerTranslator->toTime(), 0);
    EXPECT_EQ(peerTranslator->fromTime(), 1);
    EXPECT_EQ(ping->translatorAs<PingTranslator>()->toTime(), 0);
  }
}

// In the panel a negative fromTime counts down by one at every notification, in the property's own
// bytes: no new assignment, nothing sent, and what anyone reads afterwards.
TEST_F(PlainTranslators, PingTimeCheckCountsDownInPlace) {
  // Must be switched on before make, since the assignment itself already notifies: the seeded -3
  // is read back as -4.
  map->setNotifiesTranslators(true);
  // The state holds toTime first and fromTime second, each four bytes.
  const int32_t times[2] = {0, -3};
  Property* ping = make("/Ping", State(StateType::Ping, times, sizeof times));
  auto translator = ping->translatorAs<PingTranslator>();
  EXPECT_EQ(translator->fromTime(), -4);  // the first notification, at the assignment
  ping->notifyStateChanged();
  EXPECT_EQ(translator->fromTime(), -5);
  EXPECT_EQ(translator->toTime(), 0);
  EXPECT_TRUE(pipe.frames.isEmpty());

  const int32_t answered[2] = {0, 1};
  ping->setStateRaw(State(StateType::Ping, answered, sizeof answered));
  EXPECT_EQ(translator->fromTime(), 1);  // not negative: left alone
}

// A peer's state whose fromTime is already the smallest integer: the count-down stops there.
TEST_F(PlainTranslators, PingTimeCheckStopsAtTheSmallestTime) {
  map->setNotifiesTranslators(true);
  const QByteArray frame =
      QByteArray::fromHex("04000000 0c000000 2f456e67696e652f50696e67 08000000 08000000 00000000 00000080");
  map->processMessage(frame);
  Property* ping = map->findProperty("/Engine/Ping");
  ASSERT_NE(ping, nullptr);
  auto translator = ping->translatorAs<PingTranslator>();
  // One less than this value does not fit in an int32, so a further count-down would overflow. The
  // value must be the same before and after the explicit notification.
  EXPECT_EQ(translator->fromTime(), std::numeric_limits<int32_t>::min());
  ping->notifyStateChanged();
  EXPECT_EQ(translator->fromTime(), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(translator->toTime(), 0);
}

}  // namespace
