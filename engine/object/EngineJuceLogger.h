#pragma once
// JUCE's logger inside the engine: every line that JUCE code writes with juce::Logger::writeToLog
// (the recorders' reports among them) becomes a debug message of the engine, which the engine's
// message handler writes to the engine log.
//
// Threads: JUCE's logger is called from the thread that reports (engine thread, JUCE's threads);
// the Qt message handler serialises the lines.

#include <juce_core/juce_core.h>

class EngineJuceLogger : public juce::Logger {
protected:
  void logMessage(const juce::String& message) override;
};
