// The player's translator plug-in as the engine loads it: its exports and libraries, and its bytes
// against tables written out by hand in data/ (LED codes, text positions, characters) and against
// worked examples for the jog speed, the pitch and position displays, numbers and times.

#include <gtest/gtest.h>

#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QStringList>
#include <QTextStream>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/controllers/TranslatorAbi.h"

namespace {

using Bytes = std::vector<int>;

// A file that does not open fails the test but still yields an empty list, so the callers check
// the number of rows.
QStringList dataLines(const char* name) {
  QFile file(QStringLiteral(VELK_DECKBRIDGE_DATA "/") + name);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  QStringList lines;
  for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts))
    if (!line.startsWith('#'))
      lines.append(line);
  return lines;
}

/// One plug-in object behind the engine's calling convention; every result comes back as the
/// bytes of all returned messages in order.
class Bridge {
public:
  // Expectations here are non-fatal because an ASSERT returns from its function, which a
  // constructor may not do. newDevice comes last and fills the handle that the later calls pass
  // back.
  Bridge() : _library(VELK_DECKBRIDGE) {
    EXPECT_TRUE(_library.load()) << _library.errorString().toStdString();
    _newDevice = reinterpret_cast<TranslatorNewDevice>(_library.resolve("newDevice"));
    _closeDevice = reinterpret_cast<TranslatorCloseDevice>(_library.resolve("closeDevice"));
    _incoming = reinterpret_cast<TranslatorHandleIncomingMidi>(_library.resolve("handleIncomingMidi"));
    _outgoing = reinterpret_cast<TranslatorHandleOutcomingMidi>(_library.resolve("handleOutcomingMidi"));
    _setText = reinterpret_cast<TranslatorSetText>(_library.resolve("setText"));
    _setNumber = reinterpret_cast<TranslatorSetNumber>(_library.resolve("setNumber"));
    _setTime = reinterpret_cast<TranslatorSetTime>(_library.resolve("setTime"));
    _newDevice("None", &_handle);
  }
  // Destroying a QLibrary does not unload it, so the plug-in's code stays in the process from one
  // Bridge to the next; only the device starts anew.
  ~Bridge() { _closeDevice(_handle); }

  // The time is in seconds and becomes the message's time stamp, which the jog cases depend on.
  // Without `flags` the plug-in still gets a valid address to write to.
  Bytes in(Bytes message, double time = 0.0, int* flags = nullptr) {
    const juce::MidiMessage m = of(message, time);
    int unused = 0;
    return _collect(
        [&](juce::MidiMessage** out, int* count) { _incoming(_handle, &m, out, count, flags ? flags : &unused); });
  }
  Bytes out(Bytes message) {
    const juce::MidiMessage m = of(message, 0.0);
    return _collect([&](juce::MidiMessage** out, int* count) { _outgoing(_handle, &m, out, count); });
  }
  Bytes text(int line, const char* text) {
    return _collect([&](juce::MidiMessage** out, int* count) { _setText(_handle, 1, line, text, out, count); });
  }
  Bytes number(int kind, float value) {
    return _collect([&](juce::MidiMessage** out, int* count) { _setNumber(_handle, 1, kind, value, out, count); });
  }
  Bytes time(int number, int t1, int t2, int t3, int t4) {
    return _collect(
        [&](juce::MidiMessage** out, int* count) { _setTime(_handle, 1, number, t1, t2, t3, t4, out, count); });
  }
  /// The count of the last call.
  int lastCount() const { return _lastCount; }

  static juce::MidiMessage of(const Bytes& bytes, double time) {
    std::vector<juce::uint8> raw(bytes.begin(), bytes.end());
    return juce::MidiMessage(raw.data(), int(raw.size()), time);
  }

private:
  template <class Call>
  Bytes _collect(Call&& call) {
    // The messages are not freed here. Their bytes are copied out at once, so the tests do not
    // depend on how long the plug-in keeps them.
    juce::MidiMessage* out[Velk::kTranslatorResults] = {};
    int count = 0;
    call(out, &count);
    _lastCount = count;
    Bytes bytes;
    for (int i = 0; i < count; ++i) {
      // A result must carry time stamp 0 even when the incoming message had another, as in the jog
      // cases.
      EXPECT_EQ(out[i]->getTimeStamp(), 0.0);
      bytes.insert(bytes.end(), out[i]->getRawData(), out[i]->getRawData() + out[i]->getRawDataSize());
    }
    return bytes;
  }

