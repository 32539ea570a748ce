/*
 * Converts a juce::File's path to a QString through UTF-8 and passes it to the QString functions
 * of NativeNames.h, so both path types follow the same rules.
 */
#include "platform/files/JuceFileNames.h"

#include <QString>

#include "platform/files/NativeNames.h"

namespace Velk {

namespace {
QString pathText(const juce::File& file) {
  return QString::fromUtf8(file.getFullPathName().toRawUTF8());
}
}  // namespace

QByteArray nativePath(const juce::File& file) {
  return encodeFileName(pathText(file));
}

bool isRegularFile(const juce::File& file) {
  return isRegularFile(pathText(file));
}

QString shownFileName(const juce::File& file) {
  return shownFileName(pathText(file));
}

}  // namespace Velk
