#pragma once
// A C stream that closes itself when it goes out of scope.

#include <cstdio>
#include <memory>

namespace Velk {

struct StdioFileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

/// Holds an open stream (null when fopen failed).
using StdioFile = std::unique_ptr<FILE, StdioFileCloser>;

}  // namespace Velk
