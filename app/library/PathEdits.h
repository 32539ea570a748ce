#pragma once
// A process-wide count of changes to the paths of records that already exist (a folder renamed, a
// song moved to another location). A browser row indexes its children by path; when this count
// moved since the index was made, the index is made again before it answers, so it never answers
// from a path that has since changed.
//
// Threads: any thread counts (relaxed atomic increments: the count carries no other data); the GUI
// thread reads it. A record changed on another thread reaches the GUI thread through a queued
// signal, which orders the change before the read.

#include <QtGlobal>

namespace Velk {

/// How many path changes of existing records there have been.
quint64 pathEdits();
/// Counts one path change of an existing record.
void countPathEdit();

}  // namespace Velk
