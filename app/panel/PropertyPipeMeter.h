#pragma once
// Counts, per property path, the state messages the panel's state map receives from the engine
// (sets, translator commands, states) with their data bytes, and turns the counts into smoothed
// rates once per interval of at least a second. A developer watches them in PipeDebugWindow.
//
// Threads: the counting runs on the state map's thread, data and the row count on the GUI thread;
// every access takes the meter's mutex. The signals are emitted on the counting thread while the
// mutex is held, so their receivers must be queued (the debug window's are, being on the GUI
// thread).

#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <map>
#include <memory>

class State;

class PropertyPipeMeter : public QObject {
  Q_OBJECT
public:
  /// The eight history series, by ring index.
  enum Series {
    AllMessages = 0,
    ViaTranslatorMessages,
    StateMessages,
    SetMessages,
    AllBytes,
    ViaTranslatorBytes,
    StateBytes,
    SetBytes,
    SeriesCount
  };
  /// Milliseconds on a monotonic clock; the meter's own clock unless a test injects one.
  using Clock = std::function<qint64()>;

  explicit PropertyPipeMeter(QObject* parent = nullptr);
  ~PropertyPipeMeter() override;

  virtual void countSet(const char* path, const State& state);
  virtual void countSetViaTranslator(const char* path, const State& state);
  virtual void countState(const char* path, const State& state);

  /// Row (arrival order of the paths) and column (0 path, 1 byte rate, 2 message rate); a row
  /// outside the table gives a null string, another column an invalid value.
  QVariant data(int row, int column) const;
  int rowCount() const;
  /// The history ring of one series of a path, oldest value first; empty for an unknown path.
  QVector<int> history(const QString& path, int series) const;

  void setClock(Clock clock);

  static constexpr int kHistoryLength = 512;
  static constexpr int kIntervalMs = 1000;

signals:
  void numEntriesChanged();
  void dataUpdated();

private:
  enum Kind { Set, ViaTranslator, StateKind };
  struct Entry;
  void _count(const char* path, const State& state, Kind kind);
  void _closeInterval(Entry& entry);

  mutable QMutex _mutex;  // guards everything below
  std::map<QString, std::unique_ptr<Entry>> _entries;
  QStringList _paths;  // arrival order
  Clock _clock;
  qint64 _lastPublication = 0;
  bool _published = false;  // whether an interval was ever published (the clock runs)
};
