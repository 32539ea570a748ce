#include "engine/sources/samplers/SampleFiles.h"

#include <juce_core/juce_core.h>

#include <QDir>
#include <QFileInfo>

#include "common/analysis/PeakFileManager.h"
#include "platform/files/FileOperations.h"
#include "platform/files/NativeNames.h"

namespace SampleFiles {

namespace {

QString absoluteClean(const QString& path) {
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

}  // namespace

bool samePath(const QString& a, const QString& b) {
  return absoluteClean(a) == absoluteClean(b);
}

QString analysisFileOf(const QString& sample) {
  const juce::File track(juce::String::fromUTF8(absoluteClean(sample).toUtf8().constData()));
  return QString::fromUtf8(PeakFileManager::analysisFileOf(track).getFullPathName().toRawUTF8());
}

bool move(const QString& from, const QString& to) {
  if (samePath(from, to))
    return true;
  // The files are named by their bytes: a name that is no valid UTF-8 moves as it is.
  if (Velk::renameFile(from, to))
    return true;
  // Another file system: a copy beside the target first, so the target stays until it is replaced.
  const QString staging = to + QStringLiteral(".part");
  Velk::removeFile(staging);
  if (!Velk::copyFile(from, staging))
    return false;
  if (!Velk::renameFile(staging, to)) {
    Velk::removeFile(staging);
    return false;
  }
  if (!Velk::removeFile(from))
    qWarning("%s", qUtf8Printable("Sampler: " + Velk::shownFileName(from) + " was copied to " +
                                  Velk::shownFileName(to) + " but could not be removed"));
  return true;
}

bool moveWithAnalysis(const QString& from, const QString& to) {
  if (!move(from, to))
    return false;
  const QString analysis = analysisFileOf(from);
  if (Velk::isRegularFile(analysis) && !move(analysis, analysisFileOf(to)))
    qWarning("%s", qUtf8Printable("Sampler: could not move the analysis file " + Velk::shownFileName(analysis)));
  return true;
}

}  // namespace SampleFiles
