/*
 * Works out where the system keeps its files and publishes each place as a string property. The
 * first stage, initStateAndLogPaths, settles the user and global folders; the second,
 * initLocations, builds the other paths on them and so has to run later. Paths below those two
 * folders are created on the way, while paths of the application are only looked up. After that
 * only the music and iTunes paths are followed, each change refreshing the flag that tells whether
 * the place exists.
 */
#include "engine/nodes/LocationControl.h"

#include <sys/stat.h>
#include <QDebug>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtGlobal>

#include "common/state/StateMap.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "platform/rewire/TrustedFolder.h"

namespace {

// Creates every missing level of path with mode 0755 (less the umask): data folders are never
// writable by everyone.
bool makeFolder(const QString& path) {
  // An absolute path without ".." lets the walk up through the parents end at the root: "a/b/../c"
  // below /home/u becomes /home/u/a/c.
  const QString clean = QDir::cleanPath(QDir(path).absolutePath());
  if (QFileInfo(clean).isDir())
    return true;
  // Parents are made first because mkdir creates one level only. The recursion stops at the first
  // folder that exists, or at the root, which is its own parent.
  const QString parent = QFileInfo(clean).path();
  if (parent != clean && !makeFolder(parent))
    return false;
  // mkdir also fails when something else has created the folder since the check above; the second
  // look counts that as success.
  return ::mkdir(QFile::encodeName(clean).constData(), 0755) == 0 || QFileInfo(clean).isDir();
}

}  // namespace

LocationControl::LocationControl(Node* parent, StateMap* stateMap) : VelkNode(parent, "Locations", stateMap, nullptr) {}

LocationControl::~LocationControl() = default;

// ---- folders -----------------------------------------------------------------------------------------

QString LocationControl::_ensureSubfolder(const QString& base, const QString& name) {
  qDebug() << base << "," << name;
  qDebug() << QFileInfo(base).isDir();
  const QString path = QDir(base).absoluteFilePath(name);
  if (!makeFolder(path))
    qCritical("Could not create path %s/%s", qPrintable(base), qPrintable(name));
  // The path is returned even when it could not be created; the failure is only logged, so callers
  // always have a text to work with.
  return path;
}

QString LocationControl::_globalFromEnvironment() {
  const QString global = qEnvironmentVariable("VELK_GLOBAL_DATA_DIR");
  // Unset and empty mean the same here, and an empty result makes the caller use the user folder.
  if (global.isEmpty())
    return QString();
  if (!makeFolder(global)) {
    qCritical("Could not create %s; using the user folder instead", qPrintable(global));
    return QString();
  }
  // Skins and plug-in lists are loaded from there: only a folder nobody else can change will do.
  const std::string problem = Velk::folderTrustProblem(QFile::encodeName(global).toStdString());
  // An empty text means that no problem was found; otherwise it holds the reason, which goes into
  // the log.
  if (!problem.empty()) {
    qCritical("%s is not a trusted folder (%s); using the user folder instead", qPrintable(global), problem.c_str());
    return QString();
  }
  return QDir(global).absolutePath();
}

// User and Global names are taken as folders and created when missing, so a file name must not be
// passed with them. Both read the member folders, which initStateAndLogPaths has to set first.
// Application names may be files and are never created.
QString LocationControl::_resolveLocation(Kind kind, const QDir& applicationFolder, const QString& name) {
  if (kind == User || kind == Global) {
    const QDir folder(kind == User ? _userFolder : _globalFolder);
    if (!name.isEmpty() && !makeFolder(folder.absoluteFilePath(name)))
      qCritical("Could not create %s/%s!", qPrintable(folder.absolutePath()), qPrintable(name));
    // An empty name stands for the base folder itself, as DatabasePath uses it. After a failed
    // creation the path is still returned.
    return name.isEmpty() ? folder.absolutePath() : folder.absoluteFilePath(name);
  }
  if (applicationFolder.exists(name))
    return applicationFolder.absoluteFilePath(name);
  // A development tree keeps the files that ship with the program four levels up.
  QDir additional(applicationFolder.absolutePath() + "/../../../..");
  // From /src/a/b/c/d the four steps up lead to /src, so the search goes on in
  // /src/Apps/Velk/AdditionalFiles. cd fails when that folder is missing, and the name is then not
  // looked for there.
  if (additional.cd("Apps/Velk/AdditionalFiles") && additional.exists(name)) {
    const QString found = QDir::cleanPath(additional.absoluteFilePath(name));
    qDebug() << "Remapped:" << applicationFolder.absoluteFilePath(name) << "to" << found;
    return found;
  }
  // Found in neither place: the result is the path where the file would be expected, so a caller
  // cannot take a returned path as proof that it exists.
  return applicationFolder.absoluteFilePath(name);
}

