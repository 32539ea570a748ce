/*
 * Keeps a process-wide count per name behind one mutex; none of the counting functions locks, so
 * the caller's guard must span the query and the change.
 */
#include "platform/ipc/CreatorRegistry.h"

#include <QHash>

namespace Velk {

namespace {

std::recursive_mutex& registryMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

// Guarded by registryMutex().
QHash<QByteArray, int>& creatorCounts() {
  static QHash<QByteArray, int> counts;
  return counts;
}

}  // namespace

std::unique_lock<std::recursive_mutex> CreatorRegistry::guard() {
  return std::unique_lock<std::recursive_mutex>(registryMutex());
}

bool CreatorRegistry::isCreated(const QByteArray& posixName) {
  // value() gives 0 for an unknown name and adds no entry.
  return creatorCounts().value(posixName) > 0;
}

void CreatorRegistry::addCreator(const QByteArray& posixName) {
  ++creatorCounts()[posixName];
}

bool CreatorRegistry::removeCreator(const QByteArray& posixName) {
  auto& counts = creatorCounts();
  auto it = counts.find(posixName);
  // An unknown name returns false, so the caller unlinks nothing.
  if (it == counts.end())
    return false;
  // With two creators the first removal leaves 1 and returns false; the second reaches 0 and
  // returns true.
  if (--it.value() > 0)
    return false;
  counts.erase(it);
  return true;
}

}  // namespace Velk
