#pragma once
// The program's own audio device manager: its buffer-size list and its engine driver.

#include <QStringList>
#include <atomic>
#include <functional>

#include "app/shell/AudioDeviceManager.h"

class VelkDSPDriver;

/// The audio device manager the engine host creates: it lists the buffer sizes the program offers
/// (a fixed set of candidates and the device's current size, each only when the device supports
/// it) and hands the engine its driver's routing record.
///
/// Threads: as AudioDeviceManager; the driver pointer is written by setDSP (main thread) and read
/// by the engine thread, atomically.
class VelkAudioDeviceManager : public AudioDeviceManager {
  Q_OBJECT
public:
  /// Opens the default device (see AudioDeviceManager).
  explicit VelkAudioDeviceManager(QObject* parent = nullptr);

  /// The listed buffer sizes: the candidates 256 to 4096 and the current size, ascending, each
  /// kept when supported says so.
  static QStringList listedBufferSizes(int currentSize, const std::function<bool(int)>& supported);

  /// Remembers the DSP as the engine driver when it is one, then attaches it.
  void setDSP(iDSP* dsp) override;
  /// The attached engine driver, or null.
  VelkDSPDriver* velkDSP() const { return _velkDsp.load(std::memory_order_acquire); }
  /// The engine driver's routing holder, for the engine.
  VelkDSP* dsp() override;

protected:
  QStringList rebuildBufferSizes(juce::AudioIODevice* device) override;

private:
  std::atomic<VelkDSPDriver*> _velkDsp{nullptr};
};
