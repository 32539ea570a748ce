#pragma once
// Several backends' ports in one list, each backend's after the one before: the system's MIDI
// ports are the ALSA sequencer's first, then JACK's.

#include <memory>
#include <vector>

#include "platform/midi/MidiPortSystem.h"

namespace Velk {

class CombinedMidiPorts : public MidiPortSystem {
public:
  explicit CombinedMidiPorts(std::vector<std::unique_ptr<MidiPortSystem>> backends);

  /// ALSA's ports, then JACK's.
  static std::unique_ptr<MidiPortSystem> createSystemPorts();

  QStringList inputNames() const override;
  QStringList outputNames() const override;
  void rescan() override;
  std::unique_ptr<MidiInputPort> openInput(int index, MidiInputCallback& callback) override;
  std::unique_ptr<MidiOutputPort> openOutput(int index) override;

private:
  std::vector<std::unique_ptr<MidiPortSystem>> _backends;
};

}  // namespace Velk
