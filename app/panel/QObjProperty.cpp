#include "app/panel/QObjProperty.h"

#include "common/state/Translator.h"
#include "common/state/translators/StringTranslator.h"

QObjProperty::QObjProperty(Unbound) : QObject(nullptr) {}

QObjProperty::QObjProperty(Property* property) : QObject(nullptr), _boundProperty(property) {
  property->addObserver(this);
}

QObjProperty::~QObjProperty() = default;  // the observer base detaches from the property

QString QObjProperty::path() const {
  return _boundProperty ? QString::fromStdString(_boundProperty->path()) : QString();
}

void QObjProperty::translatorChanged(Property*, Translator*) {
  emit translatorChanged();
}

Translator* QObjProperty::translator() const {
  // The property keeps its translator alive for as long as QML can reach it through this handle.
  return _boundProperty ? _boundProperty->translator().get() : nullptr;
}

int QObjProperty::translatorType() const {
  return _boundProperty ? _boundProperty->stateType() : -1;
}

bool QObjProperty::boundText(QString* text) const {
  ilx::RefPtr<StringTranslator> translator = _boundProperty ? _boundProperty->stringTranslator() : nullptr;
  if (!translator || _boundProperty->stateType() != StateType::String)
    return false;
  *text = translator->string();
  return true;
}
