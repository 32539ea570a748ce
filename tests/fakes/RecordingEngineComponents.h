#pragma once
// Recording stand-ins for the parts of the subsystems beside the engine core that the engine's
// start-up creates through its EngineComponentFactory: the factory itself, the controller device
// handler, the waveform node, the VST manager, the sequencer and the audio device. Every call of the
// factory and of the parts it made lands, in order, in the CallLog of one EngineComponentRecord,
// as a line ("factory.createDeckControls deck=2 fx=4", "cdh.processKeyEvent 00 1f ...").
//
// The parts are called on the engine thread and on the audio thread while the test reads, so every
// record goes through the shared log's lock. They call nothing of the engine's, so they serve both
// an engine built into the test and the one inside the engine library.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "engine/audio/Device.h"
#include "engine/audio/Sequencer.h"
#include "engine/controllers/ControllerDeviceHandlerInterface.h"
#include "engine/controls/WaveFormControlInterface.h"
#include "engine/effects/VstManagerControlInterface.h"
#include "engine/object/EngineComponentFactory.h"
#include "fakes/CallLog.h"
#include "fakes/FakeDevice.h"

namespace RecordingEngine {

inline std::string hex(const char* data, int size) {
  return QByteArray(data, size).toHex(' ').toStdString();
}

inline std::string number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

}  // namespace RecordingEngine

class RecordingAudioDevice;

/// What one test's engine components did, and which of them the factory makes.
struct EngineComponentRecord {
  CallLog log;
  bool makeDevice = true;
  bool makeSequencer = true;
  bool makeControllerDeviceHandler = true;
  bool makeWaveFormControl = true;
  bool makeVstManager = true;
  /// Called after every record, on the recording thread (an engine built into the test only).
  std::function<void(const std::string&)> onCall;
  /// What the device's getTempoAndBeat hands back; a value of 0 or less leaves the host's.
  double deviceTempo = 0.0;
  /// Whether the device records its per-block calls (process, getTempoAndBeat). A test that counts
  /// the audio thread's heap use switches it off, since recording allocates.
  std::atomic<bool> recordBlocks{true};
  /// Called by the device's process on the audio thread, with the block's frames; set it before
  /// the audio thread runs.
  std::function<void(int)> onBlock;
  /// The audio device the factory made (the engine keeps it), or null.
  RecordingAudioDevice* device = nullptr;

  void record(const std::string& call) {
    log.recordLine(call);
    if (onCall)
      onCall(call);
  }
};

class RecordingControllerDeviceHandler : public ControllerDeviceHandlerInterface {
public:
  explicit RecordingControllerDeviceHandler(std::shared_ptr<EngineComponentRecord> record)
      : _record(std::move(record)) {}
  void setAssignmentPath(const QString& folder) override {
    _record->record("cdh.setAssignmentPath " + folder.toStdString());
  }
  void setUserAssignmentPath(const QString& folder) override {
    _record->record("cdh.setUserAssignmentPath " + folder.toStdString());
  }
  void setTranslatorPath(const QString& folder) override {
    _record->record("cdh.setTranslatorPath " + folder.toStdString());
  }
  void analyzeMidiDevices(bool startup) override {
    _record->record(std::string("cdh.analyzeMidiDevices ") + (startup ? "true" : "false"));
  }
  void createReWireMidiDevice() override { _record->record("cdh.createReWireMidiDevice"); }
  void handleReWireMidiEvent(const unsigned char message[3]) override {
    _record->record("cdh.handleReWireMidiEvent " + RecordingEngine::hex(reinterpret_cast<const char*>(message), 3));
  }
  void processKeyEvent(const char* record) override {
    _record->record("cdh.processKeyEvent " + RecordingEngine::hex(record, kKeyEventRecordSize));
  }
  void saveAllAssignments() override { _record->record("cdh.saveAllAssignments"); }

private:
  std::shared_ptr<EngineComponentRecord> _record;
};

class RecordingWaveFormControl : public WaveFormControlInterface {
public:
  explicit RecordingWaveFormControl(std::shared_ptr<EngineComponentRecord> record) : _record(std::move(record)) {}
  void processMessage(const char* data, int size) override {
    _record->record("waveform.processMessage " + RecordingEngine::hex(data, size));
  }

private:
  std::shared_ptr<EngineComponentRecord> _record;
};

