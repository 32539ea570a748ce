#pragma once
// Writes the panel's waveform requests on pipe 3: beat-grid edits and mouse scratching of the
// waveform widgets, and the model's word on tempo anchors. Each request is one record handed at
// once to pipe 3's sized send; there is no queue and no answer. The context object owns the writer
// and hands it to the waveform widgets.
//
// Threads: GUI thread (the pipe handler's own lock serialises the send).

#include <cstdint>

#include "app/panel/WaveformPipeRecords.h"

namespace Velk {
class ReWireMessageHandlerManager;
}

class WaveformRequestWriter {
public:
  /// Sends through handler 3 of the panel's pipes (not owned); null for an offline panel.
  explicit WaveformRequestWriter(Velk::ReWireMessageHandlerManager* pipes) : _pipes(pipes) {}

  /// Moves the deck's beat grid by offset frames.
  void shiftBeatGrid(int deck, int offset);
  /// Sets (or removes) a tempo anchor at the beat at position.
  void setBeatAnchor(int deck, int position, bool set);
  void moveBeatAnchor(int deck, int anchorPosition, int newPosition);
  /// Whether the deck's track has tempo anchors (0 or 1).
  void setTrackHasAnchors(int deck, int value);
  /// 1 while the mouse holds the deck's waveform for scratching, 0 when it lets go.
  void setMouseScratchTouch(int deck, int value);
  void mouseScratchOrNudge(int deck, float amount);

private:
  /// Sends one request; dropped while the panel has fewer than four pipes.
  void _send(int deck, WaveformRequestType type, uint32_t first, int32_t second, int size);

  Velk::ReWireMessageHandlerManager* const _pipes;
};
