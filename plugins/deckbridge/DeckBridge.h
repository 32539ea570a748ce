#pragma once
// One player's dialect and display behind the translator plug-in functions: jog steps become an
// absolute 14-bit speed, a few player messages are swallowed, notes become LED codes, the pitch
// and platter position become the player's displays, and text, numbers and times become the
// controller pairs of its display. Every result points to one of the object's own messages, which
// the calls share: the engine serialises the calls of one object.

#include <cstdint>

#include "engine/controllers/TranslatorAbi.h"

class DeckBridge {
public:
  DeckBridge();
  virtual ~DeckBridge() = default;

  void handleIncoming(const juce::MidiMessage& in, juce::MidiMessage** out, int* outCount);
  void handleOutgoing(const juce::MidiMessage& in, juce::MidiMessage** out, int* outCount);
  void setText(int line, const char* text, juce::MidiMessage** out, int* outCount);
  void setNumber(int kind, float value, juce::MidiMessage** out, int* outCount);
  void setTime(int number, int time1, int time2, int time3, int time4, juce::MidiMessage** out, int* outCount);

  /// The blank marker of the display calls.
  static constexpr int kBlank = -99999;

private:
  /// Message index becomes controller number with value, on the remembered channel.
  void _build(int index, int controller, int value);
  void _jog(const juce::MidiMessage& in, juce::MidiMessage** out, int* outCount);

  juce::MidiMessage _messages[34];
  bool _firstTimeChannel1 = true;
  bool _firstTimeChannel2 = true;
  float _jogTicks = 0.0f;
  float _jogElapsed = 0.0f;
  // A double: time stamps count from boot or from the server's start, where a float would no
  // longer resolve the gaps between jog messages.
  double _jogLastTime = -1.0;
  int32_t _lastPositionLed = 34;
  int32_t _channel = 1;
};
