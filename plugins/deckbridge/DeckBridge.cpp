/*
 * Translates MIDI between a player and the engine, and encodes text, numbers and times as
 * controller messages for the player's display. Incoming channel messages set the remembered
 * channel, and the messages built or passed on to the player afterwards go out on it. Incoming
 * results use message slots 0 and 1, outgoing and display results the slots from 2 up, so a result
 * holds until a later call of its own side overwrites its slot. Jog steps add up over several
 * calls before one yields a speed, and the platter position and time indicators depend on what
 * earlier calls sent.
 */
#include "DeckBridge.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kNoCode = 63;  // shown as a question mark

// Notes the engine sends for LEDs: note -> LED code; group A lights with controller 74 and goes
// off with 75, group B with 77 and 78.
struct Led {
  int note;
  int code;
};
constexpr Led kGroupA[] = {{1, 1},   {2, 2},   {4, 5},    {5, 7},    {6, 8},   {7, 9},   {18, 11}, {19, 13},
                           {20, 15}, {21, 30}, {23, 17},  {24, 19},  {25, 21}, {29, 43}, {30, 44}, {39, 29},
                           {40, 45}, {54, 35}, {55, 36},  {57, 64},  {64, 66}, {66, 38}, {67, 39}, {68, 40},
                           {69, 41}, {70, 58}, {114, 67}, {115, 68}, {116, 72}};
constexpr Led kGroupB[] = {{100, 2},  {101, 3},  {102, 4},  {103, 5},  {104, 16}, {105, 17}, {106, 20},
                           {107, 30}, {108, 31}, {109, 32}, {110, 33}, {111, 71}, {112, 72}, {113, 73}};

template <size_t N>
int ledCode(const Led (&table)[N], int note) {
  for (const Led& led : table)
    if (led.note == note)
      return led.code;
  // -1 can mean "no LED" because the codes in both tables are positive.
  return -1;
}

// The display's controllers of each text position: [line][position] for the high and the low
// four bits of the character.
constexpr int kTextHigh[2][16] = {{1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 88, 89, 90, 91},
                                  {14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 108, 109, 110, 111}};
constexpr int kTextLow[2][16] = {{33, 34, 35, 36, 37, 39, 40, 41, 42, 43, 44, 45, 92, 93, 94, 95},
                                 {46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 112, 117, 118, 119}};

// Display codes of two-byte characters by their second byte: 0xC2 0xA0..0xBF, 0xC3 0x80..0xBF and
// 0xC4 0x80..0xBF.
constexpr unsigned char kC2[32] = {32,  142, 99,  170, 63, 89,  58, 191, 34, 162, 187, 12, 45,  45,  187, 126,
                                   187, 180, 178, 179, 39, 184, 63, 46,  44, 177, 187, 13, 188, 189, 190, 185};
constexpr unsigned char kC3[64] = {193, 192, 208, 224, 209, 225, 226, 139, 195, 194, 210, 211, 197, 196, 212, 213,
                                   206, 138, 199, 198, 214, 230, 215, 42,  231, 201, 200, 216, 217, 228, 232, 141,
                                   129, 128, 144, 240, 145, 241, 242, 155, 131, 130, 146, 147, 133, 132, 148, 149,
                                   222, 154, 135, 134, 150, 167, 151, 186, 247, 137, 136, 152, 153, 245, 248, 228};
constexpr unsigned char kC4[64] = {209, 145, 209, 145, 65,  97,  235, 251, 67,  99,  67,  99,  203, 219, 68,  100,
                                   206, 222, 69,  101, 195, 131, 69,  101, 69,  101, 195, 131, 71,  103, 71,  103,
                                   71,  103, 71,  103, 72,  104, 72,  104, 197, 133, 197, 133, 197, 133, 73,  105,
                                   73,  105, 143, 159, 74,  106, 75,  107, 107, 76,  108, 76,  108, 207, 223, 207};

