#pragma once
// right: the API names the platform's records
#include "platform/rewire/ReWireRecords.h"
