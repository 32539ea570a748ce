#include "app/panel/MessageBoxButton.h"

#include <QVariantMap>

void MessageBoxButton::registerScriptConversion() {
  // A script's list reaches a call element by element, each button object as a variant map.
  static const bool registered =
      QMetaType::registerConverter<QVariantMap, MessageBoxButton>([](const QVariantMap& fields) {
        QList<QKeySequence> keys;
        for (const QString& key : fields.value("keys").toStringList())
          keys.append(QKeySequence(key));
        return MessageBoxButton(fields.value("text").toString(), keys, fields.value("role").toInt());
      });
  (void)registered;
}
