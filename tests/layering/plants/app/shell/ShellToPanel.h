#pragma once
// wrong: the engine host's shell reaches the panel's window
#include "app/shell/panel/PanelRole.h"
