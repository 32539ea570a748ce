#pragma once
// The watch of the "/Music/" root: a file-system watch that also follows the user's music folder,
// "/Engine/Locations/MusicPath", and tells the browser to repoint its root row when it changes.
// Until the property has a value the music folder is the system's own.
//
// Threads: made, attached and destroyed on the GUI thread, where the property's observer runs.
// musicPath is read by the providers and their clones on any thread.

#include "app/library/FSStateWatch.h"
#include "common/state/Property.h"

#include <QMutex>
#include <QString>

class MusicStateWatch : public FSStateWatch, public Property::Observer {
  Q_OBJECT
public:
  MusicStateWatch();
  ~MusicStateWatch() override;

  /// Follows "/Engine/Locations/MusicPath" of stateMap (its current value at once); nothing for
  /// a null map.
  void attach(StateMap* stateMap) override;
  /// A non-empty text becomes the music folder and is sent as RootChanged with "/Music/" + text.
  void stateChanged(Property* property) override;

  QString musicPath() const;

private:
  mutable QMutex _lock;
  // Written on the GUI thread by stateChanged, read on any thread; under _lock.
  QString _musicPath;
  // GUI thread only.
  ilx::RefPtr<Property> _musicPathProperty;
};
