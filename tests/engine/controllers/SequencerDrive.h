#pragma once
// A JACK client of the test that drives the engine's sequencer once per period as the engine's
// drive does: free-running, no master deck.

#include <jack/jack.h>

#include "engine/audio/Sequencer.h"
#include "support/JackServer.h"

struct SequencerDrive {
  SequencerDrive(const TestSupport::JackServer& server, Sequencer* sequencer) : sequencer(sequencer) {
    jack_status_t status{};
    client =
        jack_client_open("drive", jack_options_t(JackNoStartServer | JackServerName), &status, server.name().c_str());
    if (!client)
      return;
    rate = jack_get_sample_rate(client);
    jack_set_process_callback(client, &SequencerDrive::process, this);
    jack_activate(client);
  }
  ~SequencerDrive() {
    if (client)
      jack_client_close(client);
  }
  SequencerDrive(const SequencerDrive&) = delete;
  SequencerDrive& operator=(const SequencerDrive&) = delete;

  static int process(jack_nframes_t frames, void* self) {
    auto* d = static_cast<SequencerDrive*>(self);
    d->sequencer->advanceFreeRunning();
    d->sequencer->processBlock(-1, -1.0, d->sequencer->getBarPhase(), frames / d->rate, -1.0, -1.0, false);
    return 0;
  }

  Sequencer* sequencer;
  jack_client_t* client = nullptr;
  double rate = 44100.0;
};
