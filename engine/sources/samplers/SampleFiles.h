#pragma once
// Moving a sampler's sample file together with its analysis file (the sample's path with the
// extension ".vkd"). A move never removes its target before the new file is in place: the rename
// replaces the target in one step, and where no rename is possible (another file system) the file
// is copied next to the target and renamed onto it before the old one is removed. A move onto the
// file's own path (after cleaning the path) does nothing.
//
// Threads: engine thread (file work).

#include <QString>

namespace SampleFiles {

/// Both paths name the same file once cleaned and made absolute.
bool samePath(const QString& a, const QString& b);
/// The analysis file of the sample at path.
QString analysisFileOf(const QString& sample);
/// Moves from onto to as described above; false (from left in place) when neither the rename nor
/// the copy succeeds.
bool move(const QString& from, const QString& to);
/// Moves the sample, then its analysis file when it has one; false when the sample did not move.
/// A failed move of the analysis file is logged and leaves it behind.
bool moveWithAnalysis(const QString& from, const QString& to);

}  // namespace SampleFiles
