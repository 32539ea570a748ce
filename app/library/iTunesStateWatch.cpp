/*
 * Turns the iTunes folder setting into a running library reader and keeps that reader current. A
 * new setting goes through stateChanged and setITunesPath to startReading, while a change on disk
 * enters at startReading directly; the reader's finished signal then leads to libraryReaded, which
 * decides whether to emit dataUpdated. Other threads share _reader with the GUI thread, so it is
 * copied and swapped under _readerLock.
 */
#include "app/library/iTunesStateWatch.h"

#include "common/state/StateMap.h"
#include "common/state/translators/StringTranslator.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>

namespace {
const QString kWatchedITunesRoot = QStringLiteral("/iTunes/");
}  // namespace

iTunesStateWatch::iTunesStateWatch() : _fileWatcher(new QFileSystemWatcher(this)) {
  connect(_fileWatcher, &QFileSystemWatcher::fileChanged, this, &iTunesStateWatch::fileChanged);
}

iTunesStateWatch::~iTunesStateWatch() {
  if (_pathProperty)
    _pathProperty->removeObserver(this);
  // This only asks the reader to end; a wait, if any, comes when the last shared copy goes.
  const QSharedPointer<iTunesLibraryReader> last = reader();
  if (last)
    last->requestStop();
}

void iTunesStateWatch::attach(StateMap* stateMap) {
  if (!stateMap)
    return;
  // Taken before the path is observed: a path that already has a value starts a reading during
  // addObserver, and that reading needs the busy property.
  _busyProperty = stateMap->getProperty("/Engine/Browser/Busy");
  if (_pathProperty)
    _pathProperty->removeObserver(this);
  _pathProperty = stateMap->getProperty("/Engine/Locations/ITunesPath");
  _pathProperty->addObserver(this);
}

void iTunesStateWatch::stateChanged(Property* property) {
  if (!property || property != _pathProperty.get())
    return;
  const ilx::RefPtr<StringTranslator> translator = property->stringTranslator();
  QString folder = translator ? translator->string() : QString();
  if (folder.isEmpty())
    return;
  folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (!folder.endsWith(QLatin1Char('/')))
    folder += QLatin1Char('/');
  QString library;
  // For "C:\Music" the first candidate is "C:/Music/iTunes Music Library.xml", and the first that
  // exists wins. With neither, the empty path is still passed on, so that a reader of the former
  // library is replaced.
  for (const char* name : {"iTunes Music Library.xml", "iTunes Library.xml"}) {
    if (QFileInfo::exists(folder + QLatin1String(name))) {
      library = folder + QLatin1String(name);
      break;
    }
  }
  setITunesPath(library);
}

void iTunesStateWatch::setITunesPath(const QString& path) {
  const QString library = QDir::fromNativeSeparators(path);
  // The reader check lets a first empty path through: it equals the initial _libraryPath, yet
  // nothing has been started.
  if (library == _libraryPath && reader())
    return;
  qDebug().noquote() << "GUI(Browser):"
                     << "void iTunesStateWatch::setITunesPath(const QString&)"
                     << "Set new iTunes databse path " + library;
  _libraryPath = library;
  startReading();
}

void iTunesStateWatch::startReading() {
  _watchLibraryFile();
  // Dropping a reader never waits long on this thread: the last copy waits a moment only.
  const QSharedPointer<iTunesLibraryReader> next = iTunesLibraryReader::create(_libraryPath, _busyProperty.get());
  const quint64 reading = ++_readings;
  // A finished notice of a replaced reader may already be queued; only the current one counts.
  connect(next.data(), &QThread::finished, this, [this, reading] {
    if (reading == _readings)
      libraryReaded();
  });
  // Declared outside the locked block, so that dropping the last copy, which can wait for a
  // thread, happens at return with _readerLock free.
  QSharedPointer<iTunesLibraryReader> previous;
  {
    const std::lock_guard<std::mutex> locker(_readerLock);
    previous = std::exchange(_reader, next);
  }
  if (previous) {
    previous->disconnect(this);
    previous->requestStop();
  }
  // Started last, once the finished connection and _reader are in place, so that even a very short
  // run is announced from the right reader.
  next->start(QThread::InheritPriority);
}

QSharedPointer<iTunesLibraryReader> iTunesStateWatch::reader() const {
  const std::lock_guard<std::mutex> locker(_readerLock);
  return _reader;
}

void iTunesStateWatch::fileChanged(const QString&) {
  qDebug().noquote() << "GUI(Browser):"
                     << "void iTunesStateWatch::fileChanged(const QString&)"
                     << "iTunes database is changed. Updating providers...";
  // setITunesPath would return early here, as the path is unchanged.
  startReading();
}

void iTunesStateWatch::_watchLibraryFile() {
  // A file replaced by a rename took its watch with it: the path is watched again before each
  // reading, so that the new file is watched and a rewrite while the reading runs starts another.
  const QStringList watched = _fileWatcher->files() + _fileWatcher->directories();
  if (!watched.isEmpty())
    _fileWatcher->removePaths(watched);
  if (!_libraryPath.isEmpty())
    _fileWatcher->addPath(_libraryPath);
}

void iTunesStateWatch::libraryReaded() {
  const QSharedPointer<iTunesLibraryReader> current = reader();
  if (current && (current->hasPlaylists() || current->status() == iTunesLibraryReader::Corrupt))
    emit dataUpdated(DeviceMonitor::RootChanged, kWatchedITunesRoot);
}
