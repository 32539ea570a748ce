/*
 * Reads the three tuning values from a state map into a plain struct, keeping the struct's default
 * for each value it can't find.
 */
#include "common/analysis/BeatDetectionContext.h"

#include <QtGlobal>

#include "common/state/Property.h"
#include "common/state/StateMap.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringTranslator.h"

BeatDetectionContext BeatDetectionContext::fromStateMap(StateMap* map, Lookup lookup) {
  BeatDetectionContext context;
  if (!map)
    return context;
  // With Find the result may be null, so both readers below test the pointer before asking for a
  // translator.
  const auto property = [map, lookup](const char* path) {
    return lookup == Lookup::Create ? map->getProperty(path) : map->findProperty(path);
  };
  Property* variance = property("/Constants/BpmDetectionVariance");
  if (ilx::RefPtr<StringTranslator> text = variance ? variance->stringTranslator() : nullptr)
    context.variancePercent = text->toFloat();
  const auto limit = [&property](const char* path, int fallback) {
    Property* found = property(path);
    ilx::RefPtr<NormalizedFloatTranslator> number = found ? found->translatorAs<NormalizedFloatTranslator>() : nullptr;
    // The cast cuts the fraction: 89.7 becomes 89. The low and high limits aren't compared here;
    // BPMMap does that.
    return number ? static_cast<int>(number->unnormalizedValue()) : fallback;
  };
  context.bpmLowLimit = limit("/Engine/Preferences/BPMLowLimit", context.bpmLowLimit);
  context.bpmHighLimit = limit("/Engine/Preferences/BPMHighLimit", context.bpmHighLimit);
  return context;
}

void BeatDetectionContext::warn(const QString& text) const {
  if (logs)
    qWarning("%s", qUtf8Printable(text));
}
