#include "common/state/files/PropertyCopy.h"

#include "common/state/StateMap.h"

bool copyPropertyState(StateMap* map, const std::string& sourcePath, const std::string& targetPath) {
  Property* source = map ? map->findProperty(sourcePath) : nullptr;
  if (!source)
    return false;
  const State state = source->state();
  if (state.isNone())
    return false;
  // Its own buffer: later in-place writes to the source's bytes must not reach the target.
  map->getProperty(targetPath)->setState(state.deepCopy(), true);
  return true;
}
