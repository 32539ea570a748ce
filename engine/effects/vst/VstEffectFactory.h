#pragma once
// Makes the effect of a deck rack's VST place for a plug-in path: a HostedVstEffect whose host
// program sits in the folder of the setting "ApplicationPath" and whose session presets go to the
// location "CachedVstPluginsPath" (read as the engine reads its locations).
//
// Threads: engine thread.

#include "engine/effects/DeckEffectsRack.h"

class StateMap;

/// The folders are read from the settings and from the locations in map when each effect is made.
VstEffectFactory hostedVstEffectFactory(StateMap* map);
