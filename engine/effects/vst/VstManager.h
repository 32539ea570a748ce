#pragma once
// Finds the VST effect plug-ins the decks may use: walks the plug-in folders, checks each new
// plug-in file in a check run of the host program (a crashed run is repeated once), and keeps each
// file's classification (pending, ignored with a reason, valid) in "CachedVstPlugins.txt", so that a
// classified file is not checked again. It offers three path lists: pending, ignored, and available (valid plug-ins
// that lie in one of the current folders).
//
// A scan is a chain of zero-time timer events, one folder listing, one cache-entry test or one
// check start per event, so it never holds the thread up. Folders and files are recognised by their
// canonical path: a folder listed twice, nested in another listed folder or reached through a link
// is walked once, a link cycle ends, and each file is checked once under the path it was first
// found at.
//
// Threads: everything (operations, timers, the check host's signals) runs on the owning thread, the
// engine thread. Nothing is locked.

#include <QBasicTimer>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

namespace Velk {

class VstHost;

enum VstPluginStatus { VstStatusNone = 0, VstStatusPending = 1, VstStatusIgnored = 2, VstStatusValid = 3 };
enum VstPluginType { VstTypeNone = 0, VstTypeNotVst = 1, VstTypeInstrument = 2, VstTypeInvalid = 3, VstTypeManual = 4 };

struct VstPluginInfo {
  QString path;
  int status = VstStatusNone;
  int type = VstTypeNone;
};

class VstManager : public QObject {
  Q_OBJECT

public:
  // How skipCurrentPlugin ends the check in progress.
  enum Outcome { HostEnded = 0, Keep = 1, IgnoredByUser = 2 };

  static constexpr const char* kCacheFileName = "CachedVstPlugins.txt";
  // A quick check gets this long before its process is killed.
  static constexpr int kQuickCheckTimeoutMs = 10000;

  // The cache file lies in cacheFolder (created when missing); the host program in applicationFolder.
  VstManager(QObject* parent, const QDir& cacheFolder, const QString& applicationFolder);
  ~VstManager() override;

  // Replaces the folder list; empty texts are skipped, the others cleaned with "/" separators.
  void setPluginFolders(const QStringList& folders);
  void setFullCheck(bool on) { _fullCheck = on; }
  bool fullCheck() const { return _fullCheck; }
  void startScan();
  void abortScan();
  // Ends the check in progress with Keep (stays pending) or IgnoredByUser, and goes on.
  void skipCurrentPlugin(int outcome);
  void removeIgnoredPluginsFromList(const QStringList& paths);
  bool saveCache();

  QStringList pendingPlugins() const { return _pendingList; }
  QStringList ignoredPlugins() const { return _ignoredList; }
  QStringList availablePlugins() const { return _availableList; }
  bool isScanning() const { return _scanning; }
  // The check host's process id while a check runs; 0 otherwise.
  qint64 checkProcessId() const;

  // The cache file's text form of a status or type, and back (0 when unknown).
  static QString statusText(int status);
  static QString typeText(int type);
  // One cache line (without its line end) read into info; false when the line is malformed or its
  // path is not absolute and clean.
  static bool parseCacheLine(const QString& line, VstPluginInfo& info);

signals:
  void stateChanged();
  void scanProgress(qreal progress, const QString& name);
  void scanFinished();

protected:
  void timerEvent(QTimerEvent* event) override;

private slots:
  void _vstHostFinished();

private:
  void _loadCache();
  void _classify(const VstPluginInfo& info);
  void _setScanning(bool on);
  void _step();
  void _collectStep();
  void _pruneStep();
  void _checkStep();
  void _startCheck();
  // Starts a check run of the host program on the current file.
  void _runCheck();
  // Whether the check run that just ended was ended by a signal (a crash, or a kill at the time-out),
  // which another run need not repeat.
  bool _checkCrashed() const;
  void _recordResult();
  void _finishScan(bool signal);

  // All members: owning thread only.
  QStringList _folders;
  bool _scanning = false;
  bool _fullCheck = false;
  bool _cacheUsable = false;
  QDir _cacheFolder;
  QString _cacheFilePath;
  QMap<QString, VstPluginInfo> _cache;
  QStringList _pendingList, _ignoredList, _availableList;

  enum Phase { Idle = 0, Collecting = 1, Pruning = 2, Checking = 3 };
  Phase _phase = Idle;
  QStringList _folderQueue;
  // Canonical paths of the folders listed and the files found by the running scan.
  QSet<QString> _visitedFolders, _visitedFiles;
  QList<QFileInfo> _candidates;
  QMap<QString, VstPluginInfo>::iterator _pruneIterator;
  int _candidateIndex = -1;
  int _checkOutcome = HostEnded;
  bool _retried = false;  // the current file's check runs a second time
  QBasicTimer _stepTimer, _checkTimer, _retryTimer;
  QMap<QString, VstPluginInfo> _newCache;
  QFileInfo _currentFile;
  VstPluginInfo _current;
  VstHost* _host = nullptr;
};

}  // namespace Velk
