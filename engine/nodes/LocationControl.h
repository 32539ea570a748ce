#pragma once
// The node "Locations" below the engine node: where the system keeps its files. Its string
// properties under "/Engine/Locations/" name the folders of the user's own data (states, logs,
// assignments, samples, snapshots, playlists, effects, the song database), the folders shared by all
// users (skins, the plug-in cache), what ships with the application (assignment files, the
// metronome sample, the constants file, the controller translator plug-ins), and the user's music
// and iTunes folders, with two flags that tell whether those two exist. Most locations are fixed at
// every start; SamplesPath, ITunesPath and MusicPath keep what the user stored.
//
// Folders: the user folder is "$XDG_DATA_HOME/Corvane/Velk" (~/.local/share when unset); the global
// folder is $VELK_GLOBAL_DATA_DIR when set and a trusted folder (Velk::folderTrustProblem), else the
// user folder.
// Folders this node creates are made with mode 0755 (less the umask).
//
// Threads: engine thread only.

#include <QDir>
#include <QString>

#include "common/state/RefCounted.h"
#include "engine/core/VelkNode.h"

class LocationControl : public VelkNode {
public:
  LocationControl(Node* parent, StateMap* stateMap);
  ~LocationControl() override;

  /// Finds the data folders and sets StatePath and LogPath (before the state file is read).
  void initStateAndLogPaths();
  /// Creates and sets the other locations (after the state file's reader is registered).
  void initLocations(const QString& applicationFolder);

  const QString& userFolder() const { return _userFolder; }
  const QString& globalFolder() const { return _globalFolder; }

  /// Follows ITunesPath and MusicPath with the two found flags.
  void stateChanged(Property* property) override;

private:
  enum Kind { Application = 0, User = 1, Global = 2 };

  /// base/name, created when missing; its path.
  QString _ensureSubfolder(const QString& base, const QString& name);
  QString _resolveLocation(Kind kind, const QDir& applicationFolder, const QString& name);
  /// applicationFolder/name when it exists, else the application folder itself.
  QString _remapFolder(const QDir& applicationFolder, const QString& name);
  /// The global folder from the environment, or empty when there is none fit to use.
  QString _globalFromEnvironment();
  Property* _createString(const char* name, const QByteArray& initial, bool observe, bool listed);
  Property* _createFlag(const char* name);
  static void _setString(Property* property, const QString& text);
  void _checkITunes();
  void _checkMusicFolder();

  QString _userFolder;
  QString _globalFolder;
  QString _applicationFolder;
  ilx::RefPtr<Property> _statePath;
  ilx::RefPtr<Property> _metronomeSamplePath;
  ilx::RefPtr<Property> _autoSaveSamplePath;
  ilx::RefPtr<Property> _assignmentPath;
  ilx::RefPtr<Property> _userAssignmentPath;
  ilx::RefPtr<Property> _databasePath;
  ilx::RefPtr<Property> _midiTranslatorPath;
  ilx::RefPtr<Property> _snapshotPath;
  ilx::RefPtr<Property> _playlistPath;
  ilx::RefPtr<Property> _skinPath;
  ilx::RefPtr<Property> _deletedPlaylistPath;
  ilx::RefPtr<Property> _constantsPath;
  ilx::RefPtr<Property> _logPath;
  ilx::RefPtr<Property> _cachedVstPluginsPath;
  ilx::RefPtr<Property> _effectsPath;
  ilx::RefPtr<Property> _iTunesPath;
  ilx::RefPtr<Property> _iTunesFound;
  ilx::RefPtr<Property> _musicPath;
  ilx::RefPtr<Property> _musicFolderFound;
  ilx::RefPtr<Property> _samplesPath;
};