class RecordingVstManager : public VstManagerControlInterface {
public:
  explicit RecordingVstManager(std::shared_ptr<EngineComponentRecord> record) : _record(std::move(record)) {}
  void setStarted(bool started) override {
    _record->record(std::string("vstManager.setStarted ") + (started ? "true" : "false"));
  }

private:
  std::shared_ptr<EngineComponentRecord> _record;
};

class RecordingSequencer : public Sequencer {
public:
  explicit RecordingSequencer(std::shared_ptr<EngineComponentRecord> record) : _record(std::move(record)) {}
  void setOutputPhaseOffset(double) override {}
  void setInputPhaseOffset(double) override {}
  void setFreewheelOnStop(bool on) override {
    _record->record(std::string("sequencer.setFreewheelOnStop ") + (on ? "true" : "false"));
  }
  void setMidiClockSource(int, bool) override {}
  void setTempo(double bpm) override { _record->record("sequencer.setTempo " + RecordingEngine::number(bpm)); }
  void sendMidiBeatClock(int) override {}
  void sendMidiStop() override {}
  void advanceFreeRunning() override { _record->record("sequencer.advanceFreeRunning"); }
  double getTempo() override { return tempo; }
  double getBarPhase() override { return beatPosition; }
  void processBlock(int masterDeck, double bpm, double phase, double blockSeconds, double nextBeatBpm,
                    double msToNextBeat, bool scratching) override {
    using RecordingEngine::number;
    _record->record("sequencer.processBlock deck=" + std::to_string(masterDeck) + " tempo=" + number(bpm) +
                    " phase=" + number(phase) + " seconds=" + number(blockSeconds) + " nextBpm=" + number(nextBeatBpm) +
                    " ms=" + number(msToNextBeat) + " scratching=" + (scratching ? "1" : "0"));
  }
  void onMidiClockEvent(int) override {}
  void onMidiClockTick(double, double) override {}
  void setClockOutput(MidiBeatClockSender*) override {}

  double tempo = 128.0;
  double beatPosition = 0.25;

private:
  std::shared_ptr<EngineComponentRecord> _record;
};

/// A FakeDevice whose calls from the audio thread, its idle step and its format go to the shared log.
/// Each block it writes 0.5 into every output sample it is given, so a block it processed shows.
class RecordingAudioDevice : public FakeDevice {
public:
  explicit RecordingAudioDevice(std::shared_ptr<EngineComponentRecord> record) : _record(std::move(record)) {}

  void process(float* outputLeft1, float* outputRight1, float** deckOutputsLeft, float** deckOutputsRight,
               float* outputLeft2, float* outputRight2, float* outputLeft3, float* outputRight3, float**, float**,
               float**, float**, float*, float*, int frames, int*, double* tempo, double* barPhase, double*, double*,
               unsigned char*) override {
    using RecordingEngine::number;
    for (float* buffer : {outputLeft1, outputRight1, outputLeft2, outputRight2, outputLeft3, outputRight3})
      fill(buffer, frames);
    for (float** decks : {deckOutputsLeft, deckOutputsRight})
      if (decks)
        for (int deck = 0; deck < 4; ++deck)
          fill(decks[deck], frames);
    if (_record->onBlock)
      _record->onBlock(frames);
    if (_record->recordBlocks.load(std::memory_order_relaxed))
      _record->record("device.process frames=" + std::to_string(frames) + " tempo=" + number(*tempo) +
                      " phase=" + number(*barPhase));
  }
  void getTempoAndBeat(double* tempo, double* beat) override {
    using RecordingEngine::number;
    if (_record->recordBlocks.load(std::memory_order_relaxed))
      _record->record("device.getTempoAndBeat tempo=" + number(*tempo) + " phase=" + number(*beat));
    if (_record->deviceTempo > 0.0)
      *tempo = _record->deviceTempo;
  }
  void onHostTempoChanged() override { _record->record("device.onHostTempoChanged"); }
  double currentTempo() const override { return 126.0; }
  int idle() override { return 0; }
  void setAudioFormat(double sampleRate, int blockSize) override {
    _record->record("device.setAudioFormat rate=" + RecordingEngine::number(sampleRate) +
                    " block=" + std::to_string(blockSize));
  }
  void setInternalMixer(bool on) override {
    _record->record(std::string("device.setInternalMixer ") + (on ? "true" : "false"));
    internalMixing = on;
  }
  void setHostMixing(bool on) override {
    _record->record(std::string("device.setHostMixing ") + (on ? "true" : "false"));
  }

private:
  static void fill(float* buffer, int frames) {
    if (buffer)
      for (int i = 0; i < frames; ++i)
        buffer[i] = 0.5f;
  }

