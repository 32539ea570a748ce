// The mixer side of the ReWire system: the one-mixer-per-user lock, the device listing, and the
// devices the mixer loads into its own process (on its own request or a panel's).

#include "platform/rewire/DeviceLibrary.h"
#include "platform/rewire/DeviceRegistry.h"
#include "platform/rewire/LoadRequests.h"
#include "platform/rewire/MixerLock.h"
#include "platform/rewire/ReWire.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Velk {

namespace {

// The mixer application of this process: its lock, its audio format, the device listing its
// indices refer to, and the devices it has opened. A mixer makes its calls from its main thread;
// the mutex only keeps a stray call from another thread from tearing the state. Devices run their
// own code under it (open, idle, close), which never calls back into the mixer side.
class MixerSession {
public:
  std::int32_t open(std::int32_t sampleRate, std::int32_t maxBlockFrames);
  std::int32_t idle();
  std::int32_t isCloseOK();
  std::int32_t close();
  std::int32_t deviceCount(std::int32_t* count);
  std::int32_t deviceInfo(std::int32_t index, RWMixerDeviceInfo* info);
  std::int32_t openDevice(std::int32_t index);
  std::int32_t launchPanelApp(std::int32_t index);
  std::int32_t setAudioInfo(std::int32_t sampleRate, std::int32_t maxBlockFrames);

private:
  struct OpenDevice {
    std::string name;
    std::unique_ptr<DeviceLibrary> library;
  };

  bool _isListed(std::int32_t index) const { return index >= 0 && std::size_t(index) < _listing.size(); }
  const DeviceEntryPoints* _findOpen(const std::string& name) const;
  std::int32_t _load(const std::string& name);
  std::int32_t _open(const DeviceRegistry::Entry& entry);

