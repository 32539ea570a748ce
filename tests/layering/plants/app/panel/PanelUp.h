#pragma once
// wrong: the core reaches the window
#include "app/shell/panel/VelkGUI.h"
