/*
 * Models a host's sound cards as a list of driver types plus the current type, the open card, and
 * its rate and size as text. The set operations note the call first and then change those values;
 * a change of card goes through _open, which also resets rate and size. Queries find the current
 * type and card through _type and _card, add nothing to the log, and give empty lists when there
 * is none. The fields are plain and unguarded, so a test that touches them and the code that calls
 * the interface belong on one thread.
 */
#pragma once
// A stand-in for the main program's audio host in standalone mode: an audio device manager whose
// driver types, devices, rates, buffer sizes and channel pairs are scripted by the test, and which
// behaves as the host's manager does (selecting by name searches every type, "No Device" closes,
// opening a device takes its first rate and size), with a driver object that holds the routing
// record. Every change the engine asks for is noted in a CallLog (target "manager").

#include <QString>
#include <QStringList>
#include <vector>

#include "engine/api/AudioDeviceManagerInterface.h"
#include "engine/api/VelkDSP.h"
#include "fakes/CallLog.h"

struct FakeSoundCard {
  QString name;
  int outputPairs = 1;
  int inputPairs = 0;
  // The first entry here and in sizes is what opening the card selects, so the defaults start at
  // 44100 and 256.
  QStringList rates{"44100", "48000"};
  QStringList sizes{"256", "512", "1024"};
};

struct FakeDriverType {
  QString name;
  std::vector<FakeSoundCard> cards;
};

class FakeDSP : public VelkDSP {
public:
  VelkDSPRouting& routing() override { return record; }
  VelkDSPRouting record;
};

class FakeAudioHost : public AudioDeviceManagerInterface {
public:
  explicit FakeAudioHost(std::vector<FakeDriverType> driverTypes, int type = 0, int device = 0)
      : types(std::move(driverTypes)), currentType(type) {
    // Needs types and currentType already set, since it checks device against the current type's
    // cards; a position out of range leaves no card open.
    _open(device);
  }

  void stopAndCloseDevice() override {
    log.record("manager", "stopAndCloseDevice");
    _open(-1);
  }
  QStringList deviceTypeNames() override {
    QStringList names;
    for (const FakeDriverType& type : types)
      names << type.name;
    return names;
  }
  QStringList deviceNames() override {
    if (!_type())
      return {};
    QStringList names;
    for (const FakeSoundCard& card : _type()->cards)
      names << card.name;
    // The closed state is the last entry: with two cards its position is 2, which deviceIndex()
    // answers when no card is open.
    return names << "No Device";
  }
  QStringList sampleRates() override { return _card() ? _card()->rates : QStringList(); }
  QStringList bufferSizes(bool) override { return _card() ? _card()->sizes : QStringList(); }
  QStringList outputChannelPairs() override { return _card() ? _pairs("Out", _card()->outputPairs) : QStringList(); }
  QStringList inputChannelPairs() override { return _card() ? _pairs("In", _card()->inputPairs) : QStringList(); }
  int deviceTypeIndex() override { return currentType; }
  int deviceIndex() override { return openCard >= 0 ? openCard : deviceNames().size() - 1; }
  int sampleRateIndex() override { return _card() ? _card()->rates.indexOf(rate) : -1; }
  int bufferSizeIndex() override { return _card() ? _card()->sizes.indexOf(size) : -1; }

  void setDeviceType(int typeIndex) override {
    log.record("manager", "setDeviceType", typeIndex);
    if (typeIndex == currentType || typeIndex < 0 || typeIndex >= static_cast<int>(types.size()))
      return;
    currentType = typeIndex;
    _open(_type()->cards.empty() ? -1 : 0);
  }
  bool setDevice(const QString& name) override {
    log.recordText("manager", "setDeviceByName", name);
    if (name.isEmpty())
      return false;
    for (size_t t = 0; t < types.size(); ++t)
      for (size_t c = 0; c < types[t].cards.size(); ++c)
        if (types[t].cards[c].name == name) {
          // Must come before _open, which looks the card up in the current type. A name found in
          // two types goes to the earlier one.
          currentType = static_cast<int>(t);
          _open(static_cast<int>(c));
          return true;
        }
    return false;
  }
  void setDevice(int index) override {
    log.record("manager", "setDevice", index);
    // Choosing the open card again must not reach _open, which would put rate and size back to the
    // first entries.
    if (index == deviceIndex())
      return;
    const int cards = _type() ? static_cast<int>(_type()->cards.size()) : 0;
    _open(index >= 0 && index < cards ? index : -1);
  }
  void setSampleRate(unsigned int hz) override {
    log.record("manager", "setSampleRate", hz);
    // Stored without a look at the card's list: with the default rates 48000 gives index 1, and an
    // unlisted rate gives -1.
    rate = QString::number(hz);
  }
  void setBufferSize(unsigned int index) override {
    log.record("manager", "setBufferSize", index);
    // The argument is a position, so 2 selects "1024" from the default list; one past the end
    // changes nothing.
    if (_card() && index < static_cast<unsigned int>(_card()->sizes.size()))
      size = _card()->sizes[static_cast<int>(index)];
  }
  VelkDSP* dsp() override { return hasDsp ? &driver : nullptr; }
  double cpuUsage() override { return load; }

  /// The routing record as plain numbers: master, cue, sampler, decks 1-4, lines 1-4, controls 1-4.
  std::vector<int> routing() {
    VelkDSPRouting& r = driver.record;
    std::vector<int> fields{r.masterOutput.load(), r.cueOutput.load(), r.samplerOutput.load()};
    for (const auto* group : {r.deckOutputs, r.lineInputs, r.controlInputs})
      for (int i = 0; i < VelkDSPRouting::kDeckCount; ++i)
        fields.push_back(group[i].load());
    return fields;
  }
  QString openName() { return _card() ? _card()->name : QString(); }

  std::vector<FakeDriverType> types;
  int currentType = 0;
  int openCard = -1;
  QString rate;
  QString size;
  bool hasDsp = true;
  FakeDSP driver;
  double load = 0.0;
  CallLog log;

private:
  FakeDriverType* _type() {
    return currentType >= 0 && currentType < static_cast<int>(types.size()) ? &types[currentType] : nullptr;
  }
  // Relies on _open for the upper bound of openCard, so a test that edits types or currentType
  // directly must keep the position valid.
  FakeSoundCard* _card() { return _type() && openCard >= 0 ? &_type()->cards[openCard] : nullptr; }
  void _open(int card) {
    openCard = _type() && card >= 0 && card < static_cast<int>(_type()->cards.size()) ? card : -1;
    rate = _card() && !_card()->rates.isEmpty() ? _card()->rates.first() : QString();
    size = _card() && !_card()->sizes.isEmpty() ? _card()->sizes.first() : QString();
  }
  static QStringList _pairs(const char* prefix, int pairs) {
    // The leading "-" puts pair n at position n: two output pairs give "-", "Out 1 -- Out 2", "Out
    // 3 -- Out 4".
    QStringList list{"-"};
    for (int p = 0; p < pairs; ++p)
      list << QString("%1 %2 -- %1 %3").arg(prefix).arg(2 * p + 1).arg(2 * p + 2);
    return list;
  }
};
