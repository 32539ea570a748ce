#pragma once
// The node "AudioDeviceControl" below the engine node: the sound card of the engine host in
// standalone mode, as properties the panel shows and changes. It turns the host audio device
// manager's lists and selections (driver type, device, sample rate, buffer size, output and input
// channel pairs) into string-list properties, restores the user's choices from
// "VelkAudioDeviceState.xml" in the folder of state files, drives the manager when a choice
// changes, writes the channel routing (master, cue, decks, sampler, line and control inputs) into
// the host's driver object, selects the built-in audio interface of a known controller when one is
// attached, couples each deck's external control to its control input, and publishes the load of
// the host's audio callback. The file is written only when "/Engine/SaveState" fires.
//
// Entry texts: a list entry holds no comma (the lists travel as comma-joined text), so a comma in a
// device or channel name is shown as U+201A, which looks the same; the name is given back with its
// comma wherever it goes to the manager or into DeviceName.
//
// Threads: everything runs on the engine thread (construction, property changes, the idle step's
// CPU update) and calls the manager directly, without a lock. The routing record is the one thing
// another thread reads: the host's audio thread loads each field at the start of every block. Each
// field is a lock-free atomic written with a relaxed store, so the audio thread never waits; a
// block may see one field new and another old, which routes that one block half the old way.

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>

#include "common/state/RefCounted.h"
#include "engine/core/EngineObserver.h"
#include "engine/core/VelkNode.h"

class AudioDeviceManagerInterface;
class EngineListener;
struct VelkDSPRouting;

/// Where the system lists what is attached: the ALSA card list (each card's name, as
/// snd_card_get_name gives it) and the USB device folder (each device's product string).
struct PresentDeviceSources {
  QString soundCards = QStringLiteral("/proc/asound/cards");
  QString usbDevices = QStringLiteral("/sys/bus/usb/devices");
};

class AudioDeviceControl : public QObject, public VelkNode, public EngineObserver {
  Q_OBJECT
public:
  static constexpr int kChannelGroups = 4;

  /// Builds the node below parent, restores the stored choices and brings the manager and the
  /// routing in line with them; without a manager the node stays empty.
  AudioDeviceControl(Node* parent, EngineListener* listener, StateMap* stateMap, AudioDeviceManagerInterface* manager,
                     const QString& stateFolder, const PresentDeviceSources& sources = PresentDeviceSources());
  ~AudioDeviceControl() override;

  /// Brings the manager and the routing record in line with the properties.
  void syncSettings();
  /// Reacts to a changed choice, "/Engine/MixerMode", "/Engine/SaveState" or AutoDetect.
  void stateChanged(Property* property) override;
  /// The name under which the manager lists the audio interface of an attached known controller;
  /// empty when none is attached or the manager lists none.
  QString knownDeviceName();
  /// Switches each deck's external control on exactly when its timecode channel's control input
  /// selects a pair.
  void updateExternalControl();
  /// Called on every engine idle step; publishes the audio callback's load on every 21st.
  void updateCpuUsage();
  /// Whether an attached sound card or USB device carries exactly this name.
  bool isDevicePresent(const QString& name) const;

  // ---- the routing record: a pair-list index v routes the channels 2v-1 and 2v; 0 (or anything
  // that is not a pair index) routes nothing. Nothing is written before the host has a driver object.
  /// The pair that carries the master mix.
  void setMasterOutputChannel(int index);
  /// The pair that carries the cue (headphone) mix.
  void setCueOutputChannel(int index);
  /// The pair that carries deck 0-3's own signal.
  void setDeckOutputChannel(int deck, int index);
  /// The pair that carries the samplers.
  void setSamplerOutputChannel(int index);
  /// The input pair that feeds line input 0-3.
  void setLineInputChannel(int input, int index);
  /// The input pair that carries the timecode signal of control input 0-3.
  void setControlInputChannel(int input, int index);
  /// The mixer-mode flag; written only when it changes.
  void setAudioDeviceSwitch(bool internalMixing);

public slots:
  /// Rebuilds the device, rate, size and routing lists from the manager; the routing goes back to
  /// the defaults.
  void updateProperties();

private:
  using Group = std::array<ilx::RefPtr<Property>, kChannelGroups>;

  /// The device selection of the construction; true when the device was chosen anew (the stored
  /// rate, size and routing then give way to the defaults).
  bool _selectStartDevice(const QString& storedName, QStringList* deviceNames, int* deviceIndex);
  /// After a selection that ended on "No Device": moves to the driver type that reaches the sound
  /// cards directly ("ALSA") when another type is current.
  void _fallBackToCardType();
  void _runAutoDetect();
  void _saveState();
  void _createProperties(const QStringList& deviceNames, int deviceIndex, bool redetected);
  Property* _createList(const char* name, int index, int defaultIndex, const QStringList& entries, bool force);
  /// Replaces a list property's entries, index and default index, notifying its observers.
  static void _setList(Property* property, const QStringList& entries, int index, int defaultIndex);
  /// Whether every routing property selects a pair the device has.
  bool _routingFits();
  /// Opens the device with the selected rate (size) when it runs another one.
  void _applySampleRate();
  void _applyBufferSize();
  /// The routing record, or null without a manager or before the host has set its driver object.
  VelkDSPRouting* _routing() const;
  bool _managerReady() const { return _routing() != nullptr; }
  /// Hands the selection of a routing property to its setter.
  void _routeFrom(Property* property);
  /// Writes every routing field from its property.
  void _writeRouting();

  ilx::RefPtr<Property> _deviceType;
  ilx::RefPtr<Property> _device;
  ilx::RefPtr<Property> _deviceName;
  ilx::RefPtr<Property> _sampleRate;
  ilx::RefPtr<Property> _bufferSize;
  ilx::RefPtr<Property> _mixerMode;
  ilx::RefPtr<Property> _masterOutput;
  ilx::RefPtr<Property> _cueOutput;
  Group _deckOutputs;
  ilx::RefPtr<Property> _samplerOutput;
  Group _lineInputs;
  Group _controlInputs;
  ilx::RefPtr<Property> _autoDetect;
  ilx::RefPtr<Property> _cpuUsage;
  ilx::RefPtr<Property> _saveStateAction;
  AudioDeviceManagerInterface* const _manager;  // the host's; not owned, outlives this node
  const QString _stateFile;
  const PresentDeviceSources _sources;
  int _cpuTicks = 0;
};
