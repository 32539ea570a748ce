#pragma once
// wrong: the platform reaches the engine
#include "engine/sources/FormatReaders.h"
