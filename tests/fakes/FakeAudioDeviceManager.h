#pragma once
// A recording stand-in for the main program's audio device manager: every call is noted by name
// (from whichever thread makes it), lists are empty and nothing is opened.

#include <mutex>
#include <string>
#include <vector>

#include "engine/api/AudioDeviceManagerInterface.h"

class FakeAudioDeviceManager : public AudioDeviceManagerInterface {
public:
  void stopAndCloseDevice() override { _record("stopAndCloseDevice"); }
  QStringList deviceTypeNames() override { return _recordList("deviceTypeNames"); }
  QStringList deviceNames() override { return _recordList("deviceNames"); }
  QStringList sampleRates() override { return _recordList("sampleRates"); }
  QStringList bufferSizes(bool) override { return _recordList("bufferSizes"); }
  QStringList outputChannelPairs() override { return _recordList("outputChannelPairs"); }
  QStringList inputChannelPairs() override { return _recordList("inputChannelPairs"); }
  int deviceTypeIndex() override { return _recordIndex("deviceTypeIndex"); }
  int deviceIndex() override { return _recordIndex("deviceIndex"); }
  int sampleRateIndex() override { return _recordIndex("sampleRateIndex"); }
  int bufferSizeIndex() override { return _recordIndex("bufferSizeIndex"); }
  void setDeviceType(int) override { _record("setDeviceType"); }
  bool setDevice(const QString&) override {
    _record("setDevice");
    return false;
  }
  void setDevice(int) override { _record("setDevice"); }
  void setSampleRate(unsigned int) override { _record("setSampleRate"); }
  void setBufferSize(unsigned int) override { _record("setBufferSize"); }
  VelkDSP* dsp() override {
    _record("dsp");
    return nullptr;
  }
  double cpuUsage() override {
    _record("cpuUsage");
    return 0.0;
  }

  /// How often the operation of that name was called.
  int count(const std::string& name) const {
    std::lock_guard<std::mutex> guard(_lock);
    int n = 0;
    for (const std::string& call : _calls)
      n += call == name;
    return n;
  }
  /// Every call, in order.
  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _calls;
  }

private:
  void _record(const char* name) {
    std::lock_guard<std::mutex> guard(_lock);
    _calls.emplace_back(name);
  }
  QStringList _recordList(const char* name) {
    _record(name);
    return {};
  }
  int _recordIndex(const char* name) {
    _record(name);
    return -1;
  }

  mutable std::mutex _lock;
  std::vector<std::string> _calls;
};
