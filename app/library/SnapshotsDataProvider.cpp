/*
 * Supplies the browser's snapshots root as a single translated title row.
 */
#include "app/library/SnapshotsDataProvider.h"

#include <QCoreApplication>

SnapshotsDataProvider::SnapshotsDataProvider(QObject* parent) : IDataProvider(parent) {}

SnapshotsDataProvider::~SnapshotsDataProvider() = default;

QString SnapshotsDataProvider::rootPath() const {
  return QStringLiteral("/Snapshots/");
}

IDataProvider* SnapshotsDataProvider::clone() const {
  // The copy gets no parent, so no QObject parent deletes it; the caller has to.
  return new SnapshotsDataProvider;
}

FolderPtr SnapshotsDataProvider::rootFolder() const {
  auto folder = FolderPtr::create(QString());
  folder->setName(QCoreApplication::translate("Browser", "Snapshots"));
  return folder;
}
