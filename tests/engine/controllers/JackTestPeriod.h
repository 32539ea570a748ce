#pragma once
// The period of the JACK servers that the controller tests start: longer in sanitized builds.

#include "support/JackTestPeriod.h"

constexpr int kPeriod = TestSupport::jackTestPeriod(256);
