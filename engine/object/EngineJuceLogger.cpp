/*
 * Passes the line to Qt as a "%s" argument, so percent signs in it stay plain text.
 */
#include "engine/object/EngineJuceLogger.h"

#include <QtGlobal>

void EngineJuceLogger::logMessage(const juce::String& message) {
  qDebug("%s", message.toRawUTF8());
}
