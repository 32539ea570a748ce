/*
 * Supplies only construction and destruction, passing the parent to the base watch.
 */
#include "app/library/CrateStateWatch.h"

CrateStateWatch::CrateStateWatch(QObject* parent) : DataProviderStateWatch(parent) {}

CrateStateWatch::~CrateStateWatch() = default;
