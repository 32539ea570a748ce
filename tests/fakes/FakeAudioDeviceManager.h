#pragma once
// A stand-in for the main program's audio device manager in standalone mode. Unscripted it is a
// host with no driver types and no driver object: every list is empty and nothing opens. Scripted
// with driver types, it behaves as the host's manager does (selecting by name searches every
// type, "No Device" closes, opening a device takes its first rate and size) and has a driver
// object that holds the routing record. Every call, queries included, is noted in its CallLog
// under the target "manager" (the name form of setDevice as "setDeviceByName").
//
// Threads: the engine calls it on the engine thread while the test reads and sets it on its own;
// the device state is guarded by one lock, the log by its own, the routing record is atomic.

#include <QString>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <vector>

#include "engine/api/AudioDeviceManagerInterface.h"
#include "engine/api/VelkDSP.h"
#include "fakes/CallLog.h"

struct FakeSoundCard {
  QString name;
  int outputPairs = 1;
  int inputPairs = 0;
  QStringList rates{"44100", "48000"};
  QStringList sizes{"256", "512", "1024"};
};

struct FakeDriverType {
  QString name;
  std::vector<FakeSoundCard> cards;
  /// False for a driver whose devices do not open: the manager keeps the type it has.
  bool opens = true;
};

class FakeDSP : public VelkDSP {
public:
  VelkDSPRouting& routing() override { return record; }
  VelkDSPRouting record;
};

class FakeAudioDeviceManager : public AudioDeviceManagerInterface {
public:
  /// A host without driver types and without a driver object.
  FakeAudioDeviceManager() : FakeAudioDeviceManager(std::vector<FakeDriverType>()) { _hasDsp = false; }
  /// A host with these driver types and its driver object; the type at that position is current,
  /// with the card at that position open.
  explicit FakeAudioDeviceManager(std::vector<FakeDriverType> driverTypes, int type = 0, int device = 0)
      : _types(std::move(driverTypes)), _currentType(type) {
    _open(device);
  }

  // ---- The interface -------------------------------------------------------------------------------

  void stopAndCloseDevice() override {
    std::lock_guard<std::mutex> guard(_lock);
    log.record("manager", "stopAndCloseDevice");
    _open(-1);
  }
  QStringList deviceTypeNames() override {
    std::lock_guard<std::mutex> guard(_lock);
    log.record("manager", "deviceTypeNames");
    QStringList names;
    for (const FakeDriverType& type : _types)
      names << type.name;
    return names;
  }
  QStringList deviceNames() override {
    std::lock_guard<std::mutex> guard(_lock);
    log.record("manager", "deviceNames");
    return _deviceNames();
  }
  QStringList sampleRates() override {
    std::lock_guard<std::mutex> guard(_lock);
    log.record("manager", "sampleRates");
    return _card() ? _card()->rates : QStringList();
  }
  QStringList bufferSizes(bool refresh) override {
    std::lock_guard<std::mutex> guard(_lock);
    log.record("manager", "bufferSizes", refresh);
    return _card() ? _card()->sizes : QStringList();
  }
  QStringList outputChannelPairs() override {
    std::lock_guard<std::mutex> guard(_lock);
    log.record("manager", "outputChannelPairs");
    return _card() ? _pairs("Out", _card()->outputPairs) : QStringList();
  }
  QStringList inputChannelPairs() override {
    std::lock_guard<std::mutex> guard(_lock);
    log.record("manager", "inputChannelPairs");
    return _card() ? _pairs("In", _card()->inputPairs) : QStringList();
  }
  int deviceTypeIndex() override {
    std::lock_guard<std::mutex> guard(_lock);
    log.record("manager", "deviceTypeIndex");
    return _type() ? _currentType : -1;
  }
  int deviceIndex() override {
    std::lock_guard<std::mutex> guard(_lock);
    log.record("manager", "deviceIndex");
    return _openCard >= 0 ? _openCard : _deviceNames().size() - 1;
  }
  int sampleRateIndex() override {
    std::lock_guard<std::mutex> guard(_lock);
    log.record("manager", "sampleRateIndex");
    return _card() ? _card()->rates.indexOf(_rate) : -1;
  }
  int bufferSizeIndex() override {
    std::lock_guard<std::mutex> guard(_lock);
    log.record("manager", "bufferSizeIndex");
    return _card() ? _card()->sizes.indexOf(_size) : -1;
  }

