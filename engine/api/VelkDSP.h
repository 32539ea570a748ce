#pragma once
// The main program's audio driver object as the engine sees it: the routing record that tells the
// host's audio callback which channels of the sound card carry which of the engine's buses.

#include <atomic>
#include <cstddef>
#include <cstdint>

/// Which sound-card channels the host's audio callback hands to the engine for each bus. A channel
/// field holds 0 (nothing routed), a positive n (the stereo pair of channels n and n+1, counted
/// from 1) or a negative n (the single channel -n); a channel beyond the device's channel count is
/// ignored. The mixer-mode flag is stored for the engine and not read by the host.
///
/// Threads: the engine thread writes the fields, the host's audio thread reads them at the start
/// of every block. Each field is a lock-free atomic of its own (relaxed): a block may see a new
/// master channel together with an old cue channel, which only routes one block the old way, and
/// the audio thread never waits.
struct VelkDSPRouting {
  static constexpr int kDeckCount = 4;

  std::atomic<bool> mixerMode{false};
  std::atomic<int32_t> masterOutput{0};
  std::atomic<int32_t> cueOutput{0};
  std::atomic<int32_t> furtherInput{0};
  std::atomic<int32_t> samplerOutput{0};
  std::atomic<int32_t> deckOutputs[kDeckCount]{};
  std::atomic<int32_t> lineInputs[kDeckCount]{};
  std::atomic<int32_t> controlInputs[kDeckCount]{};
};

static_assert(std::atomic<int32_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the audio thread reads the routing without locks");
// The same layout as the plain record (bool, then 16 int32 fields from offset 4): 68 bytes.
static_assert(sizeof(std::atomic<bool>) == 1 && sizeof(std::atomic<int32_t>) == 4, "atomics keep the plain widths");
static_assert(offsetof(VelkDSPRouting, masterOutput) == 4 && offsetof(VelkDSPRouting, samplerOutput) == 16 &&
                  offsetof(VelkDSPRouting, deckOutputs) == 20 && offsetof(VelkDSPRouting, lineInputs) == 36 &&
                  offsetof(VelkDSPRouting, controlInputs) == 52,
              "routing field offsets");
static_assert(sizeof(VelkDSPRouting) == 68, "routing record size");

/// The host's audio driver object: it calls the engine's drive entry point once per block with the
/// channel buffers that its routing record selects. The main program owns it; the engine only
/// writes the routing through the pointer that the audio device manager returns.
class VelkDSP {
public:
  virtual ~VelkDSP() = default;
  /// The routing record read by the host's audio callback at the start of every block.
  virtual VelkDSPRouting& routing() = 0;
};
