#pragma once
// right: the program reaches the engine through its API
#include "engine/api/VelkEngineApi.h"