  void setDeviceType(int typeIndex) override {
    std::lock_guard<std::mutex> guard(_lock);
    log.record("manager", "setDeviceType", typeIndex);
    if (typeIndex == _currentType || typeIndex < 0 || typeIndex >= static_cast<int>(_types.size()) ||
        !_types[typeIndex].opens)
      return;
    _currentType = typeIndex;
    _open(_type()->cards.empty() ? -1 : 0);
  }
  bool setDevice(const QString& name) override {
    std::lock_guard<std::mutex> guard(_lock);
    log.recordText("manager", "setDeviceByName", name);
    if (name.isEmpty())
      return false;
    for (size_t t = 0; t < _types.size(); ++t)
      for (size_t c = 0; c < _types[t].cards.size(); ++c)
        if (_types[t].cards[c].name == name) {
          _currentType = static_cast<int>(t);
          _open(static_cast<int>(c));
          return true;
        }
    return false;
  }
  void setDevice(int index) override {
    std::lock_guard<std::mutex> guard(_lock);
    log.record("manager", "setDevice", index);
    if (index == (_openCard >= 0 ? _openCard : _deviceNames().size() - 1))
      return;
    const int cards = _type() ? static_cast<int>(_type()->cards.size()) : 0;
    _open(index >= 0 && index < cards ? index : -1);
  }
  void setSampleRate(unsigned int hz) override {
    std::lock_guard<std::mutex> guard(_lock);
    log.record("manager", "setSampleRate", hz);
    _rate = QString::number(hz);
  }
  void setBufferSize(unsigned int index) override {
    std::lock_guard<std::mutex> guard(_lock);
    log.record("manager", "setBufferSize", index);
    if (_card() && index < static_cast<unsigned int>(_card()->sizes.size()))
      _size = _card()->sizes[static_cast<int>(index)];
  }
  VelkDSP* dsp() override {
    log.record("manager", "dsp");
    return _hasDsp.load() ? &driver : nullptr;
  }
  double cpuUsage() override {
    log.record("manager", "cpuUsage");
    return _load.load();
  }

  // ---- What the test sets and reads, from any thread ------------------------------------------------

  /// Whether the host has set its driver object (dsp() answers null until then).
  void setHasDsp(bool has) { _hasDsp.store(has); }
  /// The load cpuUsage() reports.
  void setLoad(double load) { _load.store(load); }

  /// The calls that change the device (stopAndCloseDevice and the set operations), in order.
  std::vector<Call> changes() const {
    std::vector<Call> found;
    for (const Call& call : log.calls())
      if (call.name == "stopAndCloseDevice" || call.name.compare(0, 3, "set") == 0)
        found.push_back(call);
    return found;
  }
  /// The routing record as plain numbers: master, cue, sampler, decks 1-4, lines 1-4, controls 1-4.
  std::vector<int> routing() {
    VelkDSPRouting& r = driver.record;
    std::vector<int> fields{r.masterOutput.load(), r.cueOutput.load(), r.samplerOutput.load()};
    for (const auto* group : {r.deckOutputs, r.lineInputs, r.controlInputs})
      for (int i = 0; i < VelkDSPRouting::kDeckCount; ++i)
        fields.push_back(group[i].load());
    return fields;
  }
  /// The current driver type's position.
  int currentType() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _currentType;
  }
  /// The open card's name; empty when none is open.
  QString openName() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _card() ? _card()->name : QString();
  }
  /// The open card's rate and buffer size, as listed; empty when none is open.
  QString rate() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _rate;
  }
  QString size() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _size;
  }

  FakeDSP driver;
  CallLog log;

private:
  // Everything below runs under _lock.
  const FakeDriverType* _type() const {
    return _currentType >= 0 && _currentType < static_cast<int>(_types.size()) ? &_types[_currentType] : nullptr;
  }
  const FakeSoundCard* _card() const { return _type() && _openCard >= 0 ? &_type()->cards[_openCard] : nullptr; }
  QStringList _deviceNames() const {
    if (!_type())
      return {};
    QStringList names;
    for (const FakeSoundCard& card : _type()->cards)
      names << card.name;
    return names << "No Device";
  }
  void _open(int card) {
    _openCard = _type() && card >= 0 && card < static_cast<int>(_type()->cards.size()) ? card : -1;
    _rate = _card() && !_card()->rates.isEmpty() ? _card()->rates.first() : QString();
    _size = _card() && !_card()->sizes.isEmpty() ? _card()->sizes.first() : QString();
  }
  static QStringList _pairs(const char* prefix, int pairs) {
    QStringList list{"-"};
    for (int p = 0; p < pairs; ++p)
      list << QString("%1 %2 -- %1 %3").arg(prefix).arg(2 * p + 1).arg(2 * p + 2);
    return list;
  }

  mutable std::mutex _lock;
  const std::vector<FakeDriverType> _types;  // fixed by the constructor
  int _currentType = 0;
  int _openCard = -1;
  QString _rate;
  QString _size;
  std::atomic<bool> _hasDsp{true};  // set by the test, read by the engine thread
  std::atomic<double> _load{0.0};   // set by the test, read by the engine thread
};