  QLibrary _library;
  TranslatorNewDevice _newDevice = nullptr;
  TranslatorCloseDevice _closeDevice = nullptr;
  TranslatorHandleIncomingMidi _incoming = nullptr;
  TranslatorHandleOutcomingMidi _outgoing = nullptr;
  TranslatorSetText _setText = nullptr;
  TranslatorSetNumber _setNumber = nullptr;
  TranslatorSetTime _setTime = nullptr;
  intptr_t _handle = 0;
  int _lastCount = -1;
};

// Channels count from 1 but the status byte counts from 0: cc(74, 30, 2) gives B1 4A 1E.
Bytes cc(int controller, int value, int channel = 1) {
  return {0xB0 | (channel - 1), controller, value};
}
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- the library --------------------------------------------------------------------------------

QString run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
  return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(DeckBridgeLibrary, ExportsTheEightFunctionsOnlyAndLinksNoQtAlsaOrJack) {
  QStringList exported;
  for (const QString& line : run("nm", {"-D", "--defined-only", VELK_DECKBRIDGE}).split('\n', Qt::SkipEmptyParts))
    exported.append(line.section(' ', -1));
  exported.sort();
  EXPECT_EQ(exported, (QStringList{"closeDevice", "getVersion", "handleIncomingMidi", "handleOutcomingMidi",
                                   "newDevice", "setNumber", "setText", "setTime"}));
  const QString libraries = run("ldd", {VELK_DECKBRIDGE});
  // Without this, an ldd that printed nothing would pass the three checks below.
  EXPECT_FALSE(libraries.isEmpty());
  for (const char* foreign : {"libQt", "libasound", "libjack"})
    EXPECT_FALSE(libraries.contains(foreign)) << libraries.toStdString();
}

// ---- player -> engine ---------------------------------------------------------------------------

struct JogCase {
  const char* name;
  std::vector<int> values;
  Bytes expected;
};

class Jog : public ::testing::TestWithParam<JogCase> {};

// Four jog messages 20 ms apart: the first three only add up, the fourth gives the speed; the
// same from a day after the time base's start, where a float time stamp would jump.
TEST_P(Jog, FourMessagesTwentyMillisecondsApartGiveOneSpeed) {
  // Neighbouring floats lie 1/128 s apart at 86400 and 1/64 s, about 15.6 ms, at 259200. A 20 ms
  // step would there come out as 15.6 or 31.3 ms and change the speed.
  for (double start : {0.0, 86400.0, 86400.0 * 3}) {
    // A new device for each start, so that nothing added up in the round before counts in this
    // one.
    Bridge bridge;
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_TRUE(bridge.in({0xB0, 81, GetParam().values[i]}, start + 0.02 * double(i)).empty());
      EXPECT_EQ(bridge.lastCount(), 0);
    }
    EXPECT_EQ(bridge.in({0xB0, 81, GetParam().values[3]}, start + 0.06), GetParam().expected) << "from " << start;
  }
}

INSTANTIATE_TEST_SUITE_P(DeckBridge, Jog,
                         ::testing::Values(JogCase{"forward", {65, 65, 65, 65}, cc(126, 0x45) + cc(127, 0x23)},
                                           JogCase{"backward", {63, 63, 63, 63}, cc(126, 0x3A) + cc(127, 0x5B)},
                                           JogCase{"backAndForth", {65, 63, 65, 63}, cc(126, 0x3F) + cc(127, 0x2E)}),
                         [](const auto& info) { return std::string(info.param.name); });

// The notes must vanish in all three forms: pressed, released by 0x80, and released by 0x90 with
// velocity 0. Note 52 lies between two swallowed notes and controller 85 next to a swallowed one;
// their passing rules out a match on a whole range.
TEST(DeckBridge, SwallowsTheControlsTheAssignmentsMustNotSeeAndPassesTheRest) {
  Bridge bridge;
  int flags = 0;
  EXPECT_TRUE(bridge.in({0xB0, 86, 5}, 0.0, &flags).empty());
  for (int note : {51, 53, 86}) {
    EXPECT_TRUE(bridge.in({0x90, note, 0x7F}).empty()) << note;
    EXPECT_TRUE(bridge.in({0x80, note, 0}).empty()) << note;
    EXPECT_TRUE(bridge.in({0x90, note, 0}).empty()) << note;
  }
  EXPECT_EQ(bridge.in({0xB0, 85, 5}), (Bytes{0xB0, 85, 5}));
  EXPECT_EQ(bridge.in({0x90, 52, 0x7F}), (Bytes{0x90, 52, 0x7F}));
  EXPECT_EQ(flags, 0) << "the plug-in never asks for a refresh";
}