/// The display code of the character at text, and how many bytes it takes.
int decode(const unsigned char* text, int* used) {
  const unsigned char first = text[0];
  if (first >= 0x20 && first <= 0x7F) {
    *used = 1;
    return first;
  }
  // The caller passes a text that is not empty, so this reads at worst the terminator.
  const unsigned char second = text[1];
  if (second == 0) {  // the terminator ends the text; it is never taken as a second byte
    *used = 1;
    return kNoCode;
  }
  *used = 2;
  // The range checks keep the index inside the table: a second byte of 0xA9 after 0xC3 picks entry
  // 41 of 64.
  if (first == 0xC2 && second >= 0xA0 && second <= 0xBF)
    return kC2[second - 0xA0];
  if (first == 0xC3 && second >= 0x80 && second <= 0xBF)
    return kC3[second - 0x80];
  if (first == 0xC4 && second >= 0x80 && second <= 0xBF)
    return kC4[second - 0x80];
  // The upper and lower case of one Cyrillic letter share a code.
  if (first == 0xD0 && (second == 0x9F || second == 0xBF))
    return 168;
  return kNoCode;
}

}  // namespace

DeckBridge::DeckBridge() {
  // Gives each slot a complete three-byte message, a note with velocity 0, before any call fills
  // it.
  for (juce::MidiMessage& message : _messages)
    message = juce::MidiMessage(0x90, 0, 0, 0.0);
}

void DeckBridge::_build(int index, int controller, int value) {
  const int channel = std::min(std::max(_channel, 1), 16);
  // The status byte counts channels from 0, so channel 1 gives 0xB0. The masks keep both data
  // bytes within MIDI's seven bits.
  _messages[index] = juce::MidiMessage(0xB0 | (channel - 1), controller & 0x7F, value & 0x7F, 0.0);
}

// ---- player -> engine ---------------------------------------------------------------------------

void DeckBridge::handleIncoming(const juce::MidiMessage& in, juce::MidiMessage** out, int* outCount) {
  // Works on a copy because the input is const and the result must point to a message this object
  // owns.
  _messages[0] = in;
  out[0] = &_messages[0];
  const int size = in.getRawDataSize();
  // An empty message is passed on before its first byte is read below.
  if (size < 1) {
    *outCount = 1;
    return;
  }
  // Status bytes from 0xF0 up are system messages without a channel; they leave the remembered one
  // as it is.
  if (in.getRawData()[0] < 0xF0)
    _channel = in.getChannel();
  if (in.isController()) {
    const int controller = in.getControllerNumber();
    if (controller == 81)
      _jog(in, out, outCount);
    else
      *outCount = controller == 86 ? 0 : 1;
    return;
  }
  if (in.isNoteOnOrOff()) {
    // A count of 0 swallows these notes, both their on and their off, although out[0] is already
    // set.
    const int note = in.getNoteNumber();
    *outCount = note == 51 || note == 53 || note == 86 ? 0 : 1;
    return;
  }
  *outCount = 1;
}

// Collects steps until more than 0.05 s have passed, then turns them into one speed, sent as two
// controllers. Until then the count is 0 and the engine gets nothing.
void DeckBridge::_jog(const juce::MidiMessage& in, juce::MidiMessage** out, int* outCount) {
  const double t = in.getTimeStamp();
  // The first jog message has no predecessor, so it adds its steps but no time. The absolute value
  // keeps the sum from shrinking if a time stamp goes back.
  if (_jogLastTime >= 0.0)
    _jogElapsed += float(std::fabs(t - _jogLastTime));
  _jogLastTime = t;
  // 64 is standstill: 67 counts as 3 steps forward, 61 as 3 back.
  _jogTicks += float(in.getControllerValue() - 64);
  if (!(_jogElapsed > 0.05f)) {
    *outCount = 0;
    return;
  }
  const float ticks = _jogTicks > 0.0f ? _jogTicks + 0.5f : _jogTicks - 0.5f;
  const float speed = ticks / _jogElapsed * 0.00066666666f * 1.8f;
  // Only the sums restart. The last time stamp stays, so the gap to the next message counts in the
  // next interval.
  _jogTicks = 0.0f;
  _jogElapsed = 0.0f;
  // Squeezes any speed into 14 bits: the two branches meet at 8191.5 for standstill, forward rises
  // towards 16383 and backward falls towards 0. With 10 steps in 0.07 s, speed is 10.5 / 0.07 *
  // 0.0012 = 0.18 and the value 9441, sent as 73 and 97 (73 * 128 + 97).
  const float scaled = speed >= 0.0f ? 16383.0f * (1.0f - 0.5f / (speed + 1.0f)) : 16383.0f * 0.5f / (1.0f - speed);
  const int value = int(scaled);
  _build(0, 126, value / 128);
  _build(1, 127, value % 128);
  out[0] = &_messages[0];
  out[1] = &_messages[1];
  *outCount = 2;
}

