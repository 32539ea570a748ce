#pragma once
// The Device's track preview: plays a file for pre-listening without a deck, into the cue bus, into
// the deck channels routed to it, or into a pair of its own (the Device picks one every block), and
// repeats it until stopped. It reports its play position to the listener from idle.
//
// Threads: the three mix calls run on the audio thread and neither allocate nor lock; the rest on
// the engine thread. The flags are atomics, each declared with who writes and who reads it.

#include <QString>
#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "common/state/RefCounted.h"
#include "engine/audio/TrackPreview.h"
#include "engine/sources/samplers/PlayerSource.h"

class DeckSource;
class Device;
class EngineListener;

class TrackPreviewPlayer : public TrackPreview {
public:
  static constexpr int kChannels = 4;
  /// The deck number of the preview's source.
  static constexpr int kPreviewDeck = 5;

  TrackPreviewPlayer(EngineListener* listener, Device* device);
  ~TrackPreviewPlayer() override;

  void setFile(const QString& path) override;
  QString file() const override { return _file; }
  void unload() override;
  /// Routing into deck channel 0..3: the first flag loads and plays the preview file, clearing the
  /// last one unloads it (the file stays set).
  void setToChannel(int channel, bool on) override;
  bool toChannel(int channel) const override;
  void setActive(bool active) override { _active = active; }
  bool isActive() const override { return _active; }
  void setPosition(double fraction) override;
  void setSampleRate(double sampleRate) override;
  void setBlockSize(int frames) override;
  /// The source's tick and the position report.
  void idle() override;

  void mixToCue(int frames) override;
  /// Adds the block into the deck pairs (left 2c, right 2c + 1) of the channels routed to it.
  void mixToChannels(double** pairs, int frames) override;
  /// Overwrites the pair with the block.
  void mixToPair(double* left, double* right, int frames) override;

  /// Plays the preview file from where the source stands.
  void play();
  /// Stops and rewinds.
  void stop();
  bool isPlaying() const { return _playing.load(std::memory_order_relaxed); }
  /// The current source (engine thread; tests).
  DeckSource& source() const { return _source.engine(); }

private:
  std::unique_ptr<DeckSource> _createSource() const;
  /// Renders the next block into the arrays; false (after rewinding at the end) when nothing was
  /// rendered.
  bool _render(int frames);

  ilx::WeakPtr<EngineListener> _listener;
  ilx::WeakPtr<Device> _device;

  // Engine thread.
  QString _file;
  double _sampleRate = 44100.0;
  double _lastPosition = 0.0;
  bool _active = false;

  // Written by the engine thread, read by the audio thread (relaxed).
  std::atomic<bool> _playing{false};
  std::array<std::atomic<bool>, kChannels> _toChannel{};

  // Audio thread: the last block rewound the source.
  bool _rewound = false;

  // Sized by setBlockSize on the engine thread while no block runs; filled by the audio thread.
  std::vector<double> _left, _right;
  PlayerSource _source;
};
