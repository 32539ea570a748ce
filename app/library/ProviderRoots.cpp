#include "app/library/ProviderRoots.h"

#include <array>

namespace {

// In the order of the provider types; a path is matched against them in this order.
const std::array<QString, 9>& rootPrefixes() {
  static const std::array<QString, 9> prefixes = {
      QStringLiteral("/Crates/"),     QStringLiteral("/PlayLists/"), QStringLiteral("/Database/"),
      QStringLiteral("/FileSystem/"), QStringLiteral("/Music/"),     QStringLiteral("/Snapshots/"),
      QStringLiteral("/iTunes/"),     QStringLiteral("/iPod/"),      QStringLiteral("/Desktop/")};
  return prefixes;
}

}  // namespace

bool isProviderRoot(const QString& text) {
  for (const QString& prefix : rootPrefixes())
    if (text == prefix)
      return true;
  return false;
}
