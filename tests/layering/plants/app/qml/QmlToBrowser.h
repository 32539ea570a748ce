#pragma once
// wrong: the items reach the browser
#include "app/browser/BrowserDeclarativeItem.h"
