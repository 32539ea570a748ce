#pragma once
// The Device's track preview player: plays a file for pre-listening without a deck. It keeps one
// routing flag per deck channel and an active flag, which the master-section forwarder manages.
//
// Threads: set on the engine thread; the three mix calls run on the audio thread inside the Device's
// block.

#include <QString>

class TrackPreview {
public:
  virtual ~TrackPreview() = default;
  /// Stores the preview file; while the preview is active, loads it into its source and plays it.
  virtual void setFile(const QString& path) = 0;
  /// The preview file; empty when none is set.
  virtual QString file() const = 0;
  /// Takes the preview out of the cue bus, stops it and unloads its source.
  virtual void unload() = 0;
  /// Routing of the preview into deck channel 0 to 3.
  virtual void setToChannel(int channel, bool on) = 0;
  virtual bool toChannel(int channel) const = 0;
  /// Set while at least one routing flag is set.
  virtual void setActive(bool active) = 0;
  virtual bool isActive() const = 0;
  /// Jumps to a fraction (0 to 1) of the preview track.
  virtual void setPosition(double fraction) = 0;
  virtual void setSampleRate(double sampleRate) = 0;
  virtual void setBlockSize(int frames) = 0;
  virtual void idle() = 0;

  // --- Block (audio thread); each reads the next preview block and stops at the end of the track ---
  /// Adds the block to the Device's cue bus as source -1.
  virtual void mixToCue(int frames) = 0;
  /// Adds the block, times the preview gain, into the deck pairs (left 2i, right 2i + 1) routed to it.
  virtual void mixToChannels(double** pairs, int frames) = 0;
  /// Adds the block into one pair.
  virtual void mixToPair(double* left, double* right, int frames) = 0;
};
