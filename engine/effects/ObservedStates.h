#pragma once
// The state properties an effect or a unit watches: looked up through the engine listener's state
// map and observed in the order asked (an observed property that holds a value reports it at
// once), and detached again when the watcher goes. With the values read the way the effects read
// them: a constant's text as a number, a master setting's normalized or unnormalized level.
//
// Threads: engine thread (the properties change there, and the watcher is made and freed there).

#include <optional>
#include <vector>

#include "common/state/Property.h"
#include "common/state/StateMap.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "engine/core/EngineListener.h"

namespace Velk {

class ObservedStates {
public:
  /// observer: the watcher; it outlives this object (declare this object as its member).
  explicit ObservedStates(Property::Observer* observer) : _observer(observer) {}
  ~ObservedStates() {
    for (const ilx::RefPtr<Property>& property : _properties)
      property->removeObserver(_observer);
  }
  ObservedStates(const ObservedStates&) = delete;
  ObservedStates& operator=(const ObservedStates&) = delete;

  /// Observes the property of path; nothing when there is no state map (no listener). The
  /// watcher tells its properties apart by path, as the first report comes before this returns.
  void observe(EngineListener* listener, const char* path) {
    StateMap* map = listener ? listener->stateMap() : nullptr;
    if (!map)
      return;
    ilx::RefPtr<Property> property = map->getProperty(path);
    _properties.push_back(property);
    property->addObserver(_observer);
  }

private:
  Property::Observer* const _observer;
  std::vector<ilx::RefPtr<Property>> _properties;
};

/// A constant's text read as a number; none while the property holds no text.
inline std::optional<double> numberOf(Property* property) {
  ilx::RefPtr<StringTranslator> text = property->translatorAs<StringTranslator>();
  if (!text)
    return std::nullopt;
  return text->toFloat();
}

/// A master setting's level, normalized (0..1) or in its range's units; none without a level.
inline std::optional<double> levelOf(Property* property, bool unnormalized = false) {
  ilx::RefPtr<NormalizedFloatTranslator> level = property->translatorAs<NormalizedFloatTranslator>();
  if (!level)
    return std::nullopt;
  return unnormalized ? level->unnormalizedValue() : level->value();
}

}  // namespace Velk
