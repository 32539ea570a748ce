/*
 * Counts files and processed files per folder and carries both up the parent links, so a root's
 * totals stand for its whole tree. registerFolder scans through _count, which inserts the records
 * below as they finish and leaves the root to its caller. increment and completeFolder then move
 * only the processed side. A generation number ties a scan to the state it began in, so clear can
 * drop the records while a scan is still reading the disk.
 */
#include "app/library/FolderCounterSet.h"

#include "platform/files/FolderListing.h"

#include <QDir>
#include <QtGlobal>

// ---- FolderCounter ---------------------------------------------------------------------------------

void FolderCounter::_increment() {
  // This cap keeps _processedHere from passing _filesHere, so the unsigned subtraction in
  // _complete cannot wrap.
  if (_processedHere == _filesHere)
    return;
  ++_processedHere;
  _addProcessed(1);
}

void FolderCounter::_complete() {
  // Only the remainder goes up: with 10 files and 4 processed, 6 are added, and a second call adds
  // nothing.
  const quint64 missing = _filesHere - _processedHere;
  _processedHere = _filesHere;
  if (missing)
    _addProcessed(missing);
}

void FolderCounter::_addProcessed(quint64 n) {
  for (FolderCounter* record = this; record; record = record->_parent)
    record->_processedTotal += n;
}

// ---- FolderCounterSet ------------------------------------------------------------------------------

FolderCounterSet::FolderCounterSet(const QStringList& nameFilters) : _nameFilters(nameFilters) {}

FolderCounterSet::~FolderCounterSet() {
  clear();
}

bool FolderCounterSet::contains(const QString& path) const {
  const QString key = _key(path);
  std::lock_guard<std::mutex> lock(_mutex);
  return _records.contains(key);
}

void FolderCounterSet::registerFolder(const QString& path) {
  const QString key = _key(path);
  // Held for the whole scan; clear does not take it, so it can interrupt one.
  std::lock_guard<std::mutex> registering(_registering);
  quint64 generation;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_stopped || _records.contains(key))
      return;
    // Read under the same lock as _stopped, so a later clear makes it differ from the value the
    // scan carries.
    generation = _generation.load(std::memory_order_relaxed);
  }
  std::unique_ptr<FolderCounter> root = _count(key, nullptr, generation);
  std::lock_guard<std::mutex> lock(_mutex);
  if (root && !_cleared(generation))
    _records.insert(key, root.release());
}

bool FolderCounterSet::isComplete(const QString& path) const {
  const QString key = _key(path);
  std::lock_guard<std::mutex> lock(_mutex);
  const FolderCounter* record = _records.value(key);
  // A counted tree without files is complete, as 0 equals 0.
  return record && record->_processedTotal == record->_filesTotal;
}

void FolderCounterSet::increment(const QString& path) {
  const QString key = _key(path);
  std::unique_lock<std::mutex> lock(_mutex);
  if (FolderCounter* record = _records.value(key)) {
    record->_increment();
    return;
  }
  lock.unlock();
  qWarning("Tried to increment count of files for Dir which does Not Exist: %s", path.toLocal8Bit().constData());
}

void FolderCounterSet::completeFolder(const QString& path) {
  const QString key = _key(path);
  std::lock_guard<std::mutex> lock(_mutex);
  const FolderCounter* folder = _records.value(key);
  if (!folder)
    return;
  // Every record of the folder's tree: its own files alone may all be processed already.
  for (FolderCounter* record : qAsConst(_records))
    if (record->_path.startsWith(key) && _within(record, folder))
      record->_complete();
}

void FolderCounterSet::clear() {
  std::lock_guard<std::mutex> lock(_mutex);
  _stopped = true;
  _generation.fetch_add(1, std::memory_order_release);
  qDeleteAll(_records);
  _records.clear();
}

void FolderCounterSet::resume() {
  std::lock_guard<std::mutex> lock(_mutex);
  // The generation stays raised, so a scan begun before clear is still discarded.
  _stopped = false;
}

quint64 FolderCounterSet::processedSum() const {
  return _rootSum(&FolderCounter::_processedTotal);
}

quint64 FolderCounterSet::filesSum() const {
  return _rootSum(&FolderCounter::_filesTotal);
}

quint64 FolderCounterSet::_rootSum(quint64 FolderCounter::*total) const {
  std::lock_guard<std::mutex> lock(_mutex);
  quint64 sum = 0;
  // Records with a parent are already in their root's total. A tree still being scanned adds
  // nothing until its root is inserted.
  for (const FolderCounter* record : _records)
    if (!record->_parent)
      sum += record->*total;
  return sum;
}

QString FolderCounterSet::_key(const QString& path) {
  QString key = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir(path).absolutePath());
  // "/Music" and "/Music/" share one key, and "/" stays "/". The ending also keeps "/Music/" from
  // being a prefix of "/Music2/".
  if (!key.endsWith(QLatin1Char('/')))
    key += QLatin1Char('/');
  return key;
}

std::unique_ptr<FolderCounter> FolderCounterSet::_count(const QString& key, FolderCounter* parent, quint64 generation) {
  auto record = std::make_unique<FolderCounter>(key, parent);
  // Files without hidden ones, pipes, sockets and devices; names that are no valid UTF-8 count too.
  record->_filesHere = static_cast<quint64>(Velk::listFolder(key, Velk::FolderEntries::Files, _nameFilters).size());
  if (_cleared(generation))
    return nullptr;
  // No other record reaches this one yet.
  record->_filesTotal = record->_filesHere;

  for (const QString& name : Velk::listFolder(key, Velk::FolderEntries::Folders)) {
    if (_cleared(generation))
      return nullptr;
    const QString subKey = key + name + QLatin1Char('/');
    {
      std::lock_guard<std::mutex> lock(_mutex);
      if (_cleared(generation))
        return nullptr;
      if (FolderCounter* counted = _records.value(subKey)) {
        // A root counted before its parent joins this tree with its counts, once. A folder that
        // already belongs to another tree stays there. Processed files count up the chain at
        // once, as increments do; file totals reach the records above as each one is inserted.
        if (!counted->_parent) {
          counted->_parent = record.get();
          // A root with 12 files, 5 of them processed, adds 12 to this record alone but 5 to this
          // one and those above.
          record->_filesTotal += counted->_filesTotal;
          record->_addProcessed(counted->_processedTotal);
        }
        continue;
      }
    }
    std::unique_ptr<FolderCounter> child = _count(subKey, record.get(), generation);
    // Returning null destroys record, to which inserted children point; by then clear has deleted
    // those children.
    if (!child)
      return nullptr;
    std::lock_guard<std::mutex> lock(_mutex);
    if (_cleared(generation))
      return nullptr;
    // Processed counts are not added here: they climbed through the parent links while the scan
    // ran.
    record->_filesTotal += child->_filesTotal;
    _records.insert(subKey, child.release());
  }
  return record;
}

// Follows parent links, not paths, so a subfolder kept in another tree does not match.
bool FolderCounterSet::_within(const FolderCounter* record, const FolderCounter* ancestor) {
  for (; record; record = record->_parent)
    if (record == ancestor)
      return true;
  return false;
}
