#pragma once
// Small parts the state tests share: a recording observer, a scripted filter and a map factory.

#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "common/state/Property.h"
#include "common/state/StateMap.h"
#include "common/state/Translator.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/translators/StringTranslator.h"
#include "fakes/LoopbackPipe.h"

/// Records each notification as "translator <path>" or "state <path>".
class RecordingObserver : public Property::Observer {
public:
  void translatorChanged(Property* property, Translator*) override {
    events.push_back("translator " + property->path());
  }
  void stateChanged(Property* property) override {
    events.push_back("state " + property->path());
    if (onState)
      onState(property);
  }
  int count(const std::string& event) const {
    int n = 0;
    for (const std::string& e : events)
      n += e == event;
    return n;
  }
  std::vector<std::string> events;
  std::function<void(Property*)> onState;
};

/// Answers with a fixed verdict and records the kinds it was asked with.
class ScriptedFilter : public Property::Filter {
public:
  explicit ScriptedFilter(bool accept) : accept(accept) {}
  bool filter(int kind, const State&) override {
    kinds.push_back(kind);
    return accept;
  }
  bool accept;
  std::vector<int> kinds;
};

inline State text(const char* value, char alwaysSend = 0) {
  return StringTranslator::createInitialState(QByteArray(value), alwaysSend);
}

inline QString textOf(Property* property) {
  return StringTranslator::stringOf(property->state());
}

/// A map holds a reference to its factory; tests keep both alive through RefPtrs.
struct MapWithFactory {
  explicit MapWithFactory(PipeWriterInterface* writer)
      : factory(new TranslatorFactory), map(new StateMap(factory.get(), writer)) {}
  StateMap* operator->() const { return map.get(); }
  ilx::RefPtr<TranslatorFactory> factory;
  ilx::RefPtr<StateMap> map;
};

/// Two processes' maps joined back to back: what A writes arrives at B and the other way round.
struct LinkedMaps {
  LoopbackPipe toB;
  LoopbackPipe toA;
  MapWithFactory a{&toB};
  MapWithFactory b{&toA};

  /// Delivers until both directions are quiet (answers produce further frames), then forgets the
  /// frames delivered, so a test sees only what it sends next.
  void pump() {
    for (int round = 0; round < 10; ++round)
      if (toB.pump(*b.map) + toA.pump(*a.map) == 0)
        break;
    toA.frames.clear();
    toB.frames.clear();
  }
  /// Both sides know the property, with initial set on A.
  std::pair<Property*, Property*> shared(const char* path, const State& initial) {
    Property* onA = a->getProperty(path);
    Property* onB = b->getProperty(path);
    pump();
    a->setPropertyState(onA, initial);
    pump();
    return {onA, onB};
  }
};