  std::shared_ptr<EngineComponentRecord> _record;
};

/// Records every start-up call and makes the recording parts the record asks for.
class RecordingComponentFactory : public EngineComponentFactory {
public:
  explicit RecordingComponentFactory(std::shared_ptr<EngineComponentRecord> record) : _record(std::move(record)) {}
  ~RecordingComponentFactory() override { _record->record("factory.deleted"); }

  ilx::RefPtr<VstManagerControlInterface> createVstManager(LocationControl*, VelkEngine*, StateMap*) override {
    _record->record("factory.createVstManager");
    return _record->makeVstManager ? new RecordingVstManager(_record) : nullptr;
  }
  void createProcessSingletons() override { _record->record("factory.createProcessSingletons"); }
  void destroyProcessSingletons(bool startupCompleted) override {
    _record->record(std::string("factory.destroyProcessSingletons ") + (startupCompleted ? "true" : "false"));
  }
  void createAssignmentLearner(VelkEngine*, StateMap*, const QString& folder) override {
    _record->record("factory.createAssignmentLearner " + folder.toStdString());
  }
  void createDeckControls(VelkEngine*, VelkNode*, int deck, int numFx, EngineListener*, StateMap*,
                          VelkTimer*) override {
    _record->record("factory.createDeckControls deck=" + std::to_string(deck) + " fx=" + std::to_string(numFx));
  }
  void createSamplerRack(VelkEngine*, EngineListener*, StateMap*, int numSamplers) override {
    _record->record("factory.createSamplerRack samplers=" + std::to_string(numSamplers));
  }
  void createMasterControl(VelkEngine*, EngineListener*, StateMap*, VelkTimer*, bool standalone) override {
    _record->record(std::string("factory.createMasterControl standalone=") + (standalone ? "true" : "false"));
  }
  void createHyperFxControl(VelkEngine*, EngineListener*, StateMap*) override {
    _record->record("factory.createHyperFxControl");
  }
  ilx::RefPtr<WaveFormControlInterface> createWaveFormControl(VelkEngine*, EngineListener*, StateMap*,
                                                              ReWireDeviceInterface*) override {
    _record->record("factory.createWaveFormControl");
    return _record->makeWaveFormControl ? new RecordingWaveFormControl(_record) : nullptr;
  }
  ilx::RefPtr<Sequencer> createSequencer(EngineListener*, EngineWrapper*) override {
    _record->record("factory.createSequencer");
    return _record->makeSequencer ? new RecordingSequencer(_record) : nullptr;
  }
  ilx::RefPtr<ControllerDeviceHandlerInterface> createControllerDeviceHandler(VelkEngine*, StateMap*, VelkTimer*,
                                                                              bool standalone) override {
    _record->record(std::string("factory.createControllerDeviceHandler standalone=") + (standalone ? "true" : "false"));
    return _record->makeControllerDeviceHandler ? new RecordingControllerDeviceHandler(_record) : nullptr;
  }
  ilx::RefPtr<Device> createDevice(EngineListener*, LocationControl*, VelkTimer*) override {
    _record->record("factory.createDevice");
    if (!_record->makeDevice)
      return nullptr;
    auto* device = new RecordingAudioDevice(_record);
    _record->device = device;
    return device;
  }
  void createSnapshotControl(VelkEngine*, StateMap*, const QString& folder) override {
    _record->record("factory.createSnapshotControl " + folder.toStdString());
  }

private:
  std::shared_ptr<EngineComponentRecord> _record;
};
