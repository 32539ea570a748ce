// Output assignments of the display types on a device whose translator plug-in drives the
// controller's display (the player plug-in built in this tree): what a text, number or time output
// shows of its source when the source changes and on a refresh, the blank of the dark half of a
// flash, and the sources a type has nothing to show of.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "MIDIDeviceTestSupport.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TimeTranslator.h"

namespace DisplayOutputTestLocal {

// The build passes the plug-in folder in as a macro, and the fixture hands it to the device's
// setup together with the plug-in name deckbridge.
const QString kFolder = QStringLiteral(VELK_TRANSLATOR_FOLDER);
const std::string kText = "/Engine/Deck1/Deck/TrackName";
const std::string kTime = "/Engine/Deck1/PlayCue/Time";
const std::string kValue = "/Engine/Deck1/Deck/Tempo";

// Sets the device up with its plug-in and gives the three source properties their states before a
// test adds an output. The tests dereference what the accessors below return, so those states must
// already be of the matching types.
class DisplayOutput : public DeviceFixture, public ::testing::Test {
public:
  DisplayOutput() {
    device->setup(output.get(), nullptr, nullptr, nullptr, nullptr, nullptr, kFolder, "deckbridge");
    property(kText)->setState(StringTranslator::createInitialState("xy"), true);
    property(kTime)->setState(TimeTranslator::createInitialState(), true);
    // With a range of 0 to 200 and one decimal, the normalized 0.75 that the tests set is 150 as a
    // number and "150.0" as text.
    property(kValue)->setState(NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0.0f, 200.0f, 0.0f, "%.1f"),
                               true);
  }

  ilx::RefPtr<StringTranslator> text() { return property(kText)->translatorAs<StringTranslator>(); }
  ilx::RefPtr<TimeTranslator> time() { return property(kTime)->translatorAs<TimeTranslator>(); }
  OutputAssignment::ControllerSource value() { return OutputAssignment::ControllerSource::of(property(kValue)); }
  /// The bytes the device sends for one display call made directly.
  std::vector<Bytes> direct(const std::function<void(MIDIDevice&)>& call) {
    // Emptying the log first keeps earlier messages out of the result, which then holds just the
    // bytes of this one call.
    takeSent();
    call(*device);
    return takeSent();
  }
};

// Builds the expected control change messages on the first MIDI channel from controller and value
// pairs: {64, 1} becomes the bytes B0 40 01.
std::vector<Bytes> controllers(std::vector<std::pair<int, int>> pairs) {
  std::vector<Bytes> result;
  for (const auto& [controller, value] : pairs)
    result.push_back({0xB0, uint8_t(controller), uint8_t(value)});
  return result;
}

struct ShowCase {
  const char* name;
  std::string source;
  int type;
  int index;
  std::function<void(DisplayOutput&)> change;
  // Null: the output shows nothing of this source.
  std::function<void(MIDIDevice&)> expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const ShowCase& c, std::ostream* os) {
  *os << c.name;
}

class DisplayShows : public DisplayOutput, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(DisplayShows, ASourceChangeAndARefreshShowTheSourceOnTheDisplay) {
  const ShowCase& c = GetParam();
  MIDIOutputAssignment* output = addOutput(1, c.source, c.type, c.index);
  ASSERT_EQ(output->msgType(), c.type);
  // The expected bytes come from calling the display directly, so the table does not depend on how
  // the plug-in encodes them. This must run before the change, because the call itself sends.
  const std::vector<Bytes> expected = c.expected ? direct(c.expected) : std::vector<Bytes>{};
  // For a row with nothing expected no direct call has emptied the log, so whatever adding the
  // output sent is dropped here.
  takeSent();
  c.change(*this);
  EXPECT_EQ(takeSent(), expected) << "source change";
  // The source has not changed since the last send, so this also checks that a refresh repeats the
  // bytes instead of skipping an unchanged value.
  output->refresh();
  EXPECT_EQ(takeSent(), expected) << "refresh";
}

