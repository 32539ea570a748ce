#pragma once
// wrong: the library reaches the panel core
#include "app/panel/VelkScriptRoot.h"
