#include "engine/effects/vst/VstManager.h"

#include "engine/effects/vst/VstHost.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>
#include <QTimerEvent>

namespace Velk {

namespace {

const char* const kStatusTexts[] = {"", "pending", "ignored", "valid"};
const char* const kTypeTexts[] = {"", "notvst", "vsti", "invalid", "manual"};

}  // namespace

VstManager::VstManager(QObject* parent, const QDir& cacheFolder, const QString& applicationFolder)
    : QObject(parent), _cacheFolder(cacheFolder) {
  _host = new VstHost(applicationFolder, _cacheFolder.absolutePath(), this);
  connect(_host, &VstHost::finished, this, &VstManager::_vstHostFinished);
  _cacheUsable = _cacheFolder.exists() || _cacheFolder.mkpath(QStringLiteral("."));
  if (!_cacheUsable)
    qWarning() << "VST: cannot create the plug-in cache folder" << _cacheFolder.absolutePath();
  _cacheFilePath = _cacheFolder.absoluteFilePath(QLatin1String(kCacheFileName));
  _loadCache();
}

VstManager::~VstManager() {
  abortScan();
  saveCache();
  _folders.clear();
}

QString VstManager::statusText(int status) {
  return status > 0 && status < 4 ? QLatin1String(kStatusTexts[status]) : QString();
}

QString VstManager::typeText(int type) {
  return type > 0 && type < 5 ? QLatin1String(kTypeTexts[type]) : QString();
}

bool VstManager::parseCacheLine(const QString& line, VstPluginInfo& info) {
  // The path keeps its own colons: the two fields are found from the line's end.
  const int i = line.lastIndexOf(QLatin1Char(':'));
  if (i <= 0)
    return false;
  const int j = line.lastIndexOf(QLatin1Char(':'), i - 1);
  if (j <= 0)
    return false;
  const QString status = line.mid(j + 1, i - j - 1);
  const QString type = line.mid(i + 1);
  info = {line.left(j), VstStatusNone, VstTypeNone};
  // The scan writes absolute, clean paths only: a path with "." or ".." parts (one that may leave
  // the folder it names), a doubled separator or a relative one is no entry of ours.
  if (QDir::isRelativePath(info.path) || QDir::cleanPath(info.path) != info.path)
    return false;
  for (int s = VstStatusPending; s <= VstStatusValid; ++s)
    if (status == QLatin1String(kStatusTexts[s]))
      info.status = s;
  if (info.status == VstStatusNone)
    return false;
  for (int t = VstTypeNotVst; t <= VstTypeManual; ++t)
    if (type == QLatin1String(kTypeTexts[t]))
      info.type = t;
  return true;
}

void VstManager::_loadCache() {
  if (!_cacheUsable)
    return;
  _cache.clear();
  _availableList.clear();
  QFile file(_cacheFilePath);
  // An absent file is the normal first start.
  if (!file.open(QIODevice::ReadOnly))
    return;
  QTextStream stream(&file);
  stream.setCodec("UTF-8");
  QString line;
  while (stream.readLineInto(&line)) {
    if (line.endsWith(QLatin1Char('\r')))
      line.chop(1);
    VstPluginInfo info;
    if (!parseCacheLine(line, info))
      continue;
    _cache[info.path] = info;
    _classify(info);
  }
}

bool VstManager::saveCache() {
  if (!_cacheUsable)
    return false;
  QSaveFile file(_cacheFilePath);
  if (!file.open(QIODevice::WriteOnly)) {
    qWarning() << "VST: cannot write the plug-in cache" << _cacheFilePath << file.errorString();
    return false;
  }
  QByteArray text;
  for (const VstPluginInfo& info : _cache)
    text += (info.path + QLatin1Char(':') + statusText(info.status) + QLatin1Char(':') + typeText(info.type) +
             QLatin1Char('\n'))
                .toUtf8();
  if (file.write(text) != text.size() || !file.commit()) {
    qWarning() << "VST: cannot write the plug-in cache" << _cacheFilePath << file.errorString();
    return false;
  }
  return true;
}

void VstManager::_classify(const VstPluginInfo& info) {
  switch (info.status) {
    case VstStatusPending:
      _pendingList.append(info.path);
      break;
    case VstStatusIgnored:
      _ignoredList.append(info.path);
      break;
    case VstStatusValid:
      // A whole folder name must match: /a/vst admits /a/vst/x.so, not /a/vst2/x.so. (Paths are
      // clean: parseCacheLine refuses others.)
      for (const QString& folder : _folders) {
        const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        if (info.path.startsWith(prefix)) {
          if (!_availableList.contains(info.path))
            _availableList.append(info.path);
          break;
        }
      }
      break;
    default:
      break;
  }
}

void VstManager::setPluginFolders(const QStringList& folders) {
  _folders.clear();
  for (const QString& folder : folders)
    if (!folder.isEmpty())
      _folders.append(QDir::cleanPath(QDir::fromNativeSeparators(folder)));
}

qint64 VstManager::checkProcessId() const {
  return _host->processId();
}

void VstManager::_setScanning(bool on) {
  if (_scanning == on)
    return;
  _scanning = on;
  emit stateChanged();
}

void VstManager::startScan() {
  if (_scanning)
    abortScan();
  _setScanning(true);
  _pendingList.clear();
  _ignoredList.clear();
  _availableList.clear();
  _folderQueue = _folders;
  _visitedFolders.clear();
  _visitedFiles.clear();
  _phase = Collecting;
  _stepTimer.start(0, this);
}

void VstManager::timerEvent(QTimerEvent* event) {
  if (event->timerId() == _stepTimer.timerId()) {
    _stepTimer.stop();
    _step();
  } else if (event->timerId() == _checkTimer.timerId()) {
    _checkTimer.stop();
    _startCheck();
  } else if (event->timerId() == _retryTimer.timerId()) {
    _retryTimer.stop();
    _runCheck();
  } else {
    QObject::timerEvent(event);
  }
}

void VstManager::_step() {
  switch (_phase) {
    case Collecting:
      _collectStep();
      break;
    case Pruning:
      _pruneStep();
      break;
    case Checking:
      _checkStep();
      break;
    case Idle:
      break;
  }
}

void VstManager::_collectStep() {
  if (_folderQueue.isEmpty()) {
    _pruneIterator = _cache.begin();
    _phase = Pruning;
    _stepTimer.start(0, this);
    return;
  }
  const QString folder = _folderQueue.takeFirst();
  const QString canonical = QFileInfo(folder).canonicalFilePath();
  // A missing folder, or one already walked under another name (a link, a nested or repeated entry).
  if (!canonical.isEmpty() && !_visitedFolders.contains(canonical)) {
    _visitedFolders.insert(canonical);
    // In name order, so that a file reached under two names is found under the same one every scan.
    const QDir dir(folder);
    for (const QFileInfo& sub : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
      _folderQueue.append(sub.absoluteFilePath());
    for (const QFileInfo& file : dir.entryInfoList({QStringLiteral("*.so")}, QDir::Files, QDir::Name)) {
      const QString fileCanonical = file.canonicalFilePath();
      if (fileCanonical.isEmpty() || _visitedFiles.contains(fileCanonical))
        continue;
      _visitedFiles.insert(fileCanonical);
      _candidates.append(file);
    }
  }
  _stepTimer.start(0, this);
}

void VstManager::_pruneStep() {
  if (_pruneIterator == _cache.end()) {
    _phase = Checking;
    _candidateIndex = -1;
    _stepTimer.start(0, this);
    return;
  }
  if (QFileInfo::exists(_pruneIterator.key()))
    ++_pruneIterator;
  else
    _pruneIterator = _cache.erase(_pruneIterator);
  _stepTimer.start(0, this);
}

void VstManager::_checkStep() {
  ++_candidateIndex;
  if (_candidateIndex >= _candidates.size()) {
    _finishScan(true);
    return;
  }
  _currentFile = _candidates.at(_candidateIndex);
  _current = _cache.take(_currentFile.absoluteFilePath());
  // Set at once, so that a skip or an abort before the check starts keeps the entry.
  _current.path = _currentFile.absoluteFilePath();
  _checkTimer.start(0, this);
}

void VstManager::_startCheck() {
  const bool check = _current.status == VstStatusNone || (_current.status == VstStatusPending && _fullCheck);
  if (!check) {
    _checkOutcome = Keep;
    _recordResult();
    _stepTimer.start(0, this);
    return;
  }
  // A check that never ends normally leaves the file pending.
  _current.status = VstStatusPending;
  emit scanProgress(qreal(_candidateIndex) / qreal(_candidates.size()), _currentFile.fileName());
  _retried = false;
  _runCheck();
}

void VstManager::_runCheck() {
  _checkOutcome = HostEnded;
  _host->setPluginPath(_current.path);
  _host->setCheckOnly(true);
  _host->setShouldLoadEffect(_fullCheck);
  _host->setHasTaskBarEntry(_fullCheck);
  _host->setQuitTimeout(_fullCheck ? -1 : kQuickCheckTimeoutMs);
  _host->start();
  // A check run has no exchange: stop only arms the time-out and lets the program run on.
  _host->stop();
}

bool VstManager::_checkCrashed() const {
  return _host->exitReason() == VstHost::Failure && _host->exitedBySignal();
}

void VstManager::_vstHostFinished() {
  // A good plug-in may crash once when the machine is loaded (other checks and hosts running at
  // the same time): a check that crashed runs once more, on its own, before the file is ignored.
  if (_checkOutcome == HostEnded && !_retried && _checkCrashed() && !_current.path.isEmpty()) {
    // The host signals before it has wound down: the new run starts from the event loop.
    _retried = true;
    _retryTimer.start(0, this);
    return;
  }
  _recordResult();
  if (_scanning)
    _stepTimer.start(0, this);
}

void VstManager::_recordResult() {
  VstPluginInfo result = _current;
  _current = VstPluginInfo();
  // Nothing taken out of the cache, or a file never classified whose check did not start.
  if (result.path.isEmpty() || result.status == VstStatusNone)
    return;
  switch (_checkOutcome) {
    case HostEnded:
      switch (_host->exitReason()) {
        case VstHost::StartFailed:
          // No entry: the next scan checks the file again.
          qWarning() << "VST: the plug-in host could not be started for" << result.path << _host->errorString();
          return;
        case VstHost::Quit:
          if (_host->exitKind() == VstHost::CleanExit) {
            if (_fullCheck)
              result.status = VstStatusValid;
          } else {
            result.status = VstStatusIgnored;
            result.type = _host->exitKind() == VstHost::InstrumentRefused ? VstTypeInstrument : VstTypeInvalid;
          }
          break;
        default:
          // A failed run that refused an instrument says so by its exit code; everything else (a
          // crash, another exit code, a kill at the time-out) is not a usable effect.
          result.status = VstStatusIgnored;
          result.type = _host->exitKind() == VstHost::InstrumentRefused ? VstTypeInstrument : VstTypeNotVst;
          break;
      }
      break;
    case IgnoredByUser:
      result.status = VstStatusIgnored;
      result.type = VstTypeManual;
      break;
    default:
      break;
  }
  _newCache[result.path] = result;
  _classify(result);
}

void VstManager::_finishScan(bool signal) {
  _stepTimer.stop();
  _checkTimer.stop();
  _retryTimer.stop();
  _folderQueue.clear();
  // Entries this scan did not meet stay, except pending ones, which only a scan that finds the file
  // keeps.
  for (const VstPluginInfo& info : qAsConst(_cache)) {
    if (info.status == VstStatusPending || _newCache.contains(info.path))
      continue;
    _newCache[info.path] = info;
    _classify(info);
  }
  _cache = _newCache;
  _newCache.clear();
  _pruneIterator = _cache.end();
  _phase = Idle;
  _candidates.clear();
  _visitedFolders.clear();
  _visitedFiles.clear();
  _currentFile = QFileInfo();
  _current = VstPluginInfo();
  saveCache();
  _setScanning(false);
  if (signal)
    emit scanFinished();
}

void VstManager::abortScan() {
  if (!_scanning)
    return;
  _checkOutcome = Keep;
  _host->kill();
  _recordResult();
  _finishScan(false);
}

void VstManager::skipCurrentPlugin(int outcome) {
  if (!_scanning)
    return;
  _host->kill();
  _checkOutcome = outcome == IgnoredByUser ? IgnoredByUser : Keep;
  _recordResult();
  _checkTimer.stop();
  _retryTimer.stop();
  _stepTimer.start(0, this);
}

void VstManager::removeIgnoredPluginsFromList(const QStringList& paths) {
  static const char* const kSignature = "void Velk::VstManager::removeIgnoredPluginsFromList(const QStringList&)";
  for (const QString& path : paths) {
    auto entry = _cache.find(path);
    if (entry == _cache.end()) {
      qWarning() << "VST:" << kSignature << "Plugin not found:" << path;
    } else if (entry->status == VstStatusIgnored) {
      entry->status = VstStatusPending;
      entry->type = VstTypeNone;
      _pendingList.append(path);
      _ignoredList.removeOne(path);
    } else {
      qWarning() << "VST:" << kSignature << "Plugin is not ignored";
    }
  }
}

}  // namespace Velk