// ---- engine -> player ---------------------------------------------------------------------------

void DeckBridge::handleOutgoing(const juce::MidiMessage& in, juce::MidiMessage** out, int* outCount) {
  out[0] = &_messages[2];
  *outCount = 1;
  if (in.isNoteOnOrOff()) {
    const int note = in.getNoteNumber();
    // No note is in both tables, so at most one of the two lookups succeeds. A note in neither
    // falls through to the pass-on at the end.
    const int a = ledCode(kGroupA, note);
    const int b = ledCode(kGroupB, note);
    if (a >= 0 || b >= 0) {
      const bool on = in.isNoteOn();  // a velocity of 0 is a note off
      _build(2, a >= 0 ? (on ? 74 : 75) : (on ? 77 : 78), a >= 0 ? a : b);
      return;
    }
  } else if (in.isPitchWheel()) {
    // Scales the 14-bit wheel to 0 to 1, with the centre 8192 at about 0.5.
    const float x = float(in.getPitchWheelValue()) * 0.00006103888f;
    // Each side of the centre has its own controller and sends a rounded distance: wheel 12288
    // gives 104 with 50, wheel 4096 gives 105 with 50. The lower side stops at 70, so wheel 0
    // sends 70 and not 100.
    if (x > 0.495f)
      _build(2, 104, std::min(int((x - 0.5f) * 200.0f + 0.5f), 100));
    else
      _build(2, 105, std::min(int((1.0f - 2.0f * x) * 100.0f + 0.5f), 70));
    return;
  } else if (in.isController() && in.getControllerNumber() == 77) {
    // Spreads 0 to 127 over the 32 codes 34 to 65: 64 becomes 15.6, rounds to 16 and gives 50.
    const int led = int(float(in.getControllerValue()) * 0.007874016f * 31.0f + 0.5f) + 34;
    _build(2, 77, led);
    // The previous LED goes off only when the position moved to another one; otherwise the second
    // message would switch off the LED just lit.
    if (led != _lastPositionLed) {
      _build(3, 78, _lastPositionLed);
      _lastPositionLed = led;
      out[1] = &_messages[3];
      *outCount = 2;
    }
    return;
  }
  // Everything not translated above is copied; channel messages move to the player's channel,
  // while system messages stay unchanged.
  _messages[2] = in;
  if (in.getRawDataSize() > 0 && in.getRawData()[0] < 0xF0)
    _messages[2].setChannel(std::min(std::max(_channel, 1), 16));
}

// ---- display ------------------------------------------------------------------------------------

void DeckBridge::setText(int line, const char* text, juce::MidiMessage** out, int* outCount) {
  if (line != 0 && line != 1) {
    *outCount = 0;
    return;
  }
  // A null text counts as empty and blanks the line.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text ? text : "");
  for (int position = 0; position < 16; ++position) {
    // Positions count characters, not bytes, and text beyond 16 characters is dropped. Once the
    // terminator is reached, bytes stays on it.
    int code = 32;  // the rest of the line is blank
    if (*bytes) {
      int used = 1;
      code = decode(bytes, &used);
      bytes += used;
    }
    _build(2 + 2 * position, kTextHigh[line][position], code >> 4);
    _build(3 + 2 * position, kTextLow[line][position], code & 15);
    out[2 * position] = &_messages[2 + 2 * position];
    out[2 * position + 1] = &_messages[3 + 2 * position];
  }
  *outCount = 32;
}

