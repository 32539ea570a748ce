#pragma once
// ALSA sequencer ports as Velk's MIDI ports, through JUCE's ALSA MIDI. A port is opened by the
// identifier it had at the last rescan and keeps that scan's name. Without a sequencer device
// (/dev/snd/seq) the backend lists nothing and never calls into ALSA, so nothing is printed.
//
// Threads: any thread but the audio thread; inputs deliver on JUCE's ALSA input thread.

#include <juce_audio_devices/juce_audio_devices.h>

#include "platform/midi/MidiPortSystem.h"

namespace Velk {

class AlsaMidiPorts : public MidiPortSystem {
public:
  /// The sequencer device whose presence says whether ALSA MIDI exists here.
  static constexpr const char* kSequencerDevice = "/dev/snd/seq";

  AlsaMidiPorts();

  QStringList inputNames() const override;
  QStringList outputNames() const override;
  void rescan() override;
  std::unique_ptr<MidiInputPort> openInput(int index, MidiInputCallback& callback) override;
  std::unique_ptr<MidiOutputPort> openOutput(int index) override;

private:
  juce::Array<juce::MidiDeviceInfo> _inputs;
  juce::Array<juce::MidiDeviceInfo> _outputs;
};

}  // namespace Velk
