#pragma once
// A deck's nodes down to its effects rack, as the engine's start-up builds them: "DeckN" under the
// engine root, its MixerControl and, below that, its FxRackControl, each added as its parent's
// child. The tests hang the rack's places (effect slots, the VST place) on the rack returned.

#include "engine/controls/FxRackControl.h"
#include "engine/controls/MixerControl.h"
#include "engine/core/EngineListener.h"
#include "engine/core/NumberedName.h"
#include "engine/core/VelkNode.h"

inline ilx::RefPtr<FxRackControl> addDeckRack(VelkNode* root, int deck, StateMap* map, EngineListener* listener) {
  ilx::RefPtr<VelkNode> deckNode(new VelkNode(root, numberedName("Deck", deck), map, listener));
  root->addChildWithValue(deckNode.get(), "Node");
  ilx::RefPtr<MixerControl> mixer(new MixerControl(deckNode.get(), deck, listener, map));
  deckNode->addChildWithValue(mixer.get(), "Node");
  ilx::RefPtr<FxRackControl> rack(new FxRackControl(mixer.get(), deck, listener, map));
  mixer->addChildWithValue(rack.get(), "Node");
  return rack;
}
