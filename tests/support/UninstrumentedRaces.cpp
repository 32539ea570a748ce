// Linked into every test program of a build with the thread sanitizer. The system's Qt and glibc
// are not instrumented: the sanitizer sees neither their futex-based locks nor their atomics, only
// the allocations and copies they make through its interceptors (malloc, free, memcpy, memcmp...).
// Qt's own shared data (the posted events of a thread, the type registry, a pool's queue) is
// guarded by those locks, so two such accesses on two threads look raced to it although Qt orders
// them. A report is dropped here only when each of its two accesses was made by code outside every
// instrumented module (its first frame below the interceptor lies in a library not linked against
// the sanitizer's runtime), or when one was and the other is an atomic operation: Qt's reference
// count of a block it allocated, changed by its inline code in the tests, and followed in Qt's
// compiled code by a decrement the sanitizer does not see before Qt frees the block. Frames
// further down (the Velk code that called into Qt) do not matter, because Velk's code did not
// touch that memory itself; any plain read or write Velk's own code makes keeps its report,
// whatever thread it is on and whatever called it, and so does every report whose stacks the
// sanitizer could not restore. What it cannot tell from Qt's own races: two threads that touch one
// Qt object only through Qt's compiled functions (both appending to one shared QByteArray, say),
// whose accesses then lie in Qt as well. What was dropped is counted and the count printed as the
// program ends, so that nothing goes unnoticed; with VELK_TSAN_SHOW_UNINSTRUMENTED=1 in the
// environment those reports are printed and fail as usual.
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

/// Who made an access of a report, as far as the sanitizer can tell.
enum class Maker { Unknown, Instrumented, Uninstrumented };

/// Who made the access: the first frame of its stack that is not the runtime's own (an
/// interceptor) lies in an instrumented module or not; whether the access was atomic.
Maker makerOf(void* report, int access, bool& atomicAccess) {
  void* trace[kTraceSize] = {};
  int tid = 0, size = 0, write = 0, atomic = 0;
  void* address = nullptr;
  if (!__tsan_get_report_mop(report, access, &tid, &address, &size, &write, &atomic, trace, kTraceSize))
    return Maker::Unknown;
  atomicAccess = atomic != 0;
  const link_map* const runtime = moduleOf(reinterpret_cast<const void*>(&__tsan_get_report_mop));
  for (unsigned long frame = 0; frame < kTraceSize && trace[frame]; ++frame) {
    // Below the top, each frame is a return address: the call lies just before it.
    const link_map* const module = moduleOf(static_cast<const char*>(trace[frame]) - (frame ? 1 : 0));
    if (!module)
      return Maker::Unknown;  // Code no module owns, made at run time: not known to be Qt's.
    if (module != runtime)
      return instrumented(module) ? Maker::Instrumented : Maker::Uninstrumented;
  }
  return Maker::Unknown;  // No stack, or only the runtime's frames.
}

/// Whether the report is a data race of two accesses whose ordering lies in uninstrumented code:
/// both made by it, or one made by it (a copy or the free of a block Qt allocated) and the other an
/// atomic operation of instrumented code on that block (Qt's reference count, changed by its
/// inline code in the tests and by its compiled code in the library, which frees the block only
/// after its own atomic decrement that the sanitizer does not see).
bool raceOfUninstrumentedCode(void* report) {
  const char* description = nullptr;
  int count = 0, stacks = 0, accesses = 0, locations = 0, mutexes = 0, threads = 0, tids = 0;
  void* sleep[1] = {};
  if (!__tsan_get_report_data(report, &description, &count, &stacks, &accesses, &locations, &mutexes, &threads, &tids,
                              sleep, 1))
    return false;
  if (!description || std::strcmp(description, "data-race") != 0 || accesses != 2)
    return false;
  bool firstAtomic = false;
  bool secondAtomic = false;
  const Maker first = makerOf(report, 0, firstAtomic);
  const Maker second = makerOf(report, 1, secondAtomic);
  if (first == Maker::Uninstrumented && second == Maker::Uninstrumented)
    return true;
  return (first == Maker::Uninstrumented && second == Maker::Instrumented && secondAtomic) ||
         (second == Maker::Uninstrumented && first == Maker::Instrumented && firstAtomic);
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
                 "ThreadSanitizer: %d reports of races ordered inside uninstrumented code (Qt, glibc) were dropped\n",
                 dropped);
  return failed;
}

#endif
