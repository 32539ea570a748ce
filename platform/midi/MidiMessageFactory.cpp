/*
 * Builds each message with the JUCE factory of the same name, passing the channel through
 * clampChannel first. The other arguments go on unchanged, so keeping them in range is up to the
 * caller.
 */
#include "platform/midi/MidiMessageFactory.h"

#include <algorithm>

namespace Velk::MidiMessages {

int clampChannel(int channel) {
  // Channels count from 1 here, so a 0-based channel must be raised by one first: 0 and 1 both
  // give 1.
  return std::clamp(channel, 1, 16);
}

juce::MidiMessage controllerEvent(int channel, int controller, int value) {
  return juce::MidiMessage::controllerEvent(clampChannel(channel), controller, value);
}

juce::MidiMessage noteOn(int channel, int note, juce::uint8 velocity) {
  return juce::MidiMessage::noteOn(clampChannel(channel), note, velocity);
}

juce::MidiMessage noteOff(int channel, int note) {
  return juce::MidiMessage::noteOff(clampChannel(channel), note);
}

// The wheel's centre is 8192.
juce::MidiMessage pitchWheel(int channel, int position) {
  return juce::MidiMessage::pitchWheel(clampChannel(channel), position);
}

juce::MidiMessage aftertouchChange(int channel, int note, int value) {
  return juce::MidiMessage::aftertouchChange(clampChannel(channel), note, value);
}

juce::MidiMessage programChange(int channel, int program) {
  return juce::MidiMessage::programChange(clampChannel(channel), program);
}

juce::MidiMessage channelPressureChange(int channel, int pressure) {
  return juce::MidiMessage::channelPressureChange(clampChannel(channel), pressure);
}

}  // namespace Velk::MidiMessages