// The channel is the low four bits of the status byte. Before the player has sent anything the
// device uses channel 1, so note 21 gives B0 4A 1E; after a message with status B1 the same note
// gives B1 4A 1E.
TEST(DeckBridge, BuiltMessagesFollowTheChannelOfThePlayersLastMessage) {
  Bridge bridge;
  EXPECT_EQ(bridge.out({0x90, 21, 0x7F}), cc(74, 30));
  bridge.in({0xB1, 85, 5});
  EXPECT_EQ(bridge.out({0x90, 21, 0x7F}), cc(74, 30, 2));
  EXPECT_EQ(bridge.out({0x90, 3, 0x7F}), (Bytes{0x91, 3, 0x7F})) << "a note outside the table, on channel 2";
  bridge.in({0xB1, 81, 65}, 0.0);
  bridge.in({0xB1, 81, 65}, 0.02);
  bridge.in({0xB1, 81, 65}, 0.04);
  EXPECT_EQ(bridge.in({0xB1, 81, 65}, 0.06), cc(126, 0x45, 2) + cc(127, 0x23, 2));
}

// ---- engine -> player ---------------------------------------------------------------------------

TEST(DeckBridge, EveryLedOfBothGroupsGetsItsCode) {
  // A row holds the group letter, the note and the code. Group A lights with controller 74 and
  // clears with 75, the other group with 77 and 78, and the code is the same for lighting and
  // clearing.
  const QStringList leds = dataLines("leds.txt");
  ASSERT_EQ(leds.size(), 29 + 14);
  Bridge bridge;
  for (const QString& line : leds) {
    const QStringList f = line.split(' ');
    const bool groupA = f[0] == "A";
    const int note = f[1].toInt();
    const int code = f[2].toInt();
    EXPECT_EQ(bridge.out({0x90, note, 0x40}), cc(groupA ? 74 : 77, code)) << line.toStdString();
    EXPECT_EQ(bridge.out({0x80, note, 0}), cc(groupA ? 75 : 78, code)) << line.toStdString();
    EXPECT_EQ(bridge.out({0x90, note, 0}), cc(groupA ? 75 : 78, code)) << "velocity 0 is off: " << line.toStdString();
  }
}

// Pitch bend carries 14 bits, the low seven first: 00 40 is 0x40 * 128 = 8192, the centre. The
// centre gives 0 and the top 100 on controller 104, while the bottom goes to controller 105.
TEST(DeckBridge, PitchAndPlatterPositionBecomeThePlayersDisplays) {
  Bridge bridge;
  EXPECT_EQ(bridge.out({0xE0, 0x00, 0x40}), cc(104, 0x00));  // 8192
  EXPECT_EQ(bridge.out({0xE0, 0x00, 0x00}), cc(105, 0x46));  // 0: 100 limited to 70
  EXPECT_EQ(bridge.out({0xE0, 0x7F, 0x7F}), cc(104, 0x64));  // 16383
  // Controller 77 lights a code and 78 clears the one lit before. A new device already clears 34
  // here, the code that value 0 lights.
  EXPECT_EQ(bridge.out({0xB0, 77, 127}), cc(77, 0x41) + cc(78, 0x22));
  EXPECT_EQ(bridge.out({0xB0, 77, 127}), cc(77, 0x41)) << "the same LED again: nothing to switch off";
  EXPECT_EQ(bridge.out({0xB0, 77, 0}), cc(77, 34) + cc(78, 0x41));
  EXPECT_EQ(bridge.out({0xB0, 7, 9}), cc(7, 9)) << "other controllers pass";
}

// ---- display ------------------------------------------------------------------------------------

