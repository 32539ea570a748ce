/*
 * Looks the channel up afresh on each call; the deck index goes to the facade as given.
 */
#include "engine/controls/DeckChannel.h"

#include "engine/core/VelkNode.h"
#include "engine/facade/EngineWrapper.h"

namespace Velk {

MixerChannelWrapper* deckChannel(const VelkNode& node, int deck) {
  EngineWrapper* engine = node.lockEngineWrapper();
  return engine && engine->hasDevice() ? engine->mixerChannel(deck) : nullptr;
}

}  // namespace Velk
