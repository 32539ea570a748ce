#pragma once
// The engine's start-up: builds everything the engine object's constructor left out (the engine
// listener and facade, the control layer, the assignment system, the four decks, the samplers and
// the application nodes, the engine's own control properties, the MIDI subsystem, the audio device,
// the snapshots) while it reports its progress to the panel through "/Engine/StartupProgress" (0 to
// 1) and "/Engine/StartupProgressInfo" (a text). Each progress step is followed by one device tick,
// so the panel receives the progress and the host's requests are served while the engine is built.
//
// The application nodes are created here; the parts of the subsystems beside the engine come from
// the engine's EngineComponentFactory, one operation in its own step. What the engine keeps is
// collected in an EngineParts record and handed over once the last part is built.
//
// It runs once per engine object, on the engine thread, from the engine's first idle step after the
// panel connected (VelkEngine::startUp). The nested device ticks re-enter the engine's idle step,
// which only records the threads and flushes the queues until the initialised flag is set (in the
// step before "Success"). The sequence has no failure path: every step runs with what the earlier
// ones produced.

#include <QString>

#include "common/state/RefCounted.h"
#include "engine/effects/EffectsRack.h"
#include "engine/object/EngineParts.h"

class EngineComponentFactory;
class PreferencesControl;
class StateMap;
class VelkEngine;
class VstManagerControlInterface;

class EngineStartup {
public:
  /// Effect slots per deck when "/Constants/NumFX" names no number.
  static constexpr int kDefaultFxSlots = 4;
  /// The most samplers and effect slots per deck the constants may ask for: a rack has its built-in
  /// places and no more.
  static constexpr int kMaxSamplers = 128;
  static constexpr int kMaxFxSlots = EffectsRack::kBuiltInPlaces;

  explicit EngineStartup(VelkEngine& engine);
  ~EngineStartup();

  /// Runs the whole sequence.
  void run();

private:
  enum class Order { ValueFirst, TextFirst };

  /// One progress step: value and text (in the given order), then one device tick.
  void _progress(double value, const QString& text, Order order);
  void _prepare();
  void _createEngine();
  void _createControlLayer();
  void _initAssignmentSystem();
  void _createDeck(int deck);
  void _createCalibrations();
  void _createSamplers();
  void _createAssignmentsInfrastructure();
  void _initMidiSubsystem();
  void _createDsp();
  void _startEngine();
  void _updateObservers();
  void _initAudioDeviceManager();
  void _finish();
  /// A count from the constants, clamped to 0..maximum with a warning.
  static int _clampedCount(const char* name, int value, int maximum);

  VelkEngine& _engine;
  StateMap* const _map;
  EngineComponentFactory& _components;
  // Filled step by step and handed to the engine once everything is built.
  EngineParts _parts;
  VstManagerControlInterface* _vstManager = nullptr;  // the engine's, once handed over
  ilx::RefPtr<PreferencesControl> _preferences;
  int _numSamplers = 0;
  int _numFx = kDefaultFxSlots;
};
