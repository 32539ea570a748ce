#pragma once

#include <QByteArray>

#include <mutex>

namespace Velk {

// Counts, per POSIX name, the objects of this process that created a named object, so that creating
// a name twice in one process gives two handles on one system object (create-or-open), while a
// name left behind by an earlier run is still unlinked and made anew. The last creator to go
// unlinks the name.
//
// Threads: any. Every query and change happens under guard(), which a caller holds across the whole
// of its create (or unlink) so that a second creator of the same name never sees a half-made
// object. The mutex is recursive, so a create may call other creates while holding it.
class CreatorRegistry {
public:
  // Holds the registry for one create or release.
  static std::unique_lock<std::recursive_mutex> guard();

  // Whether some live object of this process created `posixName`. Call under guard().
  static bool isCreated(const QByteArray& posixName);

  // Records one more creator of `posixName`. Call under guard().
  static void addCreator(const QByteArray& posixName);

  // Records that one creator went; true when it was the last one, which must then unlink the name.
  // Call under guard().
  static bool removeCreator(const QByteArray& posixName);
};

}  // namespace Velk
