#pragma once
// The engine object: the root node "Engine" of the engine's state tree (every engine path begins with
// "/Engine/") and the implementation of CReWireEngineInterface through which the device object drives
// the engine. The device creates it on the engine thread once the panel has connected. Its
// constructor builds what the panel needs at once: the pipe transport, the state map, the locations,
// the log, the stored states, the start-up progress properties, the browser node, the engine timer
// and the constants. Its first idle step after the panel connection runs the start-up
// (EngineStartup), which builds the rest while publishing its progress; from then on every idle step
// keeps the state map, the pipes, the audio device's housekeeping and the engine timer moving.
//
// The engine object also dispatches what the panel sends on the four pipes, drives every audio block
// (from the main program's audio callback or a ReWire mixer), writes the engine log, handles a panel
// that stops reading its pipes, and runs the quit with its state save and 20-tick countdown.
//
// Threads:
// - Construction, start-up, idle, processData, the property reactions, quit and destruction run on
//   the engine thread.
// - driveAudio and driveAudioDirect run on the host's audio thread. They take no lock and allocate
//   nothing; they read only what the engine thread has published through atomics (_initialised,
//   _quitting, _standalone, _sampleRate) or set once before _initialised is set with a release
//   store (the listener, the facade, the device, the sequencer, the controller device handler and
//   the timer): the audio thread reads _initialised with acquire first.
// - setAudioInfo runs on the host's thread; it writes the audio info and the sample rate as atomics.
// - setDebugOutput runs on the host's thread; Qt's message handler is process-wide anyway.

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <memory>

#include "common/state/RefCounted.h"
#include "common/transport/ReWireMessageHandler.h"
#include "engine/core/VelkNode.h"
#include "engine/object/CReWireEngineInterface.h"

class AudioDeviceControl;
class BrowserControl;
class ReWireDeviceInterface;
class ControllerDeviceHandlerInterface;
class Device;
class EngineComponentFactory;
class EngineJuceRuntime;
class EngineListener;
struct EngineParts;
class EnginePipeWriter;
class EngineWrapper;
class LocationControl;
class Property;
class QCoreApplication;
class RealTimeThreadStateMap;
class Sequencer;
class TranslatorFactory;
class VelkEngineHandler;
class VelkTimer;
class VstManagerControlInterface;
class WaveFormControlInterface;

class VelkEngine;

/// The pipe transport's view of the engine: the panel link, the reading of all pipes while a send
/// waits, and the start and end of a hang. Embedded in the engine object.
class VelkEngineReWireMessageHandlerDelegate : public Velk::ReWireMessageHandlerDelegate {
public:
  explicit VelkEngineReWireMessageHandlerDelegate(VelkEngine* engine) : _engine(engine) {}
  bool isPeerAlive() override;
  bool checkPeerAlive() override;
  void collectAll() override;
  void hangStarted() override;
  void hangEnded() override;

private:
  VelkEngine* const _engine;
};

class VelkEngine : public CReWireEngineInterface, public VelkNode {
public:
  /// The file of the engine's stored state, in the folder of "/Engine/Locations/StatePath".
  static constexpr const char* kStateFileName = "VelkEngineState.xml";
  /// Engine idle steps between the quit and its final step.
  static constexpr int kQuitCountdownTicks = 20;
  /// Pipe hang time-out of the engine's side.
  static constexpr int kHangTimeoutMs = 40000;
  /// The most state messages pipe 0 delivers per tick. A starting panel sends about two thousand
  /// (a request for every value its skin shows, its colour scheme): at ten a tick they held every
  /// command given in the first six seconds behind them; a hundred serve them in well under one.
  static constexpr int kStateMessagesPerTick = 100;
  /// How long a panel is given to end before it is killed (hang window's abort).
  static constexpr int kPanelEndGraceMs = 1000;

  /// Builds the engine object for the device. components makes the parts of the subsystems beside
  /// the engine core (the program's own VelkComponentFactory, or a test's); the engine owns it.
  VelkEngine(ReWireDeviceInterface* device, EngineComponentFactory* components);
  ~VelkEngine() override;
  VelkEngine(const VelkEngine&) = delete;
  VelkEngine& operator=(const VelkEngine&) = delete;

  /// The device object that created the engine (the waveform node reaches the pipes through it).
  virtual ReWireDeviceInterface* reWireEngine() const { return _device; }

