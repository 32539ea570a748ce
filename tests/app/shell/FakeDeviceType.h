#pragma once
// A driver type for the device manager tests whose one device offers several rates and buffer
// sizes and any channel count (a JACK server offers one of each): it opens and starts like a real
// device, but runs no audio thread.

#include <atomic>
#include <memory>

#include <juce_audio_devices/juce_audio_devices.h>

namespace ShellTest {

/// What the fake card offers.
struct FakeCard {
  juce::String type = "Fake";
  juce::String name = "Fake Card";
  /// False for a card that refuses to open, as a driver without its hardware does.
  bool opens = true;
  juce::Array<double> rates{44100.0, 48000.0};
  juce::Array<int> sizes{256, 384, 441, 512, 768, 1024, 1536, 2048, 4096};
  int defaultSize = 441;
  int outputs = 2;
  int inputs = 2;
  /// How often the type was scanned (shared by the copies of the card).
  std::shared_ptr<std::atomic<int>> scans = std::make_shared<std::atomic<int>>(0);
};

class FakeDevice : public juce::AudioIODevice {
public:
  explicit FakeDevice(const FakeCard& card) : AudioIODevice(card.name, card.type), _card(card) {}
  ~FakeDevice() override { close(); }

  juce::StringArray getOutputChannelNames() override { return _names("Out", _card.outputs); }
  juce::StringArray getInputChannelNames() override { return _names("In", _card.inputs); }
  juce::Array<double> getAvailableSampleRates() override { return _card.rates; }
  juce::Array<int> getAvailableBufferSizes() override { return _card.sizes; }
  int getDefaultBufferSize() override { return _card.defaultSize; }
  juce::String open(const juce::BigInteger&, const juce::BigInteger&, double rate, int size) override {
    if (!_card.opens)
      return "no such card";
    _rate = rate > 0 ? rate : _card.rates[0];
    _size = size > 0 ? size : _card.defaultSize;
    _open = true;
    return {};
  }
  void close() override {
    stop();
    _open = false;
  }
  bool isOpen() override { return _open; }
  void start(juce::AudioIODeviceCallback* callback) override {
    if (!_open || callback == _callback)
      return;
    if (callback)
      callback->audioDeviceAboutToStart(this);
    std::swap(_callback, callback);
    if (callback)
      callback->audioDeviceStopped();
  }
  void stop() override { start(nullptr); }
  bool isPlaying() override { return _callback != nullptr; }
  juce::String getLastError() override { return {}; }
  int getCurrentBufferSizeSamples() override { return _size; }
  double getCurrentSampleRate() override { return _rate; }
  int getCurrentBitDepth() override { return 32; }
  juce::BigInteger getActiveOutputChannels() const override { return _bits(_card.outputs); }
  juce::BigInteger getActiveInputChannels() const override { return _bits(_card.inputs); }
  int getOutputLatencyInSamples() override { return 0; }
  int getInputLatencyInSamples() override { return 0; }

private:
  static juce::StringArray _names(const char* prefix, int count) {
    juce::StringArray names;
    for (int channel = 1; channel <= count; ++channel)
      names.add(juce::String(prefix) + " " + juce::String(channel));
    return names;
  }
  static juce::BigInteger _bits(int count) {
    juce::BigInteger bits;
    bits.setRange(0, count, true);
    return bits;
  }

  FakeCard _card;
  juce::AudioIODeviceCallback* _callback = nullptr;
  double _rate = 0.0;
  int _size = 0;
  bool _open = false;
};

class FakeDeviceType : public juce::AudioIODeviceType {
public:
  explicit FakeDeviceType(FakeCard card = FakeCard()) : AudioIODeviceType(card.type), _card(std::move(card)) {}

  void scanForDevices() override { ++*_card.scans; }
  juce::StringArray getDeviceNames(bool) const override { return juce::StringArray(_card.name); }
  int getDefaultDeviceIndex(bool) const override { return 0; }
  int getIndexOfDevice(juce::AudioIODevice* device, bool) const override {
    return device && device->getName() == _card.name ? 0 : -1;
  }
  bool hasSeparateInputsAndOutputs() const override { return true; }
  juce::AudioIODevice* createDevice(const juce::String& output, const juce::String& input) override {
    return output == _card.name || input == _card.name ? new FakeDevice(_card) : nullptr;
  }

private:
  FakeCard _card;
};

}  // namespace ShellTest
