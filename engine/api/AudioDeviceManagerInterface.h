#pragma once
// The main program's audio device manager as the engine library calls it in standalone mode. The
// program's AudioDeviceManager implements it; the engine sees only this header, never the audio
// toolkit behind it.

#include <QString>
#include <QStringList>

class VelkDSP;

/// The host's audio device manager: it chooses the driver type, opens the sound card and runs the
/// audio callback that drives the engine. The main program owns it and hands its pointer to the
/// engine library through the export setAudioDeviceManager; it hands over null before it deletes
/// the manager. The engine never frees it.
///
/// Threads: the engine calls every operation on its engine thread, without a lock; the host's own
/// class (a Qt object on top of the audio toolkit's device manager, with the signals deviceChanged,
/// deviceSettingChanged and dspSet) keeps its state consistent with its own threads.
class AudioDeviceManagerInterface {
public:
  virtual ~AudioDeviceManagerInterface() = default;

  /// Stops the current device when it plays, removes the host's audio callback and closes it.
  virtual void stopAndCloseDevice() = 0;

  // ---- Lists, as shown to the user ----
  /// The names of the available driver types, in the manager's type order.
  virtual QStringList deviceTypeNames() = 0;
  /// Rescans the current driver type: its device names with "No Device" last; empty without a type.
  virtual QStringList deviceNames() = 0;
  /// The sample rates the open device offers, as decimal text; empty without a device.
  virtual QStringList sampleRates() = 0;
  /// The buffer sizes the open device offers, as decimal text; cached, rebuilt when refresh is set.
  virtual QStringList bufferSizes(bool refresh) = 0;
  /// "-" and one "left -- right" entry per stereo pair of the open device's outputs.
  virtual QStringList outputChannelPairs() = 0;
  /// "-" and one "left -- right" entry per stereo pair of the open device's inputs.
  virtual QStringList inputChannelPairs() = 0;

  // ---- Current selections, as indices into the lists ----
  /// The current driver type's index in deviceTypeNames().
  virtual int deviceTypeIndex() = 0;
  /// The open device's index in deviceNames(); the "No Device" entry when none is open or listed.
  virtual int deviceIndex() = 0;
  /// The current rate's index in sampleRates(); -1 without a device or when not listed.
  virtual int sampleRateIndex() = 0;
  /// The current size's index in bufferSizes(); -1 without a device or when not listed.
  virtual int bufferSizeIndex() = 0;

  // ---- Changes ----
  /// Makes the driver type at that index current (opening its default device); the current one
  /// is left alone.
  virtual void setDeviceType(int typeIndex) = 0;
  /// Opens the device of that name from whichever driver type lists it; true when it is now open.
  virtual bool setDevice(const QString& name) = 0;
  /// Opens the device at that index of deviceNames() ("No Device" closes it); emits deviceChanged.
  virtual void setDevice(int index) = 0;
  /// Reopens the device with that sample rate in Hz.
  virtual void setSampleRate(unsigned int rate) = 0;
  /// Reopens the device with the size at that index of bufferSizes(); an index outside does nothing.
  virtual void setBufferSize(unsigned int index) = 0;

  /// The host's audio driver object, or null before the host has set one.
  virtual VelkDSP* dsp() = 0;
  /// The load of the host's audio callback, 0 to 1 (the audio toolkit's CPU usage).
  virtual double cpuUsage() = 0;
};
