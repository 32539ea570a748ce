/*
 * Builds one-based names; widening before adding keeps INT_MAX from overflowing.
 */
#include "engine/core/NumberedName.h"

std::string numberedName(const std::string& prefix, int index) {
  return prefix + std::to_string(static_cast<long long>(index) + 1);
}
