#pragma once
// What the test plug-ins share: each call appends its name (and a detail) as one line to the file
// that VELK_TRANSLATOR_LOG names, so that a test sees which entries the engine called.

#include <cstdio>
#include <cstdlib>

#include "engine/controllers/TranslatorAbi.h"

namespace TestTranslator {

inline void logCall(const char* call, int detail = 0) {
  const char* path = std::getenv("VELK_TRANSLATOR_LOG");
  if (!path)
    return;
  if (FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s %d\n", call, detail);
    std::fclose(file);
  }
}

/// Returns a handle the engine must pass back unchanged: a value above 32 bits.
inline intptr_t newDeviceLogged(intptr_t* handle) {
  *handle = intptr_t(0x1234567890LL);
  logCall("newDevice");
  return 0;
}

}  // namespace TestTranslator