  std::mutex _mutex;
  std::unique_ptr<MixerLock> _lock;  // held while this process is the mixer
  RWAudioInfo _audioInfo{};
  std::vector<DeviceRegistry::Entry> _listing;
  std::vector<OpenDevice> _devices;                // in opening order
  std::unique_ptr<LoadRequests::Watch> _requests;  // of this session's runtime folder
};

bool isValidFormat(std::int32_t sampleRate, std::int32_t maxBlockFrames) {
  return sampleRate > 0 && maxBlockFrames > 0;
}

std::int32_t MixerSession::open(std::int32_t sampleRate, std::int32_t maxBlockFrames) {
  if (!isValidFormat(sampleRate, maxBlockFrames))
    return kRWInvalidArgument;
  std::lock_guard<std::mutex> guard(_mutex);
  if (_lock)
    return kRWMixerRunning;
  const std::int32_t acquired = MixerLock::acquire(_lock);
  if (acquired != kRWOK)
    return acquired;
  _audioInfo = RWAudioInfo{std::int32_t(sizeof(RWAudioInfo)), sampleRate, maxBlockFrames};
  DeviceRegistry::list(_listing);
  _requests = std::make_unique<LoadRequests::Watch>();
  return kRWOK;
}

std::int32_t MixerSession::idle() {
  std::lock_guard<std::mutex> guard(_mutex);
  if (!_lock)
    return kRWNotOpen;
  if (_requests && _requests->mayHaveRequests())
    for (const std::string& name : LoadRequests::takePending())
      LoadRequests::answer(name, _load(name));
  for (const OpenDevice& device : _devices)
    device.library->entryPoints().idle();
  return kRWOK;
}

std::int32_t MixerSession::isCloseOK() {
  std::lock_guard<std::mutex> guard(_mutex);
  if (!_lock)
    return kRWNotOpen;
  for (const OpenDevice& device : _devices) {
    if (!device.library->entryPoints().isCloseOK())
      return kRWDeviceRefused;
  }
  return kRWOK;
}

std::int32_t MixerSession::close() {
  std::lock_guard<std::mutex> guard(_mutex);
  if (!_lock)
    return kRWNotOpen;
  while (!_devices.empty()) {
    _devices.back().library->entryPoints().closeDevice();
    _devices.pop_back();
  }
  _listing.clear();
  _requests.reset();
  _lock.reset();
  return kRWOK;
}

std::int32_t MixerSession::deviceCount(std::int32_t* count) {
  if (count == nullptr)
    return kRWInvalidArgument;
  std::lock_guard<std::mutex> guard(_mutex);
  if (!_lock)
    return kRWNotOpen;
  const std::int32_t listed = DeviceRegistry::list(_listing);
  *count = std::int32_t(_listing.size());
  return listed;
}

std::int32_t MixerSession::deviceInfo(std::int32_t index, RWMixerDeviceInfo* info) {
  if (info == nullptr || info->structSize != std::int32_t(sizeof(RWMixerDeviceInfo)))
    return kRWInvalidArgument;
  std::lock_guard<std::mutex> guard(_mutex);
  if (!_lock)
    return kRWNotOpen;
  if (!_isListed(index))
    return kRWInvalidArgument;
  const DeviceRegistry::Entry& entry = _listing[std::size_t(index)];
  std::memset(info, 0, sizeof *info);
  info->structSize = sizeof *info;
  info->version = entry.version;
  // The registry only holds names and paths that fit these fields.
  std::strncpy(info->name, entry.name.c_str(), sizeof info->name - 1);
  std::strncpy(info->libraryPath, entry.path.c_str(), sizeof info->libraryPath - 1);
  return kRWOK;
}

std::int32_t MixerSession::openDevice(std::int32_t index) {
  std::lock_guard<std::mutex> guard(_mutex);
  if (!_lock)
    return kRWNotOpen;
  if (!_isListed(index))
    return kRWInvalidArgument;
  const DeviceRegistry::Entry entry = _listing[std::size_t(index)];
  return _findOpen(entry.name) != nullptr ? kRWOK : _open(entry);
}

std::int32_t MixerSession::launchPanelApp(std::int32_t index) {
  std::lock_guard<std::mutex> guard(_mutex);
  if (!_lock)
    return kRWNotOpen;
  if (!_isListed(index))
    return kRWInvalidArgument;
  const DeviceEntryPoints* device = _findOpen(_listing[std::size_t(index)].name);
  return device != nullptr ? device->launchPanelApp() : kRWNotOpen;
}

std::int32_t MixerSession::setAudioInfo(std::int32_t sampleRate, std::int32_t maxBlockFrames) {
  if (!isValidFormat(sampleRate, maxBlockFrames))
    return kRWInvalidArgument;
  std::lock_guard<std::mutex> guard(_mutex);
  if (!_lock)
    return kRWNotOpen;
  _audioInfo.sampleRate = sampleRate;
  _audioInfo.maxBlockFrames = maxBlockFrames;
  for (const OpenDevice& device : _devices)
    device.library->entryPoints().setAudioInfo(&_audioInfo);
  return kRWOK;
}

const DeviceEntryPoints* MixerSession::_findOpen(const std::string& name) const {
  const auto found =
      std::find_if(_devices.begin(), _devices.end(), [&name](const OpenDevice& device) { return device.name == name; });
  return found != _devices.end() ? &found->library->entryPoints() : nullptr;
}

std::int32_t MixerSession::_load(const std::string& name) {
  if (_findOpen(name) != nullptr)
    return kRWOK;
  DeviceRegistry::Entry entry;
  const std::int32_t found = DeviceRegistry::find(name, entry);
  return found == kRWOK ? _open(entry) : found;
}

std::int32_t MixerSession::_open(const DeviceRegistry::Entry& entry) {
  OpenDevice device;
  device.name = entry.name;
  const std::int32_t loaded = DeviceLibrary::load(entry.path, device.library);
  if (loaded != kRWOK)
    return loaded;
  // The file at that path may have changed since it was registered.
  std::string reportedName;
  std::int32_t version = 0;
  if (device.library->queryName(reportedName, version) != kRWOK || reportedName != entry.name)
    return kRWLibraryError;
  const RWOpenInfo openInfo{std::int32_t(sizeof(RWOpenInfo)), _audioInfo};
  if (device.library->entryPoints().openDevice(&openInfo) != kRWOK)
    return kRWDeviceRefused;
  _devices.push_back(std::move(device));
  return kRWOK;
}

// Never destroyed: at process exit an open device may still run threads that the library's
// unloading would pull the code from under.
MixerSession& session() {
  static MixerSession* const instance = new MixerSession;
  return *instance;
}

}  // namespace

}  // namespace Velk

extern "C" {

int32_t RWM2Open(int32_t sampleRate, int32_t maxBlockFrames) {
  return Velk::session().open(sampleRate, maxBlockFrames);
}

int32_t RWM2Idle(void) {
  return Velk::session().idle();
}

int32_t RWM2IsCloseOK(void) {
  return Velk::session().isCloseOK();
}

int32_t RWM2Close(void) {
  return Velk::session().close();
}

int32_t RWM2GetDeviceCount(int32_t* count) {
  return Velk::session().deviceCount(count);
}

int32_t RWM2GetDeviceInfo(int32_t index, RWMixerDeviceInfo* info) {
  return Velk::session().deviceInfo(index, info);
}

int32_t RWM2OpenDevice(int32_t index) {
  return Velk::session().openDevice(index);
}

int32_t RWM2LaunchPanelApp(int32_t index) {
  return Velk::session().launchPanelApp(index);
}

int32_t RWM2SetAudioInfo(int32_t sampleRate, int32_t maxBlockFrames) {
  return Velk::session().setAudioInfo(sampleRate, maxBlockFrames);
}

}  // extern "C"
