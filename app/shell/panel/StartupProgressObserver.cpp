/*
 * Turns changes of a progress property into a queued signal, keeping no record of having sent it,
 * so a receiver that must act once needs its own guard.
 */
#include "app/shell/panel/StartupProgressObserver.h"

#include "common/state/translators/NormalizedFloatTranslator.h"

StartupProgressObserver::StartupProgressObserver(QObject* parent, Property* property)
    : QObject(parent), _boundProperty(property) {
  property->addObserver(this);
}

StartupProgressObserver::~StartupProgressObserver() = default;

void StartupProgressObserver::stateChanged(Property* property) {
  ilx::RefPtr<NormalizedFloatTranslator> progress = property->translatorAs<NormalizedFloatTranslator>();
  // A state that is not a normalized float gives no translator and is ignored.
  if (progress && progress->value() >= 1.0f)
    QMetaObject::invokeMethod(this, &StartupProgressObserver::engineLoaded, Qt::QueuedConnection);
}
