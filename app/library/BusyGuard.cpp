#include "app/library/BusyGuard.h"

#include "common/state/translators/IntegerTranslator.h"

#include <QThread>

BusyGuard::BusyGuard(Property* busy) {
  if (!busy)
    return;
  _translator = busy->translatorAs<IntegerTranslator>();
  if (!_translator)
    return;
  _busy = busy;
  _step(_busy, _translator, 1);
}

BusyGuard::~BusyGuard() {
  if (_translator)
    _step(std::move(_busy), std::move(_translator), -1);
}

void BusyGuard::_step(ilx::RefPtr<Property> busy, ilx::RefPtr<IntegerTranslator> translator, int delta) {
  // The translator the guard found names the thread; the step goes through the property's
  // translator of the moment, which a new state of the same type may have replaced.
  QObject* const context = translator.get();
  const bool here = QThread::currentThread() == context->thread();
  auto step = [busy = std::move(busy), translator = std::move(translator), delta] {
    if (ilx::RefPtr<IntegerTranslator> current = busy->translatorAs<IntegerTranslator>()) {
      if (delta > 0)
        current->increment(delta);
      else
        current->decrement(-delta);
    }
  };
  if (here)
    step();
  else
    QMetaObject::invokeMethod(context, std::move(step), Qt::QueuedConnection);
}
