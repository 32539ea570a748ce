#pragma once
// right: the window knows everything
#include "app/browser/BrowserDeclarativeItem.h"
