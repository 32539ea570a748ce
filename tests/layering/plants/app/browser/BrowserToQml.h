#pragma once
// wrong: the browser reaches the items
#include "app/qml/ScalableText.h"
