#include "engine/effects/EffectTypeName.h"

#include <iterator>

namespace Velk {

QString effectTypeName(int type) {
  static const char* const kNames[] = {"",         "Reverb",    "Flanger",    "Delay",   "Dual-Filter",  "Distortion",
                                       "Phaser",   "Strobe",    "Brake",      "Reverse", "Beat-Reverse", "Repeat",
                                       "Re-Order", "Resonator", "Compressor", "Feedback"};
  if (type < 0 || type >= static_cast<int>(std::size(kNames)))
    return QString();
  return QString::fromLatin1(kNames[type]);
}

}  // namespace Velk
