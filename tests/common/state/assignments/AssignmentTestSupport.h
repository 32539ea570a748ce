#pragma once
// Parts the assignment translator tests share: a map whose pipe records what it sends, two maps
// linked back to back (engine and panel), the control states and learner texts that other
// subsystems publish, and a reader of the commands a map sent.

#include <QStringList>
#include <QVariant>
#include <cstring>
#include <string>
#include <vector>

#include "../StateTestSupport.h"
#include "common/state/translators/ChildListTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "fakes/LoopbackPipe.h"

/// One translator command as it left through a pipe.
struct SentCommand {
  std::string path;
  int type;
  QByteArray payload;
};

/// The 32-bit word at offset of a frame (frames carry no alignment).
inline int32_t frameWord(const QByteArray& frame, int offset) {
  int32_t word = 0;
  std::memcpy(&word, frame.constData() + offset, sizeof word);
  return word;
}

/// The translator commands (message type 2) among frames, in order.
inline std::vector<SentCommand> commandsIn(const QList<QByteArray>& frames) {
  std::vector<SentCommand> commands;
  for (const QByteArray& frame : frames) {
    auto word = [&](int offset) { return frameWord(frame, offset); };
    if (frame.size() < 12 || word(4) != 2)
      continue;
    const int pathLength = word(8);
    const int size = word(16 + pathLength);
    commands.push_back(
        {frame.mid(12, pathLength).toStdString(), word(12 + pathLength), frame.mid(20 + pathLength, size)});
  }
  return commands;
}

/// A map of one process; its pipe only records. Without recording nothing leaves the map, for
/// long runs.
struct AssignmentMap {
  explicit AssignmentMap(bool recording = true) : map(recording ? &pipe : nullptr) {}

  LoopbackPipe pipe;
  MapWithFactory map;

  /// A property holding initial that the peer already knows, so that commands go out alone.
  Property* make(const std::string& path, const State& initial) {
    Property* property = map->getProperty(path);
    property->setStateRaw(initial);
    property->countPeerRequest();
    return property;
  }
  template <class T>
  ilx::RefPtr<T> make(const std::string& path, const State& initial) {
    return make(path, initial)->translatorAs<T>();
  }
  /// Publishes a control state with its possible states, as the control nodes do.
  void addControlState(const char* name, const QStringList& states) {
    controlStates << name;
    make("/Engine/ControlStates/children", ChildListTranslator::createInitialStateFromList(controlStates));
    make(std::string("/Engine/ControlStates/") + name, StringListTranslator::createInitialState(0, 0, states));
  }
  /// The learner's three text properties, empty, as the assignment learner creates them.
  void createLearner() {
    for (const char* name :
         {"LearnToDedicatedAssignment", "LearnKeyToDedicatedAssignment", "LearnCodeToDedicatedAssignment"})
      make(std::string("/Engine/AssignmentLearner/") + name, text(""));
  }
  QString learnerText(const char* name) {
    return textOf(map->getProperty(std::string("/Engine/AssignmentLearner/") + name));
  }
  std::vector<SentCommand> sentCommands() const { return commandsIn(pipe.frames); }

  QStringList controlStates;  // published so far, in order
};

/// The engine's and the panel's maps joined back to back: what one writes arrives at the other.
struct LinkedAssignmentMaps {
  LoopbackPipe toPanel;
  LoopbackPipe toEngine;
  MapWithFactory engine{&toPanel};
  MapWithFactory panel{&toEngine};

  LinkedAssignmentMaps() { panel->setNotifiesTranslators(true); }

  /// Delivers until both directions are quiet.
  void pump() {
    for (int round = 0; round < 10; ++round)
      if (toPanel.pump(*panel.map) + toEngine.pump(*engine.map) == 0)
        return;
  }
  /// A property the engine creates with initial and the panel has received.
  std::pair<Property*, Property*> shared(const std::string& path, const State& initial) {
    Property* onEngine = engine->getProperty(path);
    Property* onPanel = panel->getProperty(path);
    pump();
    engine->setPropertyState(onEngine, initial);
    pump();
    return {onEngine, onPanel};
  }
};