QString LocationControl::_remapFolder(const QDir& applicationFolder, const QString& name) {
  if (applicationFolder.exists(name))
    return applicationFolder.absoluteFilePath(name);
  qDebug() << "Remapped:" << applicationFolder.absoluteFilePath(name) << "to" << applicationFolder.absolutePath();
  // Unlike _resolveLocation, this falls back to a folder that is there, not to the path of a
  // missing one.
  return applicationFolder.absolutePath();
}

// ---- properties --------------------------------------------------------------------------------------

Property* LocationControl::_createString(const char* name, const QByteArray& initial, bool observe, bool listed) {
  return createProperty(name, StringTranslator::createInitialState(initial, 0), observe, false, listed);
}

Property* LocationControl::_createFlag(const char* name) {
  return createProperty(name, TwoStateTranslator::createInitialState(false, false, "No", "Yes"), true, true, true);
}

// Does nothing when the property has no string translator.
void LocationControl::_setString(Property* property, const QString& text) {
  if (ilx::RefPtr<StringTranslator> translator = property->stringTranslator())
    translator->setString(text);
}

void LocationControl::initStateAndLogPaths() {
  QString user = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (user.isEmpty()) {
    qCritical("Could not locate User Application Data directory!");
    user = QDir::homePath();
  }
  user.replace('\\', '/');
  // The inner call makes the outer folder first: ~/.local/share gives ~/.local/share/Corvane and
  // then ~/.local/share/Corvane/Velk.
  _userFolder = _ensureSubfolder(_ensureSubfolder(user, "Corvane"), "Velk");
  _globalFolder = _globalFromEnvironment();
  // Covers an unset variable as well as a refused folder, so from here on the global folder is
  // never empty.
  if (_globalFolder.isEmpty())
    _globalFolder = _userFolder;
  qDebug() << "Userdata Folder:" << _userFolder;
  qDebug() << "Global Userdata Folder:" << _globalFolder;

  _statePath = _createString("StatePath", QByteArray(), false, false);
  _logPath = _createString("LogPath", QByteArray(), false, true);
  // The QDir is a mere placeholder, since only Application locations read that argument.
  _setString(_statePath.get(), _resolveLocation(User, QDir(), "State"));
  _setString(_logPath.get(), _resolveLocation(User, QDir(), "Logs"));
}