void DeckBridge::setNumber(int kind, float value, juce::MidiMessage** out, int* outCount) {
  int count = 0;
  auto add = [&](int controller, int v) {
    _build(2 + count, controller, v);
    out[count] = &_messages[2 + count];
    ++count;
  };
  // The marker is negative itself, so it is recognised before the tests for negative values.
  const bool blank = value == float(Velk::kTranslatorBlank);
  // Not a number shows nothing; a value beyond the four digits shows 9999. Converting either to
  // int as it stands would be undefined.
  if (std::isnan(value)) {
    *outCount = 0;
    return;
  }
  constexpr float kMostShown = 9999.0f;  // four digits, as a whole or as tenths
  switch (kind) {
    case 0: {
      // The fraction is cut off, not rounded: 128.7 shows as 128, sent as the digit pairs 1 and
      // 28. A pair is at most 99, so 111 is free to mean blank.
      const int n = blank ? 0 : int(std::clamp(value, -kMostShown, kMostShown));
      add(64, blank ? 111 : n / 100);
      add(65, blank ? 111 : n % 100);
      *outCount = !blank && value < 0.0f ? 0 : count;
      return;
    }
    case 1:
    case 2:
      if (blank) {
        for (const auto& [controller, v] :
             {std::pair{69, 0}, {70, 111}, {71, 111}, {78, 10}, {78, 11}, {78, 12}, {78, 6}})
          add(controller, v);
      } else if (kind == 1) {
        if (value < 0.0f) {
          *outCount = 0;
          return;
        }
        // Tenths in four digits: 123.4 becomes 1234, sent as 12 and 34; the display tops out at
        // 999.9.
        const int e = int(std::min(value * 10.0f, kMostShown));
        for (const auto& [controller, v] :
             {std::pair{69, 0}, {70, e / 100}, {71, e % 100}, {77, 10}, {78, 11}, {78, 12}, {77, 6}})
          add(controller, v);
      } else {
        const int e = int(std::min(std::fabs(value) * 10.0f, kMostShown));
        // The digits carry the absolute value, so the sign goes separately on controller 69: -5.3
        // sends 0, 53 and sign 2.
        const int sign = value > 0.0f ? 1 : value < 0.0f ? 2 : 0;
        for (const auto& [controller, v] :
             {std::pair{70, e / 100}, {71, e % 100}, {69, sign}, {77, 10}, {78, 11}, {78, 12}, {78, 6}})
          add(controller, v);
      }
      *outCount = count;
      return;
    default:
      return;
  }
}

void DeckBridge::setTime(int number, int time1, int time2, int time3, int time4, juce::MidiMessage** out,
                         int* outCount) {
  if (number != 0)
    return;
  int count = 0;
  auto add = [&](int controller, int v) {
    _build(2 + count, controller, v);
    out[count] = &_messages[2 + count];
    ++count;
  };
  // Only time1 decides whether the display is blanked; its value is not sent otherwise.
  if (time1 == Velk::kTranslatorBlank) {
    for (const auto& [controller, v] : {std::pair{66, 111}, {67, 111}, {68, 111}, {78, 7}, {78, 8}, {78, 9}})
      add(controller, v);
  } else {
    add(66, time2);
    add(67, time3);
    add(68, time4);
    bool indicators = false;
    // The indicators go out once per channel, with its first time that is not blank, and only for
    // channels 1 and 2. The remembered channel decides which flag is used up.
    if (_firstTimeChannel1 && _channel == 1) {
      _firstTimeChannel1 = false;
      indicators = true;
    } else if (_firstTimeChannel2 && _channel == 2) {
      _firstTimeChannel2 = false;
      indicators = true;
    }
    if (indicators)
      for (const auto& [controller, v] : {std::pair{77, 7}, {77, 8}, {78, 9}})
        add(controller, v);
  }
  *outCount = count;
}
