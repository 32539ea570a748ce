/*
 * Opens the ReWire system as a mixer, loads an engine library as a device and renders audio
 * through it. Calls go in order: the constructor opens the mixer and starts the idle timer,
 * openEngineLibrary loads the library, and openEngineDevice prepares the drive records before
 * process may use them. Closing is polled: requestClose only sets a flag, and idle calls shutDown
 * until nothing refuses.
 */
#include "app/shell/ReWireDSP.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstring>

#include "app/shell/ReWireDevice.h"
#include "platform/rewire/ReWire.h"

namespace {

constexpr int kIdleIntervalMs = 30;
constexpr int kDriveEvents = 1000;
const char* const kBoxTitle = "RewireTest";

RWAudioInfo audioInfo(int rate, int blockSize) {
  return RWAudioInfo{static_cast<int32_t>(sizeof(RWAudioInfo)), rate, blockSize};
}

}  // namespace

ReWireDSP::ReWireDSP(QObject* parent) : QObject(parent) {
  // Qt hands out the current handler only in exchange for another, so null goes in briefly and the
  // second call puts the handler back.
  _hostMessageHandler = qInstallMessageHandler(nullptr);
  qInstallMessageHandler(_hostMessageHandler);

  const int32_t opened = RWM2Open(kSampleRate, kMaxBlockSize);
  if (opened != kRWOK) {
    const char* text = opened == kRWMixerRunning ? "Another ReWire Mixer application is already running.\n"
                                                 : "Unable to open ReWire subsystem.\n";
    QMessageBox::critical(nullptr, kBoxTitle, text, QMessageBox::Ok, QMessageBox::Ok);
    // Leaves _idleTimer null as well, so idle never ticks and shutDown would not quit the event
    // loop.
    return;
  }
  _mixerOpen = true;
  _idleTimer = new QTimer(this);
  _idleTimer->setInterval(kIdleIntervalMs);
  connect(_idleTimer, &QTimer::timeout, this, &ReWireDSP::idle);
  _idleTimer->start();

  int32_t count = 0;
  const int32_t listed = RWM2GetDeviceCount(&count);
  qDebug("%d Devices found", listed == kRWOK ? count : 0);
  if (listed != kRWOK)
    return;
  for (int32_t index = 0; index < count; ++index) {
    RWMixerDeviceInfo info{};
    info.structSize = sizeof info;
    if (RWM2GetDeviceInfo(index, &info) == kRWOK)
      qDebug("ReWire Device: %s", info.name);
  }
}

ReWireDSP::~ReWireDSP() {
  // The event loop is over (or belongs to someone else): closing down must not ask it to quit.
  delete _idleTimer;
  _idleTimer = nullptr;
  // A refusal is not retried here: the device object is destroyed next and the mixer is closed
  // without asking RWM2IsCloseOK.
  if (_deviceOpen)
    shutDown();
  _device.reset();
  // A driver that never opened a device may still hold the mixer.
  if (_mixerOpen && RWM2Close() == kRWOK)
    _mixerOpen = false;
}

// ---- Opening ----------------------------------------------------------------------------------------

bool ReWireDSP::openEngineLibrary(const QString& path) {
  _device.reset(new ReWireDevice(path));
  return _device->open();
}

bool ReWireDSP::openEngineDevice(bool noPanel) {
  if (!_device)
    return false;
  const RWOpenInfo info{static_cast<int32_t>(sizeof(RWOpenInfo)), audioInfo(kSampleRate, kMaxBlockSize)};
  if (_device->openDevice(&info) != kRWOK)
    return false;
  allocateBuffers();
  if (!noPanel)
    _device->launchPanelApp();
  // Set last: process reads this flag with acquire, so an audio thread that sees true also sees
  // the vectors and pointers filled in by allocateBuffers.
  _deviceOpen = true;
  return true;
}

bool ReWireDSP::setMixerAudioInfo(int rate, int blockSize) {
  if (RWM2SetAudioInfo(rate, blockSize) != kRWOK)
    return false;
  qDebug("Playback parameters changed successfully");
  return true;
}

bool ReWireDSP::openMixerDevice(int index) {
  if (RWM2OpenDevice(index) != kRWOK) {
    qDebug("Failed to open the device");
    return false;
  }
  qDebug("The device is open and ready to stream audio");
  RWM2LaunchPanelApp(index);
  // This path needs no engine library, so a true flag does not imply a non-null _device; process
  // and idle test both.
  _deviceOpen = true;
  return true;
}

bool ReWireDSP::openMixerDevice(const QString& name) {
  int32_t count = 0;
  if (RWM2GetDeviceCount(&count) != kRWOK)
    return false;
  const QByteArray wanted = name.toUtf8();
  for (int32_t index = 0; index < count; ++index) {
    RWMixerDeviceInfo info{};
    info.structSize = sizeof info;
    // The name must match exactly, case included. The first match decides the result: if it fails
    // to open, later devices of the same name are not tried.
    if (RWM2GetDeviceInfo(index, &info) == kRWOK && wanted == info.name)
      return openMixerDevice(static_cast<int>(index));
  }
  return false;
}