// Creates all properties first and fills them afterwards. Those with an empty initial text get
// their path below; the iTunes and music paths start from the system's music folder instead and
// are not set again, which keeps a stored choice.
void LocationControl::initLocations(const QString& applicationFolder) {
  const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
  _cachedVstPluginsPath = _createString("CachedVstPluginsPath", QByteArray(), false, true);
  _skinPath = _createString("SkinPath", QByteArray(), false, true);
  _userAssignmentPath = _createString("UserAssignmentPath", QByteArray(), false, true);
  _autoSaveSamplePath = _createString("AutoSaveSamplePath", QByteArray(), false, true);
  _snapshotPath = _createString("SnapshotPath", QByteArray(), false, true);
  _playlistPath = _createString("PlaylistPath", QByteArray(), false, true);
  _deletedPlaylistPath = _createString("DeletedPlaylistPath", QByteArray(), false, true);
  _samplesPath = _createString("SamplesPath", QByteArray(), false, true);
  _databasePath = _createString("DatabasePath", QByteArray(), false, true);
  _assignmentPath = _createString("AssignmentPath", QByteArray(), false, true);
  _metronomeSamplePath = _createString("MetronomeSamplePath", QByteArray(), false, true);
  _midiTranslatorPath = _createString("MIDITranslatorPath", QByteArray(), false, true);
  _constantsPath = _createString("ConstantsPath", QByteArray(), false, true);
  // For a music folder /home/u/Music this is /home/u/Music/iTunes/, with the closing separator.
  _iTunesPath = _createString("ITunesPath", (music + QDir::toNativeSeparators("/iTunes/")).toUtf8(), true, true);
  _iTunesFound = _createFlag("ITunesFound");
  _musicPath = _createString("MusicPath", music.toUtf8(), true, true);
  _musicFolderFound = _createFlag("MusicFolderFound");
  _effectsPath = _createString("EffectsPath", QByteArray(), false, true);
  // The paths were checked as they were created, before their flags existed.
  _checkITunes();
  _checkMusicFolder();

  _applicationFolder = applicationFolder;
  const QDir application(applicationFolder);
  // A folder of its own for the known-device list, definitions and preset files (tests, a packager).
  const QString assignmentOverride = qEnvironmentVariable("VELK_ASSIGNMENT_PATH");
  // The override is stored just as given, without the lookup in the development tree.
  if (assignmentOverride.isEmpty()) {
    _setString(_assignmentPath.get(), _resolveLocation(Application, application, "AssignmentFiles"));
  } else {
    qInfo("LocationControl: assignment files from %s (VELK_ASSIGNMENT_PATH)", qUtf8Printable(assignmentOverride));
    _setString(_assignmentPath.get(), assignmentOverride);
  }
  // This and the constants path name files, which suits the Application kind because it creates
  // nothing.
  _setString(_metronomeSamplePath.get(), _resolveLocation(Application, application, "MetronomeSamples/Tiny.wav"));
  _setString(_constantsPath.get(), _resolveLocation(Application, application, "Constants/Constants.txt"));
  _setString(_midiTranslatorPath.get(), _remapFolder(application, "MIDITranslators"));
  _setString(_cachedVstPluginsPath.get(), _resolveLocation(Global, application, "CachedVstPlugins"));
  _setString(_skinPath.get(), _resolveLocation(Global, application, "Skins"));
  _setString(_userAssignmentPath.get(), _resolveLocation(User, application, "UserAssignmentFiles"));
  _setString(_autoSaveSamplePath.get(), _resolveLocation(User, application, "Samples"));
  _setString(_snapshotPath.get(), _resolveLocation(User, application, "Snapshots"));
  _setString(_playlistPath.get(), _resolveLocation(User, application, "Playlists"));
  _setString(_deletedPlaylistPath.get(), _resolveLocation(User, application, "DeletedPlaylists"));
  _setString(_effectsPath.get(), _resolveLocation(User, application, "Effects"));
  // The database location is the user folder itself, hence the empty name.
  _setString(_databasePath.get(), _resolveLocation(User, application, QString()));
  // A text that is already there is the user's stored choice and must not be overwritten; only an
  // empty one gets the default.
  if (StringTranslator::stringOf(_samplesPath->state()).isEmpty())
    _setString(_samplesPath.get(), _resolveLocation(User, application, "Samples"));
}

// ---- found flags -------------------------------------------------------------------------------------

void LocationControl::stateChanged(Property* property) {
  // The found flags are observed too, but match neither branch, so setting one from here does not
  // start another check.
  if (property == _iTunesPath.get())
    _checkITunes();
  else if (property == _musicPath.get())
    _checkMusicFolder();
}

void LocationControl::_checkITunes() {
  // The path property is created before its flag, so a notification can arrive while the flag is
  // still null; initLocations repeats the check once both exist.
  if (!_iTunesPath || !_iTunesFound)
    return;
  // A path that ends in a slash gives a double one here, which the file system reads as one; the
  // log line shows the cleaned form.
  const QString library = StringTranslator::stringOf(_iTunesPath->state()) + "/iTunes Music Library.xml";
  qDebug() << "ITunesPath" << QDir::cleanPath(library);
  const bool found = QFileInfo(library).isFile();
  // The flag is written only when it differs, which spares its observers a notification without
  // news.
  if (ilx::RefPtr<TwoStateTranslator> flag = _iTunesFound->translatorAs<TwoStateTranslator>())
    if (flag->state() != found)
      flag->setState(found);
}

// Same pattern as _checkITunes, but the folder itself has to exist, not a file within it.
void LocationControl::_checkMusicFolder() {
  if (!_musicPath || !_musicFolderFound)
    return;
  // Without a string translator the folder counts as not found.
  ilx::RefPtr<StringTranslator> path = _musicPath->stringTranslator();
  // An empty text would name the working folder.
  const bool found = path && !path->string().isEmpty() && path->isExistingPath();
  if (ilx::RefPtr<TwoStateTranslator> flag = _musicFolderFound->translatorAs<TwoStateTranslator>())
    if (flag->state() != found)
      flag->setState(found);
}