/// The 32 messages of a text: codes at the positions of the line, the rest spaces.
Bytes textBytes(int line, const std::vector<int>& codes) {
  Bytes bytes;
  const QStringList positions = dataLines("textpositions.txt");
  EXPECT_EQ(positions.size(), 16);
  for (int p = 0; p < 16; ++p) {
    const QStringList f = positions[p].split(' ');
    const int code = p < int(codes.size()) ? codes[size_t(p)] : 32;
    // A data byte has only 7 bits while codes go beyond 127, so a code travels as two halves: 130
    // is 0x82, sent as 8 and then 2.
    bytes = bytes + cc(f[1 + 2 * line].toInt(), code >> 4) + cc(f[2 + 2 * line].toInt(), code & 15);
  }
  return bytes;
}

TEST(DeckBridge, TextFillsBothLinesToSixteenCharacters) {
  Bridge bridge;
  const Bytes ab = bridge.text(0, "AB");
  EXPECT_EQ(bridge.lastCount(), 32);
  // Six messages of three bytes written out by hand, so that textBytes() is itself checked against
  // plain numbers.
  EXPECT_EQ(Bytes(ab.begin(), ab.begin() + 18), cc(1, 4) + cc(33, 1) + cc(2, 4) + cc(34, 2) + cc(3, 2) + cc(35, 0));
  EXPECT_EQ(ab, textBytes(0, {'A', 'B'}));
  EXPECT_EQ(bridge.text(1, "0123456789abcdefghij"),
            textBytes(1, {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'}));
  EXPECT_EQ(bridge.text(1, ""), textBytes(1, {}));
  EXPECT_EQ(bridge.text(0, nullptr), textBytes(0, {}));
  EXPECT_TRUE(bridge.text(2, "AB").empty());
  EXPECT_EQ(bridge.lastCount(), 0);
  const Bytes accented = bridge.text(1, "\xC3\xA9");
  EXPECT_EQ(accented, textBytes(1, {130}));
  EXPECT_EQ(Bytes(accented.begin(), accented.begin() + 6), cc(14, 8) + cc(46, 2));
  EXPECT_EQ(bridge.text(0, "A\xE2\x82\xAC"), textBytes(0, {'A', '?', '?'})) << "a three-byte character";
  // A capital and a small Cyrillic letter share code 168; the third letter has no code.
  EXPECT_EQ(bridge.text(0, "\xD0\x9F\xD0\xBF\xD0\x80"), textBytes(0, {168, 168, '?'}));
  // The string is split because a hex escape takes in every hex digit that follows, A and B
  // included.
  EXPECT_EQ(bridge.text(0,
                        "\x01"
                        "AB"),
            textBytes(0, {'?', 'B'}))
      << "a control byte takes the next one along";
}

// A row starts with the first byte of a pair and the lowest second byte, both in hex, followed by
// 16 codes. In a row that starts C3 A0, cell 9 builds C3 A9, the letter that the text test expects
// as 130.
TEST(DeckBridge, EveryCodeOfTheCharacterTablesAtPositionZero) {
  const QStringList rows = dataLines("characters.txt");
  ASSERT_EQ(rows.size(), 10);
  Bridge bridge;
  for (const QString& row : rows) {
    const QStringList f = row.split(' ');
    ASSERT_EQ(f.size(), 18);
    const int first = f[0].toInt(nullptr, 16);
    const int base = f[1].toInt(nullptr, 16);
    for (int i = 0; i < 16; ++i) {
      const char text[] = {char(first), char(base + i), 0};
      const int code = f[2 + i] == "?" ? '?' : f[2 + i].toInt();
      EXPECT_EQ(bridge.text(0, text), textBytes(0, {code})) << row.toStdString() << " +" << i;
    }
  }
}

struct NumberCase {
  int kind;
  float value;
  Bytes expected;
  int count;
};

class Numbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(Numbers, NumbersBecomeDigitPairsAndIndicators) {
  Bridge bridge;
  EXPECT_EQ(bridge.number(GetParam().kind, GetParam().value), GetParam().expected);
  EXPECT_EQ(bridge.lastCount(), GetParam().count);
}

const Bytes kDecimalOff = cc(78, 10) + cc(78, 11) + cc(78, 12) + cc(78, 6);

// Digits travel in pairs. 128.7 is cut to 128 and becomes 1 and 28 (0x1C); 123.45 is shown to
// tenths and becomes 0, 12 and 34. Kind 2 sends its sign on controller 69 after the digits, 1 for
// plus and 2 for minus, so -8.5 gives 0, 85 and 2. The value -99999 puts 111 in the pairs, whereas
// -3 in kind 0 and -1 in kind 1 send nothing.
INSTANTIATE_TEST_SUITE_P(
    DeckBridge, Numbers,
    ::testing::Values(
        NumberCase{0, 128.7f, cc(64, 1) + cc(65, 0x1C), 2}, NumberCase{0, -99999.0f, cc(64, 0x6F) + cc(65, 0x6F), 2},
        NumberCase{0, -3.0f, {}, 0},
        NumberCase{1, 123.45f, cc(69, 0) + cc(70, 12) + cc(71, 34) + cc(77, 10) + cc(78, 11) + cc(78, 12) + cc(77, 6),
                   7},
        NumberCase{1, -99999.0f, cc(69, 0) + cc(70, 111) + cc(71, 111) + kDecimalOff, 7}, NumberCase{1, -1.0f, {}, 0},
        NumberCase{2, -8.5f, cc(70, 0) + cc(71, 0x55) + cc(69, 2) + cc(77, 10) + cc(78, 11) + cc(78, 12) + cc(78, 6),
                   7},
        NumberCase{2, 8.5f, cc(70, 0) + cc(71, 0x55) + cc(69, 1) + cc(77, 10) + cc(78, 11) + cc(78, 12) + cc(78, 6), 7},
        NumberCase{2, -99999.0f, cc(69, 0) + cc(70, 111) + cc(71, 111) + kDecimalOff, 7}, NumberCase{3, 5.0f, {}, 0},
        // Not a number shows nothing, a value beyond the digits their largest.
        NumberCase{0, std::nanf(""), {}, 0}, NumberCase{1, std::nanf(""), {}, 0}, NumberCase{2, std::nanf(""), {}, 0},
        NumberCase{0, 1e30f, cc(64, 99) + cc(65, 99), 2},
        NumberCase{0, std::numeric_limits<float>::infinity(), cc(64, 99) + cc(65, 99), 2},
        NumberCase{1, 1e30f, cc(69, 0) + cc(70, 99) + cc(71, 99) + cc(77, 10) + cc(78, 11) + cc(78, 12) + cc(77, 6), 7},
        NumberCase{2, -1e30f, cc(70, 99) + cc(71, 99) + cc(69, 2) + cc(77, 10) + cc(78, 11) + cc(78, 12) + cc(78, 6),
                   7}));

// The first of the four times shows in no digit: 0, 1, 2, 3 puts 1, 2, 3 on controllers 66 to 68.
// When it is -99999, all three become 111 and the indicators 7, 8 and 9 are cleared.
TEST(DeckBridge, TheTimeShowsItsIndicatorsOncePerChannel) {
  Bridge bridge;
  const Bytes digits = cc(66, 1) + cc(67, 2) + cc(68, 3);
  EXPECT_EQ(bridge.time(0, 0, 1, 2, 3), digits + cc(77, 7) + cc(77, 8) + cc(78, 9));
  EXPECT_EQ(bridge.time(0, 0, 1, 2, 3), digits);
  EXPECT_EQ(bridge.time(0, -99999, 1, 2, 3),
            cc(66, 111) + cc(67, 111) + cc(68, 111) + cc(78, 7) + cc(78, 8) + cc(78, 9));
  // The call before cleared indicators 7 and 8, yet only digits come back: what counts is that the
  // channel had its indicators once, not what is lit now.
  EXPECT_EQ(bridge.time(0, 0, 1, 2, 3), digits) << "channel 1's indicators were sent already";
  EXPECT_TRUE(bridge.time(1, 0, 1, 2, 3).empty());
  EXPECT_EQ(bridge.lastCount(), 0);
  bridge.in({0xB1, 85, 0});
  EXPECT_EQ(bridge.time(0, 0, 1, 2, 3),
            cc(66, 1, 2) + cc(67, 2, 2) + cc(68, 3, 2) + cc(77, 7, 2) + cc(77, 8, 2) + cc(78, 9, 2));
  EXPECT_EQ(bridge.time(0, 0, 1, 2, 3), cc(66, 1, 2) + cc(67, 2, 2) + cc(68, 3, 2));
}

}  // namespace
