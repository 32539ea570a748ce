/*
 * Hands the parent to the base watch and adds nothing else.
 */
#include "app/library/iPodStateWatch.h"

iPodStateWatch::iPodStateWatch(QObject* parent) : DataProviderStateWatch(parent) {}

iPodStateWatch::~iPodStateWatch() = default;