void ReWireDSP::allocateBuffers() {
  // The device info record is 8 KB: on the heap, not on the main thread's stack frame.
  std::unique_ptr<RWDeviceInfo> info(new RWDeviceInfo{});
  info->structSize = sizeof(RWDeviceInfo);
  _device->getDeviceInfo(info.get());
  // Clamped before it sizes a vector: a reported count of -1 becomes 0 channels, and the output
  // list below still gets one event.
  _channelCount = qBound(0, static_cast<int>(info->channelCount), static_cast<int>(kRWMaxChannels));

  _inputEvents.assign(kDriveEvents, RWEvent{});
  _outputEvents.assign(static_cast<std::size_t>(qMax(1, _channelCount)), RWEvent{});
  _driveInput = RWDriveInput{};
  _driveInput.structSize = sizeof(RWDriveInput);
  // The records point into the vectors' storage, so each vector is sized before its address is
  // taken; resizing one later would leave a dangling pointer here.
  _driveInput.events = _inputEvents.data();
  _driveOutput = RWDriveOutput{};
  _driveOutput.structSize = sizeof(RWDriveOutput);
  _driveOutput.events = _outputEvents.data();
  _driveOutput.maxEventCount = static_cast<int32_t>(_outputEvents.size());
}

// ---- Audio ------------------------------------------------------------------------------------------

void ReWireDSP::setAudioFormat(double sampleRate, int blockSize) {
  if (!_device)
    return;
  const RWAudioInfo info = audioInfo(static_cast<int>(sampleRate), blockSize);
  _device->setAudioInfo(&info);
}

bool ReWireDSP::requestClose() {
  _closeRequested.store(true, std::memory_order_release);
  return true;
}

void ReWireDSP::process(const float* const*, int, float* const* outputs, int numOutputs, int numFrames) {
  if (!_deviceOpen.load(std::memory_order_acquire) || !_device)
    return;
  // The records were prepared before the device opened; only this thread touches them now.
  _driveInput.eventCount = 0;
  std::memset(_driveInput.requestedChannels, 0, sizeof _driveInput.requestedChannels);
  std::memset(_driveInput.channelBuffers, 0, sizeof _driveInput.channelBuffers);
  // Bits 0 and 1 request the first two channels. Up to four buffers are still handed over: with
  // numOutputs 2, entries 0 and 1 are set and the others stay null.
  _driveInput.requestedChannels[0] = 0x3u;
  for (int channel = 0; channel < qMin(4, numOutputs); ++channel)
    _driveInput.channelBuffers[channel] = outputs[channel];
  _driveInput.framesToRender = numFrames;
  _driveOutput.eventCount = 0;
  _device->driveAudio(&_driveInput, &_driveOutput);
}

// ---- Idle and shut-down -----------------------------------------------------------------------------

void ReWireDSP::idle() {
  if (_closeRequested.load(std::memory_order_acquire) && !shutDown())
    return;
  if (_mixerOpen)
    RWM2Idle();
  // The flag is read again because a request may arrive from another thread during the call above.
  // It is never cleared, but after a completed close shutDown finds no device, mixer or timer and
  // just returns true.
  if (_closeRequested.load(std::memory_order_acquire))
    shutDown();
  if (_device && _deviceOpen)
    _device->idle();
  if (_closeRequested.load(std::memory_order_acquire))
    shutDown();
}

// Can be called repeatedly, since each finished stage clears its own marker. If the device closes
// but the mixer refuses, _device is already null, so the next tick goes straight to asking the
// mixer again.
bool ReWireDSP::shutDown() {
  if (_device) {
    if (_device->isLoaded()) {
      // Asked before anything is touched, so a refusal leaves panel, device and library as they
      // were.
      if (!_device->isCloseOK())
        return false;
      if (_device->isPanelAppLaunched())
        _device->quitPanelApp();
      _device->closeDevice();
      _deviceOpen = false;
      // Whatever handler the engine installed belongs to a device that is gone now.
      qInstallMessageHandler(_hostMessageHandler);
    }
    _device.reset();
  }
  if (_mixerOpen) {
    if (RWM2IsCloseOK() != kRWOK)
      return false;
    RWM2Close();
    _mixerOpen = false;
  }
  if (_idleTimer) {
    _idleTimer->stop();
    // shutDown usually runs inside this timer's own timeout signal, so deletion waits for the
    // event loop. The null pointer then keeps quit() from being called twice.
    _idleTimer->deleteLater();
    _idleTimer = nullptr;
    QCoreApplication::quit();
  }
  return true;
}
