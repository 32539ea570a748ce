/*
 * Keeps the music folder path in step with a property: attach registers this object as its
 * observer, and each non-empty text that arrives replaces the path and is then signalled.
 */
#include "app/library/MusicStateWatch.h"

#include "common/state/StateMap.h"
#include "common/state/translators/StringTranslator.h"

#include <QDebug>
#include <QMutexLocker>
#include <QStandardPaths>

MusicStateWatch::MusicStateWatch() : _musicPath(QStandardPaths::writableLocation(QStandardPaths::MusicLocation)) {}

MusicStateWatch::~MusicStateWatch() {
  if (_musicPathProperty)
    _musicPathProperty->removeObserver(this);
}

void MusicStateWatch::attach(StateMap* stateMap) {
  if (!stateMap)
    return;
  // Leaves the property of an earlier map, so that only the latest one can set the path.
  if (_musicPathProperty)
    _musicPathProperty->removeObserver(this);
  _musicPathProperty = stateMap->getProperty("/Engine/Locations/MusicPath");
  _musicPathProperty->addObserver(this);
}

void MusicStateWatch::stateChanged(Property* property) {
  if (!property || property != _musicPathProperty.get())
    return;
  const ilx::RefPtr<StringTranslator> translator = property->stringTranslator();
  const QString text = translator ? translator->string() : QString();
  if (text.isEmpty())
    return;
  qDebug().noquote() << "set new music folder path" << text;
  {
    // Released before the emit: a slot calling musicPath would otherwise lock this non-recursive
    // mutex again and hang.
    const QMutexLocker locker(&_lock);
    _musicPath = text;
  }
  emit dataUpdated(DeviceMonitor::RootChanged, QStringLiteral("/Music/") + text);
}

QString MusicStateWatch::musicPath() const {
  const QMutexLocker locker(&_lock);
  return _musicPath;
}