  // ---- CReWireEngineInterface ----
  /// Takes the host's audio format from the open info; answers 1.
  int open(const RWOpenInfo& info) override;
  /// False while the start-up runs; true before it; afterwards whether the panel may quit.
  bool isCloseOK() override;
  /// Stops the idle step.
  void close() override;
  /// One block from a ReWire mixer: its ten channels, transport, tempo and events mapped onto the
  /// engine's block call.
  void driveAudio(const RWDriveInput* input, RWDriveOutput* output) override;
  /// The engine's part of every tick.
  void idle() override;
  /// Follows the host's audio format.
  void setAudioInfo(const RWAudioInfo& info) override;
  /// Asks the panel to quit (GuiQuit) when standalone or quitting; false otherwise.
  bool quitPanelApp() override;
  /// Standalone mode: "Standalone" on and, once initialised, the audio device node.
  void setAudioDeviceManager(AudioDeviceManagerInterface* manager) override;
  /// Installs the host's message handler and greets it.
  void setDebugOutput(QtMessageHandler handler) override;
  /// Dispatches the messages the tick has read from one pipe.
  void processData(int pipe) override;
  void panelConnected() override;
  /// One audio block.
  void driveAudioDirect(float* outputLeft1, float* outputRight1, float** deckOutputsLeft, float** deckOutputsRight,
                        float* outputLeft2, float* outputRight2, float* outputLeft3, float* outputRight3,
                        float** deckInputsLeft1, float** deckInputsRight1, float** deckInputsLeft2,
                        float** deckInputsRight2, float* inputLeft, float* inputRight, int frames, int* sequencerState,
                        double* tempo, double* barPhase, double* sequencerValue1, double* sequencerValue2,
                        unsigned char* sequencerFlag, bool hostPlaying, const RWEvent* hostEvents, int hostEventCount,
                        bool hostStopped) override;

  // ---- Property::Observer ----
  /// Reacts to GuiWindowActiveState, Quit, MixerMode and SaveState.
  void stateChanged(Property* property) override;

  // ---- start-up, quit and hang (engine thread) ----
  /// Builds the rest of the engine once, reporting its progress (EngineStartup).
  void startUp();
  /// Standalone mode when the device holds the host's audio device manager.
  void detectStandalone();
  /// The engine's JUCE runtime: system information and, when the process has none, a message
  /// manager that every tick from now on runs (EngineJuceRuntime).
  void startJuceRuntime();
  /// Takes what the start-up built; before markInitialised, so the audio thread sees it whole.
  void adoptParts(EngineParts&& parts);
  /// The start-up is done: the idle step and the audio drive do their full work from now on.
  void markInitialised() { _initialised.store(true, std::memory_order_release); }
  /// The window timer has expired: VST editor windows may stay shown while the panel or one of
  /// them is active.
  void windowTimerExpired();
  /// Runs the window check in ms (120 ms when negative): a plug-in window was chosen, shown or
  /// became active or inactive.
  void scheduleVstWindowCheck(int ms);
  /// The user gave up waiting for a hung panel: stop waiting, end the panel, quit.
  void abortHang();

  // ---- what the start-up and tests read ----
  RealTimeThreadStateMap* realTimeStateMap() const { return _stateMap.get(); }
  EngineComponentFactory& components() const { return *_components; }
  ControllerDeviceHandlerInterface* controllerDeviceHandler() const { return _controllerDeviceHandler.get(); }
  const QString& applicationPath() const { return _applicationPath; }
  /// The host's latest audio format: the one the device was opened with, or a newer one.
  double hostSampleRate() const;
  int hostMaxBlock() const { return _audioInfoMaxBlock.load(std::memory_order_relaxed); }
  LocationControl* locations() const { return _locations.get(); }
  VelkTimer* timer() const { return _timer.get(); }
  EngineListener* listener() const { return _listener.get(); }
  EngineWrapper* engineWrapper() const { return _wrapper.get(); }
  VelkEngineHandler* handler() const { return _handler; }
  Velk::ReWireMessageHandlerManager* messageHandlerManager() const { return _messageHandlerManager; }
  bool isInitialised() const { return _initialised.load(std::memory_order_acquire); }
  bool isStarting() const { return _starting; }
  bool isQuitting() const { return _quitting.load(std::memory_order_acquire); }
  bool isStandalone() const { return _standalone.load(std::memory_order_acquire); }
  bool isHung() const { return _hung; }
  bool isDebugOutputOn() const { return _debugOutput; }
  /// The sample rate that block lengths are measured with.
  double sampleRate() const { return _sampleRate.load(std::memory_order_relaxed); }
  /// The path a location names ("/Engine/Locations/<name>"); empty when there is none.
  QString location(const char* name) const;
  /// The folder of the state files, from "/Engine/Locations/StatePath".
  QString stateFolder() const { return location("StatePath"); }

private:
  friend class VelkEngineReWireMessageHandlerDelegate;

