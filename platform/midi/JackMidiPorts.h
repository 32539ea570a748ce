#pragma once
// JACK MIDI ports as Velk's MIDI ports: other clients' MIDI source ports are the inputs, their sink
// ports the outputs, by full JACK name ("ctl:out"). Opening one registers a port of Velk's client
// "Velk MIDI" and connects it. When the server goes away the open ports go dead (sends are
// dropped) and the next rescan lists no port; a rescan with a server running again finds its ports.
//
// Threads: any thread but the audio thread; inputs deliver on the client's input thread.

#include <memory>

#include "platform/midi/JackMidiClient.h"
#include "platform/midi/MidiPortSystem.h"

namespace Velk {

class JackMidiPorts : public MidiPortSystem {
public:
  /// Joins the default server when one runs (never starts one) and lists its ports.
  JackMidiPorts();
  ~JackMidiPorts() override;

  QStringList inputNames() const override { return _inputs; }
  QStringList outputNames() const override { return _outputs; }
  void rescan() override;
  std::unique_ptr<MidiInputPort> openInput(int index, MidiInputCallback& callback) override;
  std::unique_ptr<MidiOutputPort> openOutput(int index) override;

private:
  // Open ports keep their client; a rescan after the server went away starts a new one.
  std::shared_ptr<JackMidiClient> _client;
  QStringList _inputs;
  QStringList _outputs;
};

}  // namespace Velk
