#pragma once
// right: the browser uses the library
#include "app/library/Song.h"
