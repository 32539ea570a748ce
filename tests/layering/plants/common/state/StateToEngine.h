#pragma once
// wrong: common code reaches the engine
#include "engine/core/EngineTimer.h"
