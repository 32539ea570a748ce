#pragma once
// The main program as its own ReWire mixer: the driver that opens the ReWire system as a mixer,
// loads the engine library as a device and closes both down in order.

#include <QObject>
#include <QtGlobal>
#include <atomic>
#include <memory>
#include <vector>

#include "app/shell/iDSP.h"
#include "platform/rewire/ReWireRecords.h"

class QTimer;
class ReWireDevice;

/// The ReWire-mixer driver of the engine-host role. Constructing it opens the ReWire system as a
/// mixer (so that the engine library is a visible ReWire device) and starts a 30 ms idle timer that
/// serves the mixer and the device. It loads the engine library as a ReWire device and opens it at
/// 44100 Hz with blocks of at most 8192 frames; a close request (from the device manager's release
/// of the audio) makes the next idle tick quit the panel, close the device, release the library,
/// close the mixer and end the event loop, each step retried every 30 ms while the ReWire system
/// refuses it.
///
/// Threads: construction, loading, idle and shut-down run on the main thread, and so do all ReWire
/// calls into the device. requestClose may come from any thread: closeRequested is an atomic flag
/// that the idle timer picks up within 30 ms. setAudioFormat comes from the thread that starts the
/// audio device (the JUCE message thread) and only calls the device's set-audio-info entry point,
/// which the engine takes on any thread. process runs on the audio thread.
class ReWireDSP : public QObject, public iDSP {
  Q_OBJECT
public:
  static constexpr int kSampleRate = 44100;
  static constexpr int kMaxBlockSize = 8192;

  /// Opens the ReWire system as a mixer; on failure shows a message box and leaves isMixerOpen()
  /// false (the caller ends the process with a failure code).
  explicit ReWireDSP(QObject* parent = nullptr);
  /// Shuts down what is still open and releases the library.
  ~ReWireDSP() override;

  /// Whether the ReWire system is open as a mixer.
  bool isMixerOpen() const { return _mixerOpen; }
  /// Whether the engine library's device is open.
  bool isDeviceOpen() const { return _deviceOpen; }
  /// The channel count the engine device reported.
  int channelCount() const { return _channelCount; }

  /// Changes the mixer's audio format; true when the ReWire system took it.
  virtual bool setMixerAudioInfo(int rate, int blockSize);
  /// Opens the loaded engine library as a device, launching its panel unless noPanel is set.
  virtual bool openEngineDevice(bool noPanel);
  /// Opens the registered ReWire device at that index inside this mixer and launches its panel.
  virtual bool openMixerDevice(int index);
  /// Opens the first registered ReWire device of that name inside this mixer.
  virtual bool openMixerDevice(const QString& name);
  /// Reads the engine device's channel count and prepares the drive records.
  virtual void allocateBuffers();

  // ---- iDSP ----
  /// Tells the engine device the format (rate truncated to an integer).
  void setAudioFormat(double sampleRate, int blockSize) override;
  /// Nothing to do when the device stops.
  void audioStopped() override {}
  /// Sets the close request that the next idle tick serves; true.
  bool requestClose() override;
  /// Drives the engine device through the ReWire drive records (first two channels).
  void process(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
               int numFrames) override;

public slots:
  /// The 30 ms tick: serves a close request, the mixer and the device's idle call.
  void idle();

protected:
  /// Loads the library at that path as the engine device; false when it does not load or lacks an
  /// entry point.
  bool openEngineLibrary(const QString& path);
  /// The loaded engine library, or null.
  ReWireDevice* device() const { return _device.get(); }
  /// Quits the panel, closes the device, releases the library, closes the mixer and quits the
  /// event loop; false when the ReWire system refuses a step for now.
  bool shutDown();

private:
  std::unique_ptr<ReWireDevice> _device;
  // Drive records of the ReWire drive path, sized by allocateBuffers (main thread, before audio).
  std::vector<RWEvent> _inputEvents;
  std::vector<RWEvent> _outputEvents;
  RWDriveInput _driveInput{};
  RWDriveOutput _driveOutput{};
  int _channelCount = 0;
  QTimer* _idleTimer = nullptr;
  bool _mixerOpen = false;
  // Written on the main thread, read by the audio thread's ReWire drive path.
  std::atomic<bool> _deviceOpen{false};
  // Set by requestClose on any thread, read by the idle tick.
  std::atomic<bool> _closeRequested{false};
  // The process's Qt message handler when the driver was made: the engine library may install one
  // of its own, which must not outlive the engine's device.
  QtMessageHandler _hostMessageHandler = nullptr;
};
