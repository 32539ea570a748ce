/*
 * Looks roots up in one fixed table whose index is the provider type, so moving an entry changes
 * what a type number means.
 */
#include "app/library/ProviderRoots.h"

#include <QDebug>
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

QString providerRootPath(int type) {
  // The operator [] of std::array checks no range, so the number is tested first.
  if (type < 0 || type >= int(rootPrefixes().size())) {
    qCritical().nospace() << "Invalid data provider type " << type;
    return QStringLiteral("<invalid>");
  }
  return rootPrefixes()[type];
}

bool isProviderRoot(const QString& text) {
  for (const QString& prefix : rootPrefixes())
    if (text == prefix)
      return true;
  return false;
}

QString providerRootFromPath(const QString& path) {
  // No prefix begins another one, so at most one can match.
  for (const QString& prefix : rootPrefixes())
    if (path.startsWith(prefix))
      return prefix;
  qCritical().noquote().nospace() << "Invalid provider path: " << path;
  return QString();
}

void removeProviderRoot(QString& path, const QString& prefix) {
  // Cutting "/FileSystem/" from "/FileSystem//music/House" leaves "/music/House", with the slash
  // of the root's own path kept.
  if (path.startsWith(prefix))
    path.remove(0, prefix.size());
}
