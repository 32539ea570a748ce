// The input buffer as a device fills it between two passes of its worker: what each add returns,
// and which messages the worker then takes, in which order.

#include "engine/controllers/MIDIInputBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ThreadActivity.h"

namespace {

// Feeds a MIDIInputBuffer by hand and compares what addMessage returns (1 stored, 2 replaced a
// waiting message, 0 refused) and what nextMessage then hands out, as hex text. With noMerge true
// a message joins a ring queue; otherwise it takes the place of its channel and control, where
// only the latest is kept. Draining gives the queue first, then the places by latest arrival. The
// tests clear a buffer before its first add, and again after a drain before adding more.
juce::MidiMessage cc(int channel, int number, int value) {
  return juce::MidiMessage::controllerEvent(channel, number, value);
}
juce::MidiMessage noteOn(int channel, int note) {
  // The cast picks JUCE's byte overload over the float one; velocity 100 shows as 64 in the hex
  // strings.
  return juce::MidiMessage::noteOn(channel, note, juce::uint8(100));
}
juce::MidiMessage noteOff(int channel, int note) {
  return juce::MidiMessage::noteOff(channel, note);
}

std::string hex(const juce::MidiMessage& message) {
  std::string text;
  for (int i = 0; i < message.getRawDataSize(); ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", message.getRawData()[i]);
    text += byte;
  }
  return text;
}

// Turns each message into text before asking for the next, so the result holds no pointer into the
// buffer. Leaves the buffer empty.
std::vector<std::string> drain(MIDIInputBuffer& buffer) {
  std::vector<std::string> taken;
  while (const juce::MidiMessage* message = buffer.nextMessage())
    taken.push_back(hex(*message));
  return taken;
}

struct Arrival {
  juce::MidiMessage message;
  bool noMerge;
};

// results has one code per arrival; taken lists what is left to drain, so it is shorter when
// arrivals merge or are refused.
struct Case {
  const char* name;
  std::vector<Arrival> arrivals;
  std::vector<int> results;
  std::vector<std::string> taken;
};

TEST(MIDIInputBuffer, KeepsTheLatestMessageOfEachControlAndQueuesTheRest) {
  // Pitch wheel values travel as two 7-bit halves, low one first: 9000 = 70 * 128 + 40 gives 28
  // 46. The system exclusive case asks for the queue, but its four data bytes plus F0 and F7 make
  // six, so noMerge does not get it past the length limit.
  const std::vector<Case> cases = {
      {"one control three times",
       {{cc(1, 7, 10), false}, {cc(1, 7, 20), false}, {cc(1, 7, 30), false}},
       {1, 2, 2},
       {"B0 07 1E"}},
      {"controller 127 and note 0 are different places",
       {{cc(1, 127, 5), false}, {noteOn(1, 0), false}},
       {1, 1},
       {"B0 7F 05", "90 00 64"}},
      {"press, release, press",
       {{noteOn(1, 60), false}, {noteOff(1, 60), false}, {noteOn(1, 60), false}},
       {1, 1, 2},
       {"80 3C 00", "90 3C 64"}},
      {"note on with velocity 0 is a release", {{juce::MidiMessage(0x91, 60, 0), false}}, {1}, {"91 3C 00"}},
      {"channels are different places",
       {{cc(1, 7, 1), false}, {cc(16, 7, 2), false}},
       {1, 1},
       {"B0 07 01", "BF 07 02"}},
      {"pitch wheel, one place per channel",
       {{juce::MidiMessage::pitchWheel(2, 100), false}, {juce::MidiMessage::pitchWheel(2, 9000), false}},
       {1, 2},
       {"E1 28 46"}},
      {"program change has no place", {{juce::MidiMessage::programChange(1, 5), false}}, {0}, {}},
      {"aftertouch has no place", {{juce::MidiMessage::aftertouchChange(1, 60, 3), false}}, {0}, {}},
      {"relative controls come first, in order",
       {{cc(1, 7, 99), false},
        {cc(1, 20, 1), true},
        {cc(1, 20, 2), true},
        {cc(1, 20, 3), true},
        {cc(1, 20, 4), true},
        {cc(1, 20, 5), true}},
       {1, 1, 1, 1, 1, 1},
       {"B0 14 01", "B0 14 02", "B0 14 03", "B0 14 04", "B0 14 05", "B0 07 63"}},
      {"longer than three bytes is refused",
       {{juce::MidiMessage::createSysExMessage("\x7E\x7F\x06\x01", 4), true}},
       {0},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MIDIInputBuffer buffer;
    buffer.clear();
    std::vector<int> results;
    for (const Arrival& arrival : c.arrivals)
      results.push_back(buffer.addMessage(arrival.message, arrival.noMerge));
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(drain(buffer), c.taken);
    EXPECT_EQ(buffer.nextMessage(), nullptr) << "a drained buffer stays drained";
  }
}

TEST(MIDIInputBuffer, TheQueueHoldsOneMessageFewerThanItsRing) {
  MIDIInputBuffer buffer;
  buffer.clear();
  for (int i = 0; i < MIDIInputBuffer::kQueueSize - 1; ++i)
    ASSERT_EQ(buffer.addMessage(cc(1, 20, i % 128), true), 1) << i;
  EXPECT_EQ(buffer.addMessage(cc(1, 20, 1), true), 0);
  EXPECT_EQ(drain(buffer).size(), std::size_t(MIDIInputBuffer::kQueueSize - 1));
  // The device clears the buffer at the next hand-over; the ring runs on across the wrap.
  buffer.clear();
  EXPECT_EQ(buffer.addMessage(cc(1, 20, 1), true), 1);
  EXPECT_EQ(buffer.addMessage(cc(1, 20, 2), true), 1);
  EXPECT_EQ(drain(buffer), (std::vector<std::string>{"B0 14 01", "B0 14 02"}));
}

TEST(MIDIInputBuffer, AFaderMovedLongBetweenPassesNeverFillsTheOrderList) {
  MIDIInputBuffer buffer;
  buffer.clear();
  // Many times as many moves as there are places, of two faders in turn, and a pressed note.
  constexpr int kMoves = 5 * MIDIInputBuffer::kPlaces;
  ASSERT_EQ(buffer.addMessage(noteOn(2, 1), false), 1);
  // Only the first move of each fader is new; from the third move on, each replaces a waiting
  // value. If every move used up an entry of the order list, the list would run out long before
  // the loop ends.
  for (int i = 0; i < kMoves; ++i)
    ASSERT_EQ(buffer.addMessage(cc(1, 7 + i % 2, i % 128), false), i < 2 ? 1 : 2) << i;
  EXPECT_EQ(buffer.addMessage(cc(1, 20, 1), true), 1);
  EXPECT_EQ(buffer.addMessage(cc(1, 9, 1), false), 1) << "a new control still finds room";
  // Fader 7 goes to the end of the order. Fader 8 last moved at i = 30799, with value 30799 % 128
  // = 79, before controller 9 arrived, so it drains ahead of 9.
  EXPECT_EQ(buffer.addMessage(cc(1, 7, 5), false), 2);
  // The queue first, then each control once, in the order of its latest arrival.
  EXPECT_EQ(drain(buffer), (std::vector<std::string>{"B0 14 01", "91 01 64", hex(cc(1, 8, (kMoves - 1) % 128)),
                                                     "B0 09 01", "B0 07 05"}));
}

TEST(MIDIInputBuffer, EveryPlaceCanBeStoredOnceBetweenClears) {
  MIDIInputBuffer buffer;
  buffer.clear();
  // One message for each place: 16 channels times (128 controllers, 128 note ons, 128 note offs
  // and one pitch wheel) is 6160.
  std::vector<juce::MidiMessage> all;
  for (int channel = 1; channel <= 16; ++channel) {
    for (int number = 0; number < 128; ++number) {
      all.push_back(cc(channel, number, 1));
      all.push_back(noteOn(channel, number));
      all.push_back(noteOff(channel, number));
    }
    all.push_back(juce::MidiMessage::pitchWheel(channel, 1));
  }
  ASSERT_EQ(all.size(), std::size_t(MIDIInputBuffer::kPlaces));
  // With as many messages as places, none out of range and none sharing, each place is hit exactly
  // once. The range asserts have to come before the index into seen.
  std::vector<bool> seen(std::size_t(MIDIInputBuffer::kPlaces), false);
  for (const juce::MidiMessage& message : all) {
    const int place = MIDIInputBuffer::placeOf(message);
    ASSERT_GE(place, 0);
    ASSERT_LT(place, MIDIInputBuffer::kPlaces);
    EXPECT_FALSE(seen[std::size_t(place)]) << hex(message) << " shares place " << place;
    seen[std::size_t(place)] = true;
  }
  // The order list holds one entry fewer than there are places.
  for (std::size_t i = 0; i + 1 < all.size(); ++i)
    ASSERT_EQ(buffer.addMessage(all[i], false), 1) << i;
  EXPECT_EQ(buffer.addMessage(all.back(), false), 0);
  EXPECT_EQ(drain(buffer).size(), all.size() - 1);
}

TEST(MIDIInputBuffer, AddingAndTakingMessagesAllocatesNothing) {
  if (!Velk::ThreadActivity::isAvailable())
    GTEST_SKIP() << "sanitizer build: thread activity is not counted";
  MIDIInputBuffer buffer;
  buffer.clear();
  const juce::MidiMessage merged = cc(1, 7, 64);
  const juce::MidiMessage relative = cc(1, 20, 1);
  // Counting starts after both messages are built, so their construction is not measured.
  Velk::ThreadActivity::Scope counting;
  for (int i = 0; i < 100000; ++i) {
    buffer.addMessage(i % 2 ? merged : relative, i % 2 == 0);
    // After every 1000 adds, 500 of each kind, the buffer is drained and then cleared, which makes
    // 100 passes.
    if (i % 1000 == 999) {
      while (buffer.nextMessage()) {
      }
      buffer.clear();
    }
  }
  EXPECT_EQ(counting.counts().allocations(), 0) << counting.counts();
}

}  // namespace
