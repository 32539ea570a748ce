#include "app/shell/panel/DefaultScheme.h"

#include <QtGlobal>

// Outside every namespace: the resource's initialiser is a global function.
static void registerDefaultScheme() {
  Q_INIT_RESOURCE(DefaultScheme);
}

QString Velk::defaultSchemePath() {
  static const bool registered = (registerDefaultScheme(), true);
  Q_UNUSED(registered);
  return QStringLiteral(":/Default.scheme");
}
