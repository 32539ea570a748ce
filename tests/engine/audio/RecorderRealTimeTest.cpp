// The recorder on the audio thread: after the first block, pushing a block takes no heap, no
// lock, no sleep and no wait, and makes no system call but the futex wake of the writer's
// semaphore, while the writer thread writes a real file.
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>

#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <thread>

#include "RecordingFiles.h"
#include "engine/audio/BackgroundRecorder.h"
#include "support/ThreadActivity.h"

namespace RecordingTest {
namespace {

constexpr int kBlocks = 2000;

// A recording running into a real file while a test thread plays the audio thread.
class RecorderRealTime : public ::testing::Test {
protected:
  void SetUp() override {
    recorder.setBlockSize(kBlock);
    recorder.setOutputFile(folder.filePath("realtime.wav"));
    recorder.requestStart();
    recorder.applyPendingRequests();
  }
  void TearDown() override {
    recorder.requestStop();
    recorder.applyPendingRequests();
    if (!IsSkipped()) {
      EXPECT_EQ(readWav(folder.filePath("realtime.wav")).frames, kBlocks * kBlock) << "every block was stored";
    }
  }

  /// Records kBlocks blocks on a thread of its own, the first one before calling watch() and the
  /// rest inside it. Before each block it spins (without a system call) until the block fits, so
  /// that every block is stored and wakes the writer.
  template <class Watch>
  void recordOnAudioThread(Watch watch) {
    std::thread audio([&] {
      recorder.push(block.left.data(), block.right.data(), kBlock);  // warm-up
      watch([&] {
        for (int i = 1; i < kBlocks; ++i) {
          while (recorder.queuedFrames() > CircularBuffer::kFrames - kBlock) {
          }
          recorder.push(block.left.data(), block.right.data(), kBlock);
        }
      });
    });
    audio.join();
  }

  QTemporaryDir folder;
  BackgroundRecorder recorder{false, nullptr};
  const Block block = noiseBlocks(1).front();
};

TEST_F(RecorderRealTime, APushedBlockTakesNoHeapLockSleepOrWait) {
  if (!Velk::ThreadActivity::isAvailable())
    GTEST_SKIP() << "sanitizer build: thread activity is not counted";
  Velk::ThreadActivity::Total total;
  recordOnAudioThread([&](auto pushes) {
    Velk::ThreadActivity::Scope counting(total);
    pushes();
  });
  EXPECT_TRUE(total.counts().isZero()) << total.counts();
}

// --- System calls, trapped by a seccomp filter on the audio thread ------------------------------

std::atomic<int> gTrapped{0};
std::atomic<long> gLastTrapped{-1};

// Notes a trapped system call and lets it fail with ENOSYS.
void onTrappedCall(int, siginfo_t* info, void* context) {
  gTrapped.fetch_add(1, std::memory_order_relaxed);
  gLastTrapped.store(info->si_syscall, std::memory_order_relaxed);
  static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RAX] = -ENOSYS;
}

// From now on every system call of the calling thread traps, but futex (the semaphore's wake) and
// those a handler and a thread need to return and to end. A filter stays with its thread.
bool trapSystemCallsButFutex() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_futex, 5, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigreturn, 4, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_madvise, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigprocmask, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST_F(RecorderRealTime, APushedBlockMakesNoSystemCallButTheSemaphoresWake) {
  if (!Velk::ThreadActivity::isAvailable())
    GTEST_SKIP() << "sanitizer build: its runtime makes system calls of its own";
  struct sigaction trap {};
  trap.sa_sigaction = &onTrappedCall;
  trap.sa_flags = SA_SIGINFO;
  sigemptyset(&trap.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGSYS, &trap, &previous), 0);

  // The filter's own check: a call it does not allow traps.
  bool filtered = false;
  int trappedByGetpid = 0;
  int trappedByPushes = -1;
  long lastTrapped = -1;
  recordOnAudioThread([&](auto pushes) {
    filtered = trapSystemCallsButFutex();
    if (!filtered)
      return;
    syscall(SYS_getpid);
    trappedByGetpid = gTrapped.exchange(0);
    pushes();
    trappedByPushes = gTrapped.exchange(0);
    lastTrapped = gLastTrapped.load();
  });
  sigaction(SIGSYS, &previous, nullptr);

  ASSERT_TRUE(filtered) << "seccomp filters are not available here";
  ASSERT_EQ(trappedByGetpid, 1);
  EXPECT_EQ(trappedByPushes, 0) << "last trapped system call: " << lastTrapped;
}

}  // namespace
}  // namespace RecordingTest