// The value rows set 0.75 of a 0 to 200 range, hence 150. The last two rows pair a source with a
// type that cannot show it, and the empty expectation means that not even a blank may be sent.
INSTANTIATE_TEST_SUITE_P(
    Table, DisplayShows,
    ::testing::Values(ShowCase{"TextOfAText", kText, MIDIOutputAssignment::Text, 1,
                               [](DisplayOutput& t) { t.text()->setString(QString::fromUtf8("Ab\xC3\xA9")); },
                               [](MIDIDevice& d) { d.setText(1, 1, "Ab\xC3\xA9"); }},
                      ShowCase{"TextOfAValueIsItsDisplayText", kValue, MIDIOutputAssignment::Text, 0,
                               [](DisplayOutput& t) { t.value()->setValue(0.75f, 0, 0); },
                               [](MIDIDevice& d) { d.setText(1, 0, "150.0"); }},
                      ShowCase{"NumberOfAValueIsItsUnnormalizedValue", kValue, MIDIOutputAssignment::Number, 0,
                               [](DisplayOutput& t) { t.value()->setValue(0.75f, 0, 0); },
                               [](MIDIDevice& d) { d.setNumber(1, 0, 150.0f); }},
                      ShowCase{"TimeOfATime", kTime, MIDIOutputAssignment::Time, 0,
                               [](DisplayOutput& t) { t.time()->setTime(9, 1, 2, 3); },
                               [](MIDIDevice& d) { d.setTime(1, 0, 9, 1, 2, 3); }},
                      ShowCase{"NumberOfATextIsNothing", kText, MIDIOutputAssignment::Number, 0,
                               [](DisplayOutput& t) { t.text()->setString("AB"); }, nullptr},
                      ShowCase{"TimeOfAValueIsNothing", kValue, MIDIOutputAssignment::Time, 0,
                               [](DisplayOutput& t) { t.value()->setValue(0.75f, 0, 0); }, nullptr}),
    [](const ::testing::TestParamInfo<ShowCase>& info) { return std::string(info.param.name); });

TEST_F(DisplayOutput, TheDisplayGetsThePlayersOwnBytes) {
  addOutput(1, kValue, MIDIOutputAssignment::Number, 0);
  takeSent();
  value()->setValue(0.75f, 0, 0);
  // 150 leaves as 1 on controller 64 and 50 on controller 65: one hundred and the rest.
  EXPECT_EQ(takeSent(), controllers({{64, 1}, {65, 50}}));

  addOutput(2, kText, MIDIOutputAssignment::Text, 0);
  takeSent();
  text()->setString("AB");
  const std::vector<Bytes> sent = takeSent();
  // The slice below reads six elements, so the test has to stop here if fewer arrived.
  ASSERT_EQ(sent.size(), 32u);
  // A character takes two messages, the high half of its code on controller n and the low half on
  // 32 + n. 'A' is 0x41, so 4 and 1; 'B' is 0x42, so 4 and 2. The third pair, 2 and 0, is the
  // space 0x20 that pads the text, and 32 messages make 16 characters.
  EXPECT_EQ(std::vector<Bytes>(sent.begin(), sent.begin() + 6),
            controllers({{1, 4}, {33, 1}, {2, 4}, {34, 2}, {3, 2}, {35, 0}}));
}

TEST_F(DisplayOutput, TheDarkHalfOfAFlashShowsBlank) {
  addOutput(1, kValue, MIDIOutputAssignment::Number, 0);
  addOutput(2, kTime, MIDIOutputAssignment::Time, 0);
  // Both flash in the master's beat, which the test drives.
  outputRecord(1)->setFlashInBeatSpeed(false);
  outputRecord(2)->setFlashInBeatSpeed(false);
  time()->setTime(9, 1, 2, 3);
  // Flashing is switched on within a lit half, so that the next change of the flash is the one
  // into the dark half.
  ASSERT_TRUE(advanceUntilFlash(true));
  value()->setFlashing(true);
  value()->setValue(0.75f, 0, 0);
  time()->setFlashing(true);
  advance(0.0);
  // Drops what the new values sent while lit, leaving only the messages of the dark half for the
  // check.
  takeSent();
  ASSERT_TRUE(advanceUntilFlash(false));
  const std::vector<Bytes> dark = takeSent();
  const std::vector<Bytes> blankNumber = controllers({{64, 111}, {65, 111}});
  const std::vector<Bytes> blankTime = controllers({{66, 111}, {67, 111}, {68, 111}, {78, 7}, {78, 8}, {78, 9}});
  // Each blank must appear as an unbroken run, but the test leaves open which of the two outputs
  // sends first.
  EXPECT_NE(std::search(dark.begin(), dark.end(), blankNumber.begin(), blankNumber.end()), dark.end());
  EXPECT_NE(std::search(dark.begin(), dark.end(), blankTime.begin(), blankTime.end()), dark.end());
  // Two messages for the number and six for the time make eight, so a repeated blank or a stray
  // value would fail here.
  EXPECT_EQ(dark.size(), blankNumber.size() + blankTime.size());
  ASSERT_TRUE(advanceUntilFlash(true));
  EXPECT_EQ(takeSent().size(), 2u + 3u) << "lit again: the number and the time's three fields";
}

}  // namespace DisplayOutputTestLocal
