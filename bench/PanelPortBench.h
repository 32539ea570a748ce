#pragma once
// What the benchmarks that pipe data to a panel process share: a port with the panel's four pipes,
// opened by this process as the device with a forked panel process connected, and a runtime folder
// of the benchmark's own, so that a running Velk and the benchmark never meet.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <ftw.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/rewire/ReWire.h"

namespace BenchSupport {

inline const RWPipeInfo kPanelPipes[4] = {
    {int32_t(sizeof(RWPipeInfo)), 65535, 65535},
    {int32_t(sizeof(RWPipeInfo)), 32768, 32768},
    {int32_t(sizeof(RWPipeInfo)), 32768, 32768},
    {int32_t(sizeof(RWPipeInfo)), 65535, 65535},
};

/// Opens the device side, creates the port name and forks the panel, which runs panel (it connects
/// to name and never returns); returns the panel's process once it is connected, or -1 (with the
/// benchmark skipped) when the port cannot be made. device receives the port's handle.
inline pid_t openPortWithPanel(benchmark::State& state, const char* name, int32_t& device, void (*panel)()) {
  RWDOpenImp();
  if (RWDComCreateImp(name, 4, kPanelPipes, &device) != kRWOK) {
    state.SkipWithError("cannot create the port");
    RWDCloseImp();
    return -1;
  }
  const pid_t child = fork();
  if (child == 0)
    panel();
  while (RWDComCheckConnectionImp(device) != kRWConnected)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return child;
}

inline int removeEntry(const char* path, const struct stat*, int, FTW*) {
  return remove(path);
}

/// Runs the benchmarks given on the command line with XDG_RUNTIME_DIR in a folder of their own,
/// removed afterwards.
inline int runInPrivateRuntimeFolder(int argc, char** argv) {
  char root[] = "/tmp/velk-bench-XXXXXX";
  if (mkdtemp(root) == nullptr)
    return 1;
  setenv("XDG_RUNTIME_DIR", root, 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  nftw(root, removeEntry, 8, FTW_DEPTH | FTW_PHYS);
  return 0;
}

}  // namespace BenchSupport
