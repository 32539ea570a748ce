/*
 * Builds a state tree in which a real SnapshotControl runs without the nodes that normally own the
 * captured states. The constructor fills the map with typed start values, leaving one path out on
 * request, then attaches the control to the root and has it scan the given folder. From then on
 * tests work through states alone: press, select and activate write them, while listed, volume and
 * moduleState read back what came of it.
 */
#pragma once
// The engine root with typed states on every path a snapshot captures, as the mixer, deck, effect
// and master nodes make them, and the snapshot list over a folder (the tests and bench_snapshots).

#include <QDir>
#include <QString>
#include <initializer_list>
#include <string>

#include "common/state/StateDeSerializer.h"
#include "common/state/StateTestSupport.h"
#include "common/state/translators/ChildListTranslator.h"
#include "common/state/translators/IntegerTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controls/ControlStates.h"
#include "engine/controls/SnapshotControl.h"
#include "engine/core/VelkNode.h"
#include "engine/nodes/ControlValues.h"

namespace SnapshotTest {

inline State fader(float value) {
  return NormalizedFloatTranslator::createInitialState(value, value, 0.0f, 1.0f, 0.0f, "%.2f");
}
inline State button(bool on) {
  return TwoStateTranslator::createInitialState(on, on, "Off", "On");
}

// deck counts from zero but the path from one: deckPath(0, "/Mixer/Volume") gives
// "/Engine/Deck1/Mixer/Volume". The rest must bring its own leading slash.
inline std::string deckPath(int deck, const char* rest) {
  return "/Engine/Deck" + std::to_string(deck + 1) + rest;
}

// The engine root with the captured states, and the snapshot list over a folder.
struct SnapshotTree {
  /// untyped: a captured path left without a typed state.
  explicit SnapshotTree(const QString& folder, const QString& stateFile = QString(), const char* numFx = nullptr,
                        const std::string& untyped = std::string())
      : _untyped(untyped) {
    // Set before the control is constructed, so the value is in the map from the control's first
    // moment. With a null numFx the constructor leaves this property alone.
    if (numFx)
      map->getProperty("/Constants/NumFX")->setState(text(numFx), false);
    for (int deck = 0; deck < 4; ++deck) {
      own(deckPath(deck, "/Deck/Key"), fader(0.5f));
      own(deckPath(deck, "/Deck/KeyTempoLock"), button(false));
      for (const char* name : {"/Mixer/EqHighKill", "/Mixer/EqMidKill", "/Mixer/EqLowKill"})
        own(deckPath(deck, name), button(false));
      for (const char* name : {"/Mixer/EqHigh", "/Mixer/EqMid", "/Mixer/EqLow", "/Mixer/EqGain"})
        own(deckPath(deck, name), fader(0.5f));
      own(deckPath(deck, "/Mixer/Volume"), fader(1.0f));
      for (int place = 1; place <= 4; ++place) {
        const std::string fx = deckPath(deck, "/Mixer/FXRack/FX") + std::to_string(place) + "/";
        own(fx + "Effect", StringListTranslator::createInitialState(0, 0, {"None", "Reverb", "Flanger", "Delay"}));
        for (const char* name : {"Enable", "SendMode", "ParamButtonState"})
          own(fx + name, button(false));
        own(fx + "Mix", fader(1.0f));
        own(fx + "ParamKnob", fader(0.5f));
      }
    }
    own("/Engine/Master/Crossfader", fader(0.5f));
    own("/Engine/Master/CrossfaderCurve", fader(0.25f));
    own("/Engine/Master/CrossfaderStyleSelect", button(false));
    own("/Engine/AssignmentLearner/LearnSnapShot", text(""));
    own("/Engine/ControllerDevicesControl/DeletedProperty", text(""));
    own("/Engine/Quit", button(false));

    ilx::RefPtr<StateDeSerializer> reader(stateFile.isEmpty() ? nullptr
                                                              : new StateDeSerializer(stateFile, map.map.get(), ""));
    control = new SnapshotControl(root.get(), map.map.get());
    root->addChildWithValue(control.get(), "Node");
    control->ensureFolderExists(QDir(folder));
    control->scanFolder();
    // Ends the reading of stored state once the control is built and its folder scanned; the local
    // reader reference goes at the closing brace.
    map->setDeSerializer(nullptr);
  }

  // Compares the whole path, so only a full one such as "/Engine/Deck1/Mixer/Volume" is held back;
  // a partial path holds back nothing.
  void own(const std::string& path, const State& initial) {
    if (path != _untyped)
      map->createProperty(path, initial, true);
  }
  Property* state(const std::string& path) { return map->getProperty(path); }
  Property* snap(const char* name, const char* state) {
    return map->getProperty(std::string("/Engine/Snapshots/List/") + name + "/" + state);
  }
  // Switching off again leaves the button released, so the next press is once more a change from
  // off to on.
  void press(const char* button) {
    Velk::setSwitch(state(std::string("/Engine/Snapshots/") + button), true);
    Velk::setSwitch(state(std::string("/Engine/Snapshots/") + button), false);
  }
  void select(int index) {
    state("/Engine/Snapshots/CurrentSnapshot")->translatorAs<IntegerTranslator>()->setValue(index);
  }
  QStringList listed() { return state("/Engine/Snapshots/List/children")->childListTranslator()->children(); }
  float volume(int deck) { return Velk::controllerValue(state(deckPath(deck, "/Mixer/Volume"))); }
  void setVolume(int deck, float value) { Velk::setControllerValue(state(deckPath(deck, "/Mixer/Volume")), value); }
  /// A snapshot with only the Volume module, for the decks given, holding the volumes now live.
  void addVolumeSnapshot(const char* name, std::initializer_list<int> decks) {
    // The name is not passed on: it must be the one the control gives the entry it adds, or the
    // switches below address another entry.
    press("AddSnapshot");
    for (const char* module : {"Key", "FX", "EqKills", "EqKnobs", "Crossfader", "Gain"})
      Velk::setSwitch(snap(name, module), false);
    Velk::setSwitch(snap(name, "Volume"), true);
    // Decks are only switched on here; one left out of the list keeps what AddSnapshot gave it.
    // Deck 0 becomes "DeckA", deck 2 "DeckC".
    for (int deck : decks)
      Velk::setSwitch(snap(name, (std::string("Deck") + char('A' + deck)).c_str()), true);
  }
  void activate(const char* name, bool on) { Velk::setSwitch(snap(name, "ActiveState"), on); }
  QString moduleState(const char* name, const char* module) { return Velk::textOf(snap(name, module)); }

  // Declaration order counts: root's initializer uses the map, so the map must come first, and it
  // is then also destroyed after control and root.
  MapWithFactory map{nullptr};
  ilx::RefPtr<VelkNode> root{new VelkNode(nullptr, "Engine", map.map.get(), nullptr)};
  ilx::RefPtr<SnapshotControl> control;

private:
  std::string _untyped;
};

}  // namespace SnapshotTest
