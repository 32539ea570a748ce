#pragma once
// A recording stand-in for the engine's audio device and the parts of it the facade reaches: four
// FakeSignalPaths, the cue-side crossfader, the metronome, the track preview and the recorder. Every
// call lands in one shared CallLog; the settings the facade reads back are kept as public fields.

#include <array>

#include "common/state/RefCounted.h"
#include "engine/audio/Crossfader.h"
#include "engine/audio/Device.h"
#include "engine/audio/Metronome.h"
#include "engine/audio/Recorder.h"
#include "engine/audio/TrackPreview.h"
#include "fakes/CallLog.h"
#include "fakes/FakeSignalPath.h"

class FakeCrossfader : public Crossfader {
public:
  explicit FakeCrossfader(CallLog& log) : _log(log) {}
  void setAlgorithm(unsigned index) override { _log.record("cueCrossfader", "setAlgorithm", index); }
  void setInverted(bool inverted) override { _log.record("cueCrossfader", "setInverted", inverted); }

private:
  CallLog& _log;
};

class FakeMetronome : public Metronome {
public:
  explicit FakeMetronome(CallLog& log) : _log(log) {}
  void start() override { _log.record("metronome", "start"); }
  void stop() override { _log.record("metronome", "stop"); }

private:
  CallLog& _log;
};

class FakeRecorder : public Recorder {
public:
  explicit FakeRecorder(CallLog& log) : Recorder(nullptr), _log(log) {}
  void start() override { _log.record("recorder", "start"); }
  void stop() override { _log.record("recorder", "stop"); }

private:
  CallLog& _log;
};

class FakeTrackPreview : public TrackPreview {
public:
  explicit FakeTrackPreview(CallLog& log) : _log(log) {}
  void setFile(const QString& path) override {
    _log.recordText("trackPreview", "setFile", path);
    previewFile = path;
  }
  QString file() const override { return previewFile; }
  void unload() override { _log.record("trackPreview", "unload"); }
  void setToChannel(int channel, bool on) override { routes[static_cast<size_t>(channel)] = on; }
  bool toChannel(int channel) const override { return routes[static_cast<size_t>(channel)]; }
  void setActive(bool on) override { active = on; }
  bool isActive() const override { return active; }

  QString previewFile;
  std::array<bool, 4> routes{};
  bool active = false;

private:
  CallLog& _log;
};

class FakeDevice : public Device {
public:
  FakeDevice() : cueCrossfaderPart(log), metronomePart(log), recorderPart(log), trackPreviewPart(log) {
    for (int i = 0; i < 4; ++i) {
      auto path = std::make_shared<FakeSignalPath>(log, "deck" + std::to_string(i));
      decks.push_back(path.get());
      paths.push_back(path);
    }
  }

  const std::vector<std::shared_ptr<SignalPath>>& signalPaths() const override { return paths; }
  Crossfader& cueCrossfader() override { return cueCrossfaderPart; }
  Metronome& metronome() override { return metronomePart; }
  TrackPreview& trackPreview() override { return trackPreviewPart; }
  Recorder& recorder() override { return recorderPart; }
  bool hasListener() const override { return listenerLinked; }
  bool isInternalMixing() const override { return internalMixing; }
  double crossfaderPosition() const override { return position; }
  int crossfaderStyle() const override { return style; }
  bool crossfaderInverted() const override { return inverted; }
  void getTempoAndBeat(double* tempo, double* beat) override {
    log.record("device", "getTempoAndBeat");
    *tempo = masterTempo;
    *beat = masterBeat;
  }
  int idle() override {
    log.record("device", "idle");
    return idleResult;
  }
  void process(float*, float*, float**, float**, float*, float*, float*, float*, float**, float**, float**, float**,
               float*, float*, int frames, int*, double* tempo, double* barPhase, double*, double*,
               unsigned char*) override {
    log.record("device", "process", frames, *tempo, *barPhase);
  }
  double currentTempo() const override { return masterTempo; }
  void setInternalMixing(bool on) override {
    log.record("device", "setInternalMixing", on);
    internalMixing = on;
  }
  void setCrossfaderPosition(double x) override {
    log.record("device", "setCrossfaderPosition", x);
    position = x;
  }
  void setCrossfaderStyle(int index) override {
    log.record("device", "setCrossfaderStyle", index);
    style = index;
  }
  void setCrossfaderOption(bool on) override {
    log.record("device", "setCrossfaderOption", on);
    inverted = on;
  }

