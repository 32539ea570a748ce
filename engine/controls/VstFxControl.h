#pragma once
// The node /Engine/DeckN/Mixer/FXRack/VstEffect of one deck: the deck's VST plug-in chosen from the
// available plug-ins, its switch, mix and insert or send mode, the plug-in's own window, and two
// knobs and two buttons that can each be learned to a parameter of the plug-in. The last plug-in
// used, with its settings and learned parameters, is kept in the "LastUsed" states (written only
// once the engine's start-up has finished) and restored when a scan makes it available again.
//
// "Effect" lists the plug-ins by file name up to the first dot, a comma shown as U+201A (the list
// state separates its entries with commas). A selection that arrives with other entries than the
// node's own (a rack preset) is resolved by its name, never by its index.
//
// Threads: engine thread only: state changes and engine notifications (the VST effect relays its
// reports to the engine thread) arrive there. No locks; calls into the mixer channel take the
// rack's lock.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "common/state/RefCounted.h"
#include "engine/core/EngineObserver.h"
#include "engine/core/VelkNode.h"

class MixerChannelWrapper;

class VstFxControl : public VelkNode, public EngineObserver {
public:
  /// Asks the engine to check in ms (120 ms when negative) which plug-in windows may be shown.
  using WindowCheck = std::function<void(int ms)>;

  static constexpr int kVstPlace = 4;
  static constexpr int kSlotCount = 2;

  VstFxControl(Node* parent, int deck, EngineListener* listener, StateMap* stateMap, WindowCheck windowCheck);
  ~VstFxControl() override;

  void stateChanged(Property* property) override;

  // ---- EngineObserver ----
  void vstVisibilityChanged(int deck, bool visible) override;
  void vstWindowActiveChanged(int deck, bool active) override;
  void vstHostStarted(int deck) override;
  void vstHostFinished(int deck, bool crashed) override;
  void setVstLearned(int deck, int index, double value) override;
  void vstParameterTracked(int deck, int index, double value) override;

  /// The learned-parameter document of the current slots.
  QString learnedDocument() const;

private:
  struct Slot {
    int index = -1;
    bool isButton = false;
    bool updating = false;
    ilx::RefPtr<Property> nameState;
    ilx::RefPtr<Property> valueState;
  };
  struct Entry {
    QString path;
    QString name;
  };

  bool _mayStoreLastUsed() const;
  void _rebuildEffectList();
  void _setEffectList(int selected);
  void _applyEffect(MixerChannelWrapper& channel);
  void _sendTrackedParameters(MixerChannelWrapper& channel);
  void _refreshSlot(MixerChannelWrapper* channel, Slot& slot);
  void _readLearnedDocument(const QString& text);
  QStringList _entryNames() const;
  // Knob slots first, then button slots.
  std::vector<Slot*> _slots();

  const int _deckIndex;
  WindowCheck _windowCheck;
  ilx::RefPtr<Property> _enable, _visible, _mix, _sendMode, _effect, _lastUsedEnabled, _lastUsedEffectPath,
      _lastUsedMix, _lastUsedSendMode, _lastUsedLearnedState, _startupProgress, _learnPath, _availablePlugins;
  Slot _knobSlots[kSlotCount];
  Slot _buttonSlots[kSlotCount];
  std::vector<Entry> _entries{Entry()};
  bool _restoring = false;
  bool _hostEnded = false;
  QString _currentPath;
};
