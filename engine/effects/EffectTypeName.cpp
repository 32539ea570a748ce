/*
 * Looks names and numbers up in one fixed table, where a name's position is its type number, so
 * moving an entry renumbers its type in both directions.
 */
#include "engine/effects/EffectTypeName.h"

#include <iterator>

namespace Velk {

namespace {

// Indexed by type number; entry 0 is no effect.
const char* const kNames[] = {"",         "Reverb",    "Flanger",    "Delay",   "Dual-Filter",  "Distortion",
                              "Phaser",   "Strobe",    "Brake",      "Reverse", "Beat-Reverse", "Repeat",
                              "Re-Order", "Resonator", "Compressor", "Feedback"};

constexpr int kTypes = static_cast<int>(std::size(kNames));

}  // namespace

QString effectTypeName(int type) {
  if (type < 0 || type >= kTypes)
    return QString();
  return QString::fromLatin1(kNames[type]);
}

int effectTypeNumber(const QString& name) {
  if (name.isEmpty())
    return 0;
  // Starts at 1 because 0 means no effect; "Delay" matches at index 3 and returns 3.
  for (int type = 1; type < kTypes; ++type)
    if (name == QLatin1String(kNames[type]))
      return type;
  return 0;
}

}  // namespace Velk
