#pragma once
// The engine host's sound card: the audio toolkit's device manager with the lists and choices the
// engine's audio-device control shows and changes.

#include <juce_audio_devices/juce_audio_devices.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>

#include "engine/api/AudioDeviceManagerInterface.h"

class AudioDevice;
class iDSP;

/// The main program's audio device manager in the engine-host role: JUCE's device manager (with
/// its ALSA and JACK types) as a Qt object that offers the engine what its audio-device control
/// needs: the driver types, devices, sample rates, buffer sizes and channel pairs as texts, the
/// position of the current choice in each list, and the operations that change them. It owns the
/// audio callback (AudioDevice) through which the attached DSP drives the engine, and opens the
/// default device with 12 input and 12 output channels when it is made.
///
/// Threads: the engine calls the operations on its engine thread, the host on the main thread.
/// Every operation that touches the toolkit runs on the JUCE message thread (JuceMessageThread)
/// and waits for it there, which is where the toolkit expects its device work and which also
/// serialises the callers, so the manager needs no lock of its own; the list cache and the pending
/// device index are touched only there. The signals are emitted on the calling thread. The audio
/// thread only runs the callback.
class AudioDeviceManager : public QObject, public juce::AudioDeviceManager, public AudioDeviceManagerInterface {
  Q_OBJECT
public:
  /// Channels opened in each direction; pairs beyond them are never listed.
  static constexpr int kOpenChannels = 12;

  /// Creates the audio callback and opens the default device of the default type.
  explicit AudioDeviceManager(QObject* parent = nullptr);
  /// Removes the callback and closes the device.
  ~AudioDeviceManager() override;

  // ---- The lists and positions ----
  /// Attaches the DSP that the callback drives (null detaches) and emits dspSet().
  virtual void setDSP(iDSP* dsp);
  /// The type name of every driver type, in the toolkit's order.
  QStringList deviceTypeNames() override;
  /// Rescans the current type: its output devices, then "No Device"; empty without a type.
  QStringList deviceNames() override;
  /// The open device's rates as whole numbers; empty without a device.
  QStringList sampleRates() override;
  /// The listed buffer sizes, rebuilt when refresh is set or nothing is cached.
  QStringList bufferSizes(bool refresh) override;
  /// "-", then "left -- right" for each input pair within the opened channels.
  QStringList inputChannelPairs() override;
  /// "-", then "left -- right" for each output pair within the opened channels.
  QStringList outputChannelPairs() override;
  /// The current type's position in deviceTypeNames(), or -1.
  virtual int currentDeviceTypeIndex();
  /// The open device's position in deviceNames(); the "No Device" entry when none is open.
  virtual int currentDeviceIndex();
  /// The current rate's position in sampleRates(), or -1.
  virtual int currentSampleRateIndex();
  /// The current block size's position in bufferSizes(false), or -1.
  virtual int currentBufferSizeIndex();
  /// Emits deviceChanged().
  virtual void notifyDeviceChanged();
  /// The attached DSP, or null.
  iDSP* currentDSP() const { return _currentDsp.load(std::memory_order_acquire); }
  /// Stops the device, detaches the DSP and asks it to close (the engine's last call).
  virtual void releaseAudio();
  /// Whether the device offers exactly that buffer size.
  virtual bool supportsBufferSize(juce::AudioIODevice* device, int size);
  /// Whether a device is open now.
  bool hasOpenDevice();

  // ---- The same operations under the names the engine's interface gives them ----
  void stopAndCloseDevice() override { releaseAudio(); }
  int deviceTypeIndex() override { return currentDeviceTypeIndex(); }
  int deviceIndex() override { return currentDeviceIndex(); }
  int sampleRateIndex() override { return currentSampleRateIndex(); }
  int bufferSizeIndex() override { return currentBufferSizeIndex(); }
  /// The routing holder: none here; the program's own manager hands out its driver.
  VelkDSP* dsp() override { return nullptr; }
  /// The callback's load, 0 to 1.
  double cpuUsage() override { return getCpuUsage(); }

public slots:
  /// Makes the driver type at that position current (with its last set-up); the current type is
  /// left alone, a position outside the list only stops the device.
  void setDeviceType(int typeIdx) override;
  /// Opens the device of that name from the first type that lists it; true when it is open.
  bool setDevice(const QString& name) override;
  /// Opens the device at that position of deviceNames() ("No Device" closes); emits deviceChanged().
  void setDevice(int device) override;
  /// Applies the pending device position; emits deviceChanged().
  void setDeviceDeffered();
  /// Reopens the device at that rate in Hz.
  void setSampleRate(unsigned int sampleRate) override;
  /// Reopens the device with the size at that position of bufferSizes(false).
  void setBufferSize(unsigned int bufferSize) override;
  /// Selects the listed rate of that text.
  virtual void setSampleRate(const QString& sampleRate);
  /// Selects the listed buffer size of that text.
  virtual void setBufferSize(const QString& bufferSize);
  /// Logs the current type, device, rate and block size.
  virtual void messageSettings();
  /// Logs every output device of the current type.
  virtual void messageDeviceList();

signals:
  void deviceChanged();
  void dspSet();

protected:
  /// The buffer-size texts of a rebuilt list for the open device: every size it offers.
  virtual QStringList rebuildBufferSizes(juce::AudioIODevice* device);

private:
  /// Closes the device and applies the set-up (treated as the user's choice); the toolkit's error.
  juce::String _applyToClosedDevice(const juce::AudioDeviceManager::AudioDeviceSetup& setup);
  /// Stops the open device, which stays open.
  void _stopDevice();
  /// Rescans the type and hands back its output device names (scanning again while the list lacks
  /// the device this type has open).
  juce::StringArray _rescan(juce::AudioIODeviceType* type);
  /// The current driver type, or null when none is current.
  juce::AudioIODeviceType* _currentType();
  QStringList _channelPairs(bool inputs);

  AudioDevice* _callback;  // owned; registered with the toolkit for the manager's whole life
  // JUCE message thread only (see the class comment).
  int _pendingDeviceIndex = 0;
  QStringList _bufferSizeCache;
  // The device list last handed out and its type (message thread only).
  QStringList _listedNames;
  juce::String _listedType;
  // Written by setDSP, read by any thread.
  std::atomic<iDSP*> _currentDsp{nullptr};
};
