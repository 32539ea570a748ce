#pragma once
// The cue bus: sums what the DJ pre-listens in the headphones (the decks whose PFL switch is on and
// the track preview), renders that sum into the sampler recording pair and blends it with the master
// mix into the headphone pair. In split mode the headphones carry the mono cue on the left ear and
// the mono master on the right ear instead.
//
// Threads: setBlockSize runs on the engine thread while no block is processed (audio-format change);
// the block operations (beginBlock to blend) run on the audio thread and never allocate or lock; the
// switches (enableSource, disableSource, setSplitMode, setPreviewOn) come from the control path and
// take effect at the next block. A block operation called out of order (before setBlockSize, with
// more frames than set up, a split call outside split mode) fails a VELK_RT_ASSERT and does only
// what is safe.

#include <array>
#include <atomic>
#include <vector>

class MixBus {
public:
  /// Number of deck sources with a PFL switch.
  static constexpr int kSources = 4;

  MixBus() = default;
  MixBus(const MixBus&) = delete;
  MixBus& operator=(const MixBus&) = delete;

  // --- Set-up (engine thread, no block in progress) ---

  /// Sizes every block to frames samples and clears it; the only call that allocates.
  void setBlockSize(unsigned frames);

  // --- Block operations (audio thread) ---

  /// Clears the cue sum and the split blocks for frames samples.
  void beginBlock(int frames);
  /// Adds one source's block to the cue sum; the first enabled deck (or, with no deck enabled,
  /// source -1: the track preview) also reports its bar position and tempo.
  void addSource(int source, const double* left, const double* right, int count, int samplesToBar, double tempo);
  /// Adds a source to the split-mode cue pair (split mode only).
  void addSplitSource(const double* left, const double* right, int count);
  /// Copies the master pair that left the engine, for the right ear of split mode (split mode only).
  void setMasterSplit(const float* left, const float* right, int count);
  /// Writes the cue sum times volume into left/right, 3 dB down for each enabled deck past the first.
  void render(double* left, double* right, int count, double volume) const;
  /// Turns the master pair in left/right into the headphone mix, in place; cueMix runs from 0 (cue
  /// only) to 1 (master only).
  void blend(double* left, double* right, double cueMix, int count) const;

  /// Bar position stored with the first active source's block.
  int samplesToBar() const { return _samplesToBar; }
  /// Tempo stored with the first active source's block.
  double tempo() const { return _tempo; }

  // --- Switches (control path) ---

  void setSplitMode(bool on);
  /// Turns a deck's PFL switch on (source 0 to 3; others are ignored). Always returns true.
  bool enableSource(int source);
  /// Turns a deck's PFL switch off (source 0 to 3; others are ignored). Always returns true.
  bool disableSource(int source);
  void setPreviewOn(bool on);

  /// Number of enabled deck sources.
  int activeSources() const { return _activeSources.load(std::memory_order_relaxed); }
  /// Lowest enabled deck source, -1 when none is.
  int firstActiveSource() const { return _firstActiveSource.load(std::memory_order_relaxed); }

private:
  bool _setSource(int source, bool enabled);
  /// count limited to the allocated block size.
  int _frames(int count) const;

  // Blocks: sized by setBlockSize while no block runs, then written and read on the audio thread only.
  std::vector<double> _leftStream, _rightStream;
  // [0], [1] the cue pair summed in split mode; [2], [3] the master pair copied in split mode.
  std::array<std::vector<double>, 4> _splitStream;

  // Written on the audio thread by addSource, read there and by the Device on the same thread.
  int _samplesToBar = 0;
  double _tempo = 0.0;

  // Written by the control path, read by the audio thread at the next block: relaxed atomics, each
  // value stands on its own and a block that sees a switch one block late is harmless. The switches
  // of enableSource/disableSource come from one control thread at a time, which keeps the counts
  // consistent with the flags.
  std::atomic<bool> _splitMode{false};
  std::array<std::atomic<bool>, kSources> _sourceEnabled{};
  std::atomic<int> _activeSources{0};
  std::atomic<int> _firstActiveSource{-1};
  std::atomic<bool> _previewOn{false};
};
