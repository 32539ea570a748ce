#pragma once
// right: a file of its own folder
#include "PanelUp.h"
