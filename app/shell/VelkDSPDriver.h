#pragma once
// The engine host's driver: every sound-card block goes to the engine's own drive entry point with
// the channels the engine's routing selects.

#include <QString>
#include <atomic>
#include <cstdint>

#include "app/shell/ReWireDSP.h"
#include "engine/api/VelkDSP.h"
#include "engine/api/VelkEngineApi.h"

/// The driver of the engine-host role: a ReWire-mixer driver (ReWireDSP) that loads the engine
/// library and, once per sound-card block, calls its 25-argument entry point VelkDriveAudio with
/// the device channels that the routing record selects for each of the engine's buses. The engine
/// reaches the routing record through the VelkDSP interface that the device manager hands out.
///
/// A block larger than the engine was told to expect (the announced block size, never more than
/// the 8192 frames the device was opened with) is driven in consecutive pieces, so the engine never
/// writes past its own buffers whatever block size the sound card delivers.
///
/// Threads:
/// - process runs on the audio thread. It reads the routing record (atomics written by the engine
///   thread, relaxed: a block may see one field new and another old), the drive entry point and the
///   block limit (atomics), resolves the buffers into arrays on its stack and calls the engine; it
///   allocates nothing, takes no lock and makes no system call.
/// - setAudioFormat publishes the block limit before the device starts delivering blocks of it.
/// - requestClose comes from the engine thread (or the main thread on a termination signal) after
///   the audio has stopped; it clears the setAudioDeviceManager entry point, which the main thread
///   reads after its event loop.
class VelkDSPDriver : public ReWireDSP, public VelkDSP {
  Q_OBJECT
public:
  /// Opens the ReWire system as a mixer (see ReWireDSP).
  explicit VelkDSPDriver(QObject* parent = nullptr);

  /// Loads the engine library, opens its device (launching the panel unless noPanel) and resolves
  /// "setAudioDeviceManager", "setDebugOutput" and "VelkDriveAudio"; true when the first and the
  /// last were found.
  virtual bool loadEngine(const QString& libraryPath, bool noPanel);

  /// The engine's setAudioDeviceManager entry point; null when missing or after a close request.
  VelkSetAudioDeviceManagerProc setAudioDeviceManagerEntry() const {
    return _setAudioDeviceManager.load(std::memory_order_acquire);
  }
  /// The engine's setDebugOutput entry point, or null.
  VelkSetDebugOutputProc setDebugOutputEntry() const { return _setDebugOutput; }
  /// Blocks delivered by the sound card and driven since the engine was loaded.
  quint64 drivenBlocks() const { return _drivenBlocks.load(std::memory_order_relaxed); }

  /// The device channels of one routing value: 0 routes nothing, k > 0 the pair k-1 and k, k < 0
  /// the single channel -k-1 (as left); a channel past count or without a buffer is null, and the
  /// right one is taken only when the left one is there.
  template <typename Sample>
  static void resolveChannels(int32_t routing, Sample* const* channels, int count, Sample*& left, Sample*& right) {
    left = nullptr;
    right = nullptr;
    if (routing == 0 || !channels)
      return;
    const int64_t first = routing > 0 ? int64_t(routing) - 1 : -int64_t(routing) - 1;
    if (first >= count || !channels[first])
      return;
    left = channels[first];
    if (routing > 0 && first + 1 < count)
      right = channels[first + 1];
  }

  // ---- VelkDSP ----
  /// The routing record the audio thread reads every block.
  VelkDSPRouting& routing() override { return _routing; }

  // ---- iDSP ----
  /// Announces the format to the engine and bounds the frames of each drive call.
  void setAudioFormat(double sampleRate, int blockSize) override;
  /// Clears the setAudioDeviceManager entry point, then asks for the shut-down.
  bool requestClose() override;
  /// Clears the outputs and drives the engine with the routed channels.
  void process(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
               int numFrames) override;

private:
  VelkDSPRouting _routing;
  // Resolved on the main thread before the audio is attached; cleared by requestClose.
  std::atomic<VelkSetAudioDeviceManagerProc> _setAudioDeviceManager{nullptr};
  VelkSetDebugOutputProc _setDebugOutput = nullptr;
  // Published on the main thread before the driver is attached to the audio device; read per block.
  std::atomic<VelkDriveAudioProc> _driveAudio{nullptr};
  // The largest piece one drive call gets: written by setAudioFormat, read per block.
  std::atomic<int> _maxFrames{kMaxBlockSize};
  // Counted by the audio thread, read by anyone.
  std::atomic<quint64> _drivenBlocks{0};
};
