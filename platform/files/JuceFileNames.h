#pragma once
// The engine and the decoders name files with juce::File, whose path is the text NativeNames.h
// keeps a name in. JUCE opens that text as UTF-8, so a file whose name is no valid UTF-8 would be
// opened as a different, missing file: everything that opens a juce::File's file goes through
// these instead.

#include <juce_core/juce_core.h>

#include <QByteArray>
#include <QString>

namespace Velk {

/// The bytes to open the file by (encodeFileName of its path).
QByteArray nativePath(const juce::File& file);

/// Whether the file is a regular file (following links), found through its bytes.
bool isRegularFile(const juce::File& file);

/// The file's path as the user sees it (shownFileName), for messages that name it.
QString shownFileName(const juce::File& file);

}  // namespace Velk
