#pragma once
// The channel messages the controller layer sends, built with the channel clamped to 1..16 before
// JUCE's factories see it (they assert on a channel out of range in debug builds, and older JUCE
// versions masked it, so that 17 left as channel 1), and the velocity taken as a byte (the float
// overload scales by 127).

#include <juce_audio_basics/juce_audio_basics.h>

namespace Velk::MidiMessages {

/// The channel a message is sent on: below 1 is 1, above 16 is 16.
int clampChannel(int channel);

juce::MidiMessage controllerEvent(int channel, int controller, int value);
juce::MidiMessage noteOn(int channel, int note, juce::uint8 velocity);
/// Note off with velocity 0.
juce::MidiMessage noteOff(int channel, int note);
/// position: the 14-bit value, 0..16383.
juce::MidiMessage pitchWheel(int channel, int position);
/// Polyphonic key pressure.
juce::MidiMessage aftertouchChange(int channel, int note, int value);
juce::MidiMessage programChange(int channel, int program);
juce::MidiMessage channelPressureChange(int channel, int pressure);

}  // namespace Velk::MidiMessages
