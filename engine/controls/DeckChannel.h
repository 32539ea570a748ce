#pragma once
// The mixer channel of a deck as the deck's mixer and effect nodes reach it: through the node's link
// to the engine facade, and only while the facade's Device exists.
//
// Threads: the caller's (the node's handler).

class MixerChannelWrapper;
class VelkNode;

namespace Velk {

/// The deck's channel, or null while the facade or its Device is missing.
MixerChannelWrapper* deckChannel(const VelkNode& node, int deck);

}  // namespace Velk
