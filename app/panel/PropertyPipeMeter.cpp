/*
 * Adds each message to its path's running counts and, without any timer, lets the counting call
 * itself close an interval once kIntervalMs has passed. Closing moves the counts of all paths into
 * their history rings and smoothed rates, zeroes them and announces the new figures. When traffic
 * stops altogether, nothing is published and the last rates stand. Entries and the list of paths
 * grow together under the mutex and are never removed.
 */
#include "app/panel/PropertyPipeMeter.h"

#include <QElapsedTimer>
#include <array>

#include "common/state/State.h"

// Named rather than anonymous: Entry, a class with linkage, holds rings, and GCC warns about that
// where this file is compiled inside a unity unit.
namespace PropertyPipeMeterLocal {

// The newest kHistoryLength values of one series; made full of zeros.
class HistoryRing {
public:
  HistoryRing() : _values(PropertyPipeMeter::kHistoryLength, 0) {}
  void push(int value) {
    _values[_next] = value;
    // Wraps at the ring's end: after slot 511 comes slot 0, which by then holds the oldest value.
    _next = (_next + 1) % _values.size();
  }
  QVector<int> inOrder() const {
    QVector<int> ordered;
    ordered.reserve(_values.size());
    for (int i = 0; i < _values.size(); ++i)
      ordered.append(_values[(_next + i) % _values.size()]);
    return ordered;
  }

private:
  QVector<int> _values;
  int _next = 0;  // the oldest value, overwritten by the next push
};

}  // namespace PropertyPipeMeterLocal

// The counts cover the interval still open; the rates and the rings change only when it is closed.
struct PropertyPipeMeter::Entry {
  std::array<PropertyPipeMeterLocal::HistoryRing, SeriesCount> history;
  int viaTranslatorMessages = 0;
  int stateMessages = 0;
  int setMessages = 0;
  int viaTranslatorBytes = 0;
  int stateBytes = 0;
  int setBytes = 0;
  quint32 byteRate = 0;
  quint32 messageRate = 0;
};

PropertyPipeMeter::PropertyPipeMeter(QObject* parent) : QObject(parent) {
  // The timer is shared because a std::function must be copyable, and its copies then read the
  // same start time.
  auto timer = std::make_shared<QElapsedTimer>();
  timer->start();
  _clock = [timer] { return timer->elapsed(); };
}

PropertyPipeMeter::~PropertyPipeMeter() = default;

void PropertyPipeMeter::setClock(Clock clock) {
  QMutexLocker guard(&_mutex);
  _clock = std::move(clock);
}

void PropertyPipeMeter::countSet(const char* path, const State& state) {
  _count(path, state, Set);
}
void PropertyPipeMeter::countSetViaTranslator(const char* path, const State& state) {
  _count(path, state, ViaTranslator);
}
void PropertyPipeMeter::countState(const char* path, const State& state) {
  _count(path, state, StateKind);
}

void PropertyPipeMeter::_count(const char* path, const State& state, Kind kind) {
  QMutexLocker guard(&_mutex);
  const QString key = QString::fromLatin1(path);
  auto found = _entries.find(key);
  if (found == _entries.end()) {
    found = _entries.emplace(key, std::make_unique<Entry>()).first;
    // A path's position here is its row for good, so rows already shown never move.
    _paths.append(key);
    emit numEntriesChanged();
  }
  Entry& entry = *found->second;
  switch (kind) {
    case Set:
      ++entry.setMessages;
      entry.setBytes += state.size();
      break;
    case ViaTranslator:
      ++entry.viaTranslatorMessages;
      entry.viaTranslatorBytes += state.size();
      break;
    case StateKind:
      ++entry.stateMessages;
      entry.stateBytes += state.size();
      break;
  }
  const qint64 now = _clock();
  // The very first count publishes at once, whatever the clock says; after that, counts less than
  // 1000 ms after the last publication only add up.
  if (_published && now - _lastPublication < kIntervalMs)
    return;
  // Paths without traffic are closed too, so their rates fall towards zero and the same position
  // in every ring stands for the same interval. A path that arrives late fits in because its ring
  // starts full of zeros.
  for (auto& each : _entries)
    _closeInterval(*each.second);
  _lastPublication = now;
  _published = true;
  emit dataUpdated();
}

void PropertyPipeMeter::_closeInterval(Entry& entry) {
  const int messages = entry.viaTranslatorMessages + entry.stateMessages + entry.setMessages;
  const int bytes = entry.viaTranslatorBytes + entry.stateBytes + entry.setBytes;
  // The order must match the Series enum, whose values index the rings.
  const int values[SeriesCount] = {messages, entry.viaTranslatorMessages, entry.stateMessages, entry.setMessages,
                                   bytes,    entry.viaTranslatorBytes,    entry.stateBytes,    entry.setBytes};
  for (int series = 0; series < SeriesCount; ++series)
    entry.history[series].push(values[series]);
  // The new interval weighs three quarters and the fraction is cut off. With 100 messages in each
  // interval the rate goes 0, 75, 93; with none after that it falls to 23, 5, 1 and 0.
  entry.messageRate = static_cast<quint32>(0.25 * entry.messageRate + 0.75 * messages);
  entry.byteRate = static_cast<quint32>(0.25 * entry.byteRate + 0.75 * bytes);
  entry.viaTranslatorMessages = entry.stateMessages = entry.setMessages = 0;
  entry.viaTranslatorBytes = entry.stateBytes = entry.setBytes = 0;
}

QVariant PropertyPipeMeter::data(int row, int column) const {
  QMutexLocker guard(&_mutex);
  if (row < 0 || row >= _paths.size())
    return QVariant(QString());
  const QString& path = _paths.at(row);
  // The lookup cannot fail, since _count adds the entry and its path under the same lock.
  const Entry& entry = *_entries.at(path);
  switch (column) {
    case 0:
      return path;
    case 1:
      return static_cast<int>(entry.byteRate);
    case 2:
      return static_cast<int>(entry.messageRate);
    default:
      return QVariant();
  }
}

int PropertyPipeMeter::rowCount() const {
  QMutexLocker guard(&_mutex);
  return _paths.size();
}

QVector<int> PropertyPipeMeter::history(const QString& path, int series) const {
  QMutexLocker guard(&_mutex);
  auto found = _entries.find(path);
  if (found == _entries.end() || series < 0 || series >= SeriesCount)
    return {};
  return found->second->history[series].inOrder();
}
