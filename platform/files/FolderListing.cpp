/*
 * Reads a folder entry by entry and keeps the names that pass three tests in turn: not hidden
 * unless asked for, of the wanted kind, and matching a filter. The name tests on raw bytes come
 * first, because finding the kind may cost a system call. Filters are compiled once per listing
 * and applied to the decoded name, the same text the caller receives.
 */
#include "platform/files/FolderListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QVector>

#include "platform/files/NativeNames.h"

namespace {

QVector<QRegularExpression> patternsOf(const QStringList& nameFilters) {
  QVector<QRegularExpression> patterns;
  // The converted expression is anchored, so a filter has to match the whole name: "*.mp3" takes
  // "a.MP3" but not "a.mp3.bak".
  for (const QString& filter : nameFilters)
    patterns.append(QRegularExpression(QRegularExpression::wildcardToRegularExpression(filter),
                                       QRegularExpression::CaseInsensitiveOption));
  return patterns;
}

bool matches(const QVector<QRegularExpression>& patterns, const QString& name) {
  // No filters means every name passes.
  if (patterns.isEmpty())
    return true;
  for (const QRegularExpression& pattern : patterns)
    if (pattern.match(name).hasMatch())
      return true;
  return false;
}

/// Whether the entry is of the kind asked for; the entry's type from readdir when the file system
/// gives one, else from its status.
bool isOfKind(int folder, const dirent& entry, Velk::FolderEntries kind) {
  // A link has the type DT_LNK and so fails here, which keeps linked folders out of the list.
  if (kind == Velk::FolderEntries::Folders && entry.d_type != DT_UNKNOWN)
    return entry.d_type == DT_DIR;
  // A link's own type says nothing about its target, so links go on to the status call below.
  if (kind == Velk::FolderEntries::Files && entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK)
    return entry.d_type == DT_REG;
  struct stat info {};
  // Flags of 0 follow a link to its target for files; for folders the link itself is examined, in
  // line with the d_type test above.
  const int flags = kind == Velk::FolderEntries::Folders ? AT_SYMLINK_NOFOLLOW : 0;
  if (::fstatat(folder, entry.d_name, &info, flags) != 0)
    return false;
  return kind == Velk::FolderEntries::Folders ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
}

bool isDots(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

namespace Velk {

QStringList listFolder(const QString& folder, FolderEntries kind, const QStringList& nameFilters,
                       HiddenEntries hidden) {
  QStringList names;
  const int descriptor = ::open(encodeFileName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0)
    return names;
  // From here the directory stream owns the descriptor and closedir closes it; only when fdopendir
  // fails must it be closed by hand.
  DIR* const directory = ::fdopendir(descriptor);
  if (directory == nullptr) {
    ::close(descriptor);
    return names;
  }
  const QVector<QRegularExpression> patterns = patternsOf(nameFilters);
  while (const dirent* entry = ::readdir(directory)) {
    if (isDots(entry->d_name) || (entry->d_name[0] == '.' && hidden == HiddenEntries::Left) ||
        !isOfKind(descriptor, *entry, kind))
      continue;
    const QString name = decodeFileName(QByteArray(entry->d_name));
    if (matches(patterns, name))
      names.append(name);
  }
  ::closedir(directory);
  return names;
}

}  // namespace Velk
