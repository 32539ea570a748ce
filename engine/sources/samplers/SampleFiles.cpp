#include "engine/sources/samplers/SampleFiles.h"

#include <juce_core/juce_core.h>
#include <stdio.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/analysis/PeakFileManager.h"

namespace SampleFiles {

namespace {

QString absoluteClean(const QString& path) {
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

/// rename(2): replaces an existing target in one step.
bool renameOnto(const QString& from, const QString& to) {
  return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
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
  if (renameOnto(from, to))
    return true;
  // Another file system: a copy beside the target first, so the target stays until it is replaced.
  const QString staging = to + QStringLiteral(".part");
  QFile::remove(staging);
  if (!QFile::copy(from, staging))
    return false;
  if (!renameOnto(staging, to)) {
    QFile::remove(staging);
    return false;
  }
  if (!QFile::remove(from))
    qWarning("Sampler: %s was copied to %s but could not be removed", qPrintable(from), qPrintable(to));
  return true;
}

bool moveWithAnalysis(const QString& from, const QString& to) {
  if (!move(from, to))
    return false;
  const QString analysis = analysisFileOf(from);
  if (QFileInfo(analysis).isFile() && !move(analysis, analysisFileOf(to)))
    qWarning("Sampler: could not move the analysis file %s", qPrintable(analysis));
  return true;
}

}  // namespace SampleFiles
