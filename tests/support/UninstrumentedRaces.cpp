// Linked into every test program of a build with the thread sanitizer. The system's Qt and glibc
// are not instrumented: the sanitizer sees neither their futex-based locks nor their atomics, only
// the allocations and copies they make through its interceptors (malloc, free, memcpy, memcmp...).
// Qt's own shared data (the posted events of a thread, the type registry, a pool's queue) is
// guarded by those locks, so two such accesses on two threads look raced to it although Qt orders
// them. A report is dropped here only when each of its two accesses was made by code outside every
// instrumented module: its first frame below the interceptor lies in a library not linked against
// the sanitizer's runtime. Frames further down (the Velk code that called into Qt) do not matter,
// because Velk's code did not touch that memory itself; any access Velk's own code makes, a read
// or write in an instrumented module, keeps its report, whatever thread it is on and whatever
// called it, and so does every report whose stacks the sanitizer could not restore. What was dropped
// is counted and the count printed as the program ends, so that nothing goes unnoticed; with
// VELK_TSAN_SHOW_UNINSTRUMENTED=1 in the environment those reports are printed and fail as usual.
#if defined(__SANITIZE_THREAD__)

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The runtime's hooks (weak there, so that a program may replace them) and its debugging API.
namespace __tsan {
struct ReportDesc;
bool OnReport(const ReportDesc* report, bool suppressed);
bool OnFinalize(bool failed);
}  // namespace __tsan

extern "C" {
int __tsan_get_report_data(void* report, const char** description, int* count, int* stackCount, int* mopCount,
                           int* locationCount, int* mutexCount, int* threadCount, int* uniqueTidCount,
                           void** sleepTrace, unsigned long traceSize);
int __tsan_get_report_mop(void* report, unsigned long index, int* tid, void** address, int* size, int* write,
                          int* atomic, void** trace, unsigned long traceSize);
}

namespace {

constexpr unsigned long kTraceSize = 64;

std::atomic<int> droppedReports{0};

/// The module that holds the code address, or null.
const link_map* moduleOf(const void* pc) {
  Dl_info info;
  void* module = nullptr;
  if (!dladdr1(pc, &info, &module, RTLD_DL_LINKMAP))
    return nullptr;
  return static_cast<const link_map*>(module);
}

/// Whether the module was linked against the sanitizer's runtime, as the test program and every
/// library built with the sanitizer are.
bool instrumented(const link_map* module) {
  const char* strings = nullptr;
  for (const ElfW(Dyn)* entry = module->l_ld; entry->d_tag != DT_NULL; ++entry) {
    if (entry->d_tag == DT_STRTAB) {
      // The loader relocates a writable dynamic section in place, as it is on this platform; a
      // read-only one keeps the address relative to the module's base.
      ElfW(Addr) address = entry->d_un.d_ptr;
      if (address < module->l_addr)
        address += module->l_addr;
      strings = reinterpret_cast<const char*>(address);
    }
  }
  if (!strings)
    return true;  // Not known to be uninstrumented.
  for (const ElfW(Dyn)* entry = module->l_ld; entry->d_tag != DT_NULL; ++entry) {
    if (entry->d_tag == DT_NEEDED && std::strncmp(strings + entry->d_un.d_val, "libtsan.so", 10) == 0)
      return true;
  }
  return false;
}

/// Whether the access was made by code outside every instrumented module: the first frame of its
/// stack that is not the runtime's own (an interceptor) lies in such a module.
bool madeByUninstrumentedCode(void* report, int access) {
  void* trace[kTraceSize] = {};
  int tid = 0, size = 0, write = 0, atomic = 0;
  void* address = nullptr;
  if (!__tsan_get_report_mop(report, access, &tid, &address, &size, &write, &atomic, trace, kTraceSize))
    return false;
  const link_map* const runtime = moduleOf(reinterpret_cast<const void*>(&__tsan_get_report_mop));
  for (unsigned long frame = 0; frame < kTraceSize && trace[frame]; ++frame) {
    // Below the top, each frame is a return address: the call lies just before it.
    const link_map* const module = moduleOf(static_cast<const char*>(trace[frame]) - (frame ? 1 : 0));
    if (!module)
      return false;  // Code no module owns, made at run time: not known to be Qt's.
    if (module != runtime)
      return !instrumented(module);
  }
  return false;  // No stack, or only the runtime's frames.
}

/// Whether the report is a data race both of whose accesses uninstrumented code made.
bool raceOfUninstrumentedCode(void* report) {
  const char* description = nullptr;
  int count = 0, stacks = 0, accesses = 0, locations = 0, mutexes = 0, threads = 0, tids = 0;
  void* sleep[1] = {};
  if (!__tsan_get_report_data(report, &description, &count, &stacks, &accesses, &locations, &mutexes, &threads, &tids,
                              sleep, 1))
    return false;
  if (!description || std::strcmp(description, "data-race") != 0 || accesses < 2)
    return false;
  for (int access = 0; access < accesses; ++access) {
    if (!madeByUninstrumentedCode(report, access))
      return false;
  }
  return true;
}

}  // namespace

bool __tsan::OnReport(const ReportDesc* report, bool suppressed) {
  if (suppressed)
    return true;
  if (!raceOfUninstrumentedCode(const_cast<ReportDesc*>(report)))
    return false;
  droppedReports.fetch_add(1, std::memory_order_relaxed);
  const char* const show = std::getenv("VELK_TSAN_SHOW_UNINSTRUMENTED");
  return !(show && std::strcmp(show, "1") == 0);
}

bool __tsan::OnFinalize(bool failed) {
  if (const int dropped = droppedReports.load(std::memory_order_relaxed))
    std::fprintf(stderr,
                 "ThreadSanitizer: %d reports of races between two accesses of uninstrumented code (Qt, glibc) "
                 "were dropped\n",
                 dropped);
  return failed;
}

#endif
