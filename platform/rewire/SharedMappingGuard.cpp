#include "platform/rewire/SharedMappingGuard.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

#include <signal.h>
#include <sys/mman.h>

namespace Velk {

namespace {

struct Slot {
  std::atomic<bool> taken{false};       // claimed by watch, released by unwatch
  std::atomic<std::uintptr_t> base{0};  // 0 while the slot watches nothing
  std::atomic<std::size_t> size{0};     // stored before base
  std::atomic<bool> broken{false};      // set by the handler
};

Slot slots[SharedMappingGuard::kSlotCount];
struct sigaction previousAction;  // written once, before the handler is installed
std::once_flag installed;

void onBusError(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (Slot& slot : slots) {
    const std::uintptr_t base = slot.base.load(std::memory_order_acquire);
    if (base == 0 || address < base || address - base >= slot.size.load(std::memory_order_relaxed))
      continue;
    // mmap is a plain system call, safe here. The faulting access runs again on the zero pages.
    if (mmap(reinterpret_cast<void*>(base), slot.size.load(std::memory_order_relaxed), PROT_READ | PROT_WRITE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      slot.broken.store(true, std::memory_order_release);
      errno = savedErrno;
      return;
    }
    break;
  }
  // Not a watched mapping: what would have happened without this handler.
  if ((previousAction.sa_flags & SA_SIGINFO) != 0 && previousAction.sa_sigaction != nullptr) {
    previousAction.sa_sigaction(signal, info, context);
  } else if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
    previousAction.sa_handler(signal);
  } else {
    // The access faults again on return and ends the process in the default way.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGBUS, &fallback, nullptr);
  }
  errno = savedErrno;
}

void install() {
  struct sigaction action {};
  action.sa_sigaction = onBusError;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &previousAction);
}

}  // namespace

int SharedMappingGuard::watch(void* base, std::size_t size) {
  std::call_once(installed, install);
  for (int index = 0; index < kSlotCount; ++index) {
    Slot& slot = slots[index];
    if (slot.taken.exchange(true, std::memory_order_acq_rel))
      continue;
    slot.broken.store(false, std::memory_order_relaxed);
    slot.size.store(size, std::memory_order_relaxed);
    slot.base.store(reinterpret_cast<std::uintptr_t>(base), std::memory_order_release);
    return index;
  }
  return -1;
}

void SharedMappingGuard::unwatch(int slot) {
  if (slot < 0 || slot >= kSlotCount)
    return;
  slots[slot].base.store(0, std::memory_order_release);
  slots[slot].taken.store(false, std::memory_order_release);
}

bool SharedMappingGuard::isBroken(int slot) {
  return slot >= 0 && slot < kSlotCount && slots[slot].broken.load(std::memory_order_acquire);
}

}  // namespace Velk
