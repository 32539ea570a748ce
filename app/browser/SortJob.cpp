#include "app/browser/SortJob.h"

#include <QDebug>
#include <QElapsedTimer>

namespace {

/// Whether both lists hold the same items in the same order.
bool sameRows(const HashedMediaList& a, const HashedMediaList& b) {
  if (a.size() != b.size())
    return false;
  for (int row = 0; row < a.size(); ++row) {
    if (a.at(row) != b.at(row))
      return false;
  }
  return true;
}

}  // namespace

SortJob::SortJob(const HashedMediaList& mediaList, const HashedMediaList& filteredMediaList,
                 QSharedPointer<const SongSortKeys> keys, quint64 stamp, Qt::SortOrder order, QObject* parent)
    : QObject(parent),
      _mediaList(mediaList),
      _filteredMediaList(filteredMediaList),
      _handedRows(mediaList),
      _handedFilteredRows(filteredMediaList),
      _stamp(stamp),
      _order(order),
      _keys(std::move(keys)) {
  setAutoDelete(false);
  Velk::HandOver::release(handOver);
}

SortJob::~SortJob() {
  Velk::HandOver::acquire(handOver);
}

void SortJob::run() {
  Velk::HandOver::acquire(handOver);
  QElapsedTimer timer;
  timer.start();
  // Without a filter both lists hold the same rows: one sort serves both.
  const bool unfiltered = sameRows(_mediaList, _filteredMediaList);
  _mediaList.sort(*_keys, _order);
  if (unfiltered)
    _filteredMediaList = _mediaList;
  else
    _filteredMediaList.sort(*_keys, _order);
  qDebug() << "GUI(Browser):"
           << "void __thiscall SortJob::run(void)"
           << "sorting took" << timer.elapsed() << "list size:" << _filteredMediaList.size() << _stamp;
  // The last touch of the job here: the model may delete it as soon as it hears of it.
  Velk::HandOver::release(handOver);
  emit done(this);
}