  void setAudioFormat(double sampleRate, int blockSize) override {
    log.record("device", "setAudioFormat", sampleRate, blockSize);
  }
  void onHostTempoChanged() override { log.record("device", "onHostTempoChanged"); }
  void setHostMixing(bool on) override { log.record("device", "setHostMixing", on); }
  void setSeparateCueCrossfader(bool on) override { log.record("device", "setSeparateCueCrossfader", on); }
  void setCrossfaderTransformFlags(bool left, bool right) override {
    log.record("device", "setCrossfaderTransformFlags", left, right);
  }
  void setCueSplit(bool on) override { log.record("device", "setCueSplit", on); }
  void setMetronomeOn(bool on) override { log.record("device", "setMetronomeOn", on); }
  void setMasterDeck(int deck) override { log.record("device", "setMasterDeck", deck); }
  void setAutoMasterDeck(bool on) override { log.record("device", "setAutoMasterDeck", on); }
  void setQualityEconomy(bool economy) override { log.record("device", "setQualityEconomy", economy); }
  bool isQualityNormal() const override { return qualityNormal; }
  void setAnchorEditMode(bool on) override { log.record("device", "setAnchorEditMode", on); }
  void setTripletMode(int mode) override { log.record("device", "setTripletMode", mode); }
  void setMasterLevel(double level) override { log.record("device", "setMasterLevel", level); }
  void setCueLevel(double level) override { log.record("device", "setCueLevel", level); }
  void setAllDecksSourceOption(int option) override { log.record("device", "setAllDecksSourceOption", option); }
  void setSyncMode(int mode) override { log.record("device", "setSyncMode", mode); }
  void setSkipProtection(bool on) override { log.record("device", "setSkipProtection", on); }
  void beginTouch(int deck) override { log.record("device", "beginTouch", deck); }
  void endTouch(int deck) override { log.record("device", "endTouch", deck); }
  void setTimecodeChannel(int deck, int channel) override { log.record("device", "setTimecodeChannel", deck, channel); }
  void setExternalControl(int deck, bool on, bool force) override {
    log.record("device", "setExternalControl", deck, on, force);
  }
  void stealExternalControl(int deck, bool on) override { log.record("device", "stealExternalControl", deck, on); }
  void setFlattenTempo(int deck, bool on) override { log.record("device", "setFlattenTempo", deck, on); }
  void setCrossfaderCurve(double curve) override { log.record("device", "setCrossfaderCurve", curve); }
  void setMasterVolume(double volume) override { log.record("device", "setMasterVolume", volume); }
  void setCueVolume(double volume) override { log.record("device", "setCueVolume", volume); }
  void setCueMix(double mix) override { log.record("device", "setCueMix", mix); }
  void setDeckCrossfaderLeft(int deck, bool on) override { log.record("device", "setDeckCrossfaderLeft", deck, on); }
  void setDeckCrossfaderRight(int deck, bool on) override { log.record("device", "setDeckCrossfaderRight", deck, on); }
  void setSyncedDeck(int deck, bool on) override { log.record("device", "setSyncedDeck", deck, on); }
  void updateAutoMasterDeck(bool force) override { log.record("device", "updateAutoMasterDeck", force); }
  void setTrackPreviewFile(const QString& path) override { log.recordText("device", "setTrackPreviewFile", path); }
  void setTrackPreviewPosition(double position) override { log.record("device", "setTrackPreviewPosition", position); }
  void setRecordFile(const QString& path) override { log.recordText("device", "setRecordFile", path); }
  void setTimecodeGeneration(int input, int generation) override {
    log.record("device", "setTimecodeGeneration", input, generation);
  }
  void setTimecodeThreshold(int input, int dB) override { log.record("device", "setTimecodeThreshold", input, dB); }
  void setLeadIn(int input, int leadIn) override { log.record("device", "setLeadIn", input, leadIn); }
  void setMetronomeSample(const QString& path) override { log.recordText("device", "setMetronomeSample", path); }
  void startSamplerRecording(int index, int mode) override {
    log.record("device", "startSamplerRecording", index, mode);
  }
  void stopSamplerRecording(int index, int mode) override { log.record("device", "stopSamplerRecording", index, mode); }
  void playSampler(int index) override { log.record("device", "playSampler", index); }
  void stopSamplerAndNotify(int index) override { log.record("device", "stopSamplerAndNotify", index); }
  void setSamplerLoop(int index, bool on) override { log.record("device", "setSamplerLoop", index, on); }
  void setSamplerVolume(int index, double volume) override { log.record("device", "setSamplerVolume", index, volume); }
  void setSamplerSpeed(int index, double speed) override { log.record("device", "setSamplerSpeed", index, speed); }
  void setSamplerRecordMode(int index, int a, int b) override {
    log.record("device", "setSamplerRecordMode", index, a, b);
  }
  void loadSampler(int index, const QString& path) override { log.recordText("device", "loadSampler", path, index); }
  void saveSamplerAs(int index, const QString& path) override {
    log.recordText("device", "saveSamplerAs", path, index);
  }
  void renameSampler(int index, const QString& name) override {
    log.recordText("device", "renameSampler", name, index);
  }
  void setSamplerName(int index, const QString& name) override {
    log.recordText("device", "setSamplerName", name, index);
  }

  CallLog log;
  std::vector<FakeSignalPath*> decks;
  std::vector<std::shared_ptr<SignalPath>> paths;
  FakeCrossfader cueCrossfaderPart;
  FakeMetronome metronomePart;
  FakeRecorder recorderPart;
  FakeTrackPreview trackPreviewPart;
  bool listenerLinked = true;
  bool internalMixing = true;
  double position = 0.5;
  int style = 0;
  bool inverted = false;
  double masterTempo = 120.0;
  bool qualityNormal = true;
  double masterBeat = 0.0;
  int idleResult = 1;
};
