#pragma once
// right: the items use the core
#include "app/panel/VelkScriptRoot.h"
