#pragma once
// The QML handle of one state property: its translator, its state type and its path. The context
// object makes and keeps one per property; QML never owns it (CppOwnership) and cannot create one.
//
// Threads: GUI thread (the panel's observers run there).

#include <QtQml/qqml.h>
#include <QObject>
#include <QString>

#include "common/state/Property.h"
#include "common/state/RefCounted.h"
#include "common/state/Translator.h"

class QObjProperty : public QObject, public Property::Observer {
  Q_OBJECT
  Q_PROPERTY(Translator* translator READ translator NOTIFY translatorChanged)
  Q_PROPERTY(int translatorType READ translatorType NOTIFY translatorChanged)
  Q_PROPERTY(QString path READ path CONSTANT)
public:
  /// Binds the property (never null) and observes it.
  explicit QObjProperty(Property* property);
  ~QObjProperty() override;

  Property* boundProperty() const { return _boundProperty.get(); }
  QString path() const;

  void translatorChanged(Property* property, Translator* translator) override;

public slots:
  Translator* translator() const;
  /// The state's type code; -1 while the property has no state.
  int translatorType() const;

signals:
  void translatorChanged();

protected:
  /// The bound property's text when it holds a text state; false otherwise (no state yet, another
  /// type, or nothing bound).
  bool boundText(QString* text) const;
  /// For handles that bind nothing (a font handle QML made).
  struct Unbound {};
  explicit QObjProperty(Unbound);

private:
  ilx::RefPtr<Property> _boundProperty;
};

QML_DECLARE_TYPE(QObjProperty)
// The pointer type is declared with the translator itself.
Q_DECLARE_METATYPE(QQmlListProperty<Translator>)
