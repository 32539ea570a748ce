#pragma once
// wrong: the program reaches past the engine's API
#include "engine/core/EngineTimer.h"