  void _createTransport();
  void _loadConstants();
  void _hangStarted();
  void _hangEnded();
  void _updatePipeUsage();
  void _countDownQuit();
  void _runQuitSequence();
  bool _writeStateFile();
  void _applyMixerMode();
  /// Sets a two-state (or action) property's translator state; nothing without one.
  static void _setTwoState(Property* property, bool on);
  static bool _twoStateOf(Property* property);
  /// The programs a panel named by "GuiPid" may run: this process's and the one in ApplicationPath.
  QStringList _ourPrograms() const;
  /// Takes the audio info's sample rate when it is one (above 0).
  void _takeAudioInfo(const RWAudioInfo& info);
  /// Fills the requested channels 0 to 9 with zeros.
  static void _silenceRequestedChannels(const RWDriveInput* input);
  static void _silenceOutputs(float* outputLeft1, float* outputRight1, float** deckOutputsLeft,
                              float** deckOutputsRight, float* outputLeft2, float* outputRight2, float* outputLeft3,
                              float* outputRight3, int frames);

  ReWireDeviceInterface* const _device;  // not owned: it owns this object
  std::unique_ptr<EngineComponentFactory> _components;
  VelkEngineHandler* _handler = nullptr;  // owned
  // Owned by the device once registered; this object's destructor has the device delete it.
  Velk::ReWireMessageHandlerManager* _messageHandlerManager = nullptr;
  VelkEngineReWireMessageHandlerDelegate _delegate{this};

  ilx::RefPtr<LocationControl> _locations;
  ilx::RefPtr<BrowserControl> _browser;
  ilx::RefPtr<EngineWrapper> _wrapper;
  ilx::RefPtr<EngineListener> _listener;
  ilx::RefPtr<Device> _audioDevice;
  ilx::RefPtr<Sequencer> _sequencer;
  ilx::RefPtr<TranslatorFactory> _translatorFactory;
  ilx::RefPtr<RealTimeThreadStateMap> _stateMap;
  ilx::RefPtr<EnginePipeWriter> _pipeWriter;
  ilx::RefPtr<ControllerDeviceHandlerInterface> _controllerDeviceHandler;
  ilx::RefPtr<VelkTimer> _timer;
  ilx::RefPtr<StateNode> _controlStates;
  ilx::RefPtr<Property> _guiWindowActiveState;
  ilx::RefPtr<Property> _guiPid;
  ilx::RefPtr<Property> _quit;
  ilx::RefPtr<Property> _guiQuit;
  ilx::RefPtr<Property> _startupProgress;
  ilx::RefPtr<Property> _startupProgressInfo;
  ilx::RefPtr<Property> _velkInitialized;
  ilx::RefPtr<Property> _usageRead;
  ilx::RefPtr<Property> _usageSend;
  ilx::RefPtr<Property> _standaloneProperty;
  ilx::RefPtr<Property> _mixerMode;
  ilx::RefPtr<Property> _saveState;
  ilx::RefPtr<WaveFormControlInterface> _waveFormControl;
  ilx::RefPtr<VstManagerControlInterface> _vstManager;
  ilx::WeakPtr<AudioDeviceControl> _audioDeviceControl;

  // The host's audio format: written by open (engine thread) and setAudioInfo (host thread), read by
  // the start-up; the sample rate is also read by the audio thread for every block's length.
  std::atomic<double> _sampleRate{44100.0};
  std::atomic<int> _audioInfoSize{0};
  std::atomic<int> _audioInfoSampleRate{0};
  std::atomic<int> _audioInfoMaxBlock{0};
  // The last host tempo the block call saw: audio thread only (one audio thread at a time).
  double _lastHostTempo = 0.0;

  // Written on the engine thread; the audio thread reads the atomics.
  std::atomic<bool> _initialised{false};
  std::atomic<bool> _quitting{false};
  std::atomic<bool> _standalone{false};
  bool _starting = false;
  bool _open = true;
  bool _panelConnected = false;
  bool _debugOutput = false;
  // The process's handler before this object installed its own, given back when it goes: the host
  // logs on (the audio's release among its last lines) after its engine object has gone.
  QtMessageHandler _previousMessageHandler = nullptr;
  bool _hung = false;
  int _quitCountdown = 0;
  std::unique_ptr<EngineJuceRuntime> _juce;  // made by the start-up; engine thread only
  QString _applicationPath;
  QCoreApplication* _application = nullptr;

  // The block call the ReWire door builds: pointer arrays held here so that a block allocates
  // nothing. Audio thread only.
  float* _reWireDeckOutputs[2][4] = {};
  float* _reWireDeckInputs[4][4] = {};
  int _reWireSequencerState = -1;
  double _reWireTempo = 0.0;
  double _reWirePhase = 0.0;
  double _reWireValue1 = -1.0;
  double _reWireValue2 = -1.0;
  unsigned char _reWireFlag = 0;
};
