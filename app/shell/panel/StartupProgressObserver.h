#pragma once
// Tells when the engine reports that it has finished loading: engineLoaded() at every change of the
// start-up progress while it is 1.0 or more. The signal always comes through the event loop, so an
// observer made when the progress is already 1.0 still reaches the receivers connected after its
// construction.
//
// Threads: GUI thread.

#include <QObject>

#include "common/state/Property.h"
#include "common/state/RefCounted.h"

class StartupProgressObserver : public QObject, public Property::Observer {
  Q_OBJECT
public:
  StartupProgressObserver(QObject* parent, Property* property);
  ~StartupProgressObserver() override;

  void stateChanged(Property* property) override;

signals:
  void engineLoaded();

private:
  ilx::RefPtr<Property> _boundProperty;
};
