// A master recording in a process whose files may not grow past 64 KiB (RLIMIT_FSIZE), so that a
// write of the writer thread fails. Plays the engine thread: pushes blocks and ticks until the
// recording is aborted, then switches it off as the master node would. Prints JUCE's log lines as
// "log: <line>", then "aborted <count> <thread>" (thread: "engine" when recordingAborted came on the
// ticking thread), "file open" or "file closed" for the output file right after that tick, and
// "done". Argument: the output file's path.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <juce_core/juce_core.h>

#include "common/state/RefCounted.h"
#include "engine/audio/Recorder.h"
#include "engine/core/EngineListener.h"

namespace {

class PrintingLogger : public juce::Logger {
protected:
  void logMessage(const juce::String& message) override {
    std::printf("log: %s\n", message.toRawUTF8());
    std::fflush(stdout);
  }
};

class AbortObserver : public EngineObserver {
public:
  void recordingAborted() override {
    ++count;
    onEngineThread = std::this_thread::get_id() == engineThread;
  }
  std::atomic<int> count{0};
  std::atomic<bool> onEngineThread{false};
  const std::thread::id engineThread = std::this_thread::get_id();
};

bool fileIsOpen(const QString& path) {
  const QString target = QFileInfo(path).canonicalFilePath();
  const QDir fds(QStringLiteral("/proc/self/fd"));
  for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
    if (fd.symLinkTarget() == target)
      return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2)
    return 2;
  const QString path = QString::fromLocal8Bit(argv[1]);
  const rlimit limit{64 * 1024, 64 * 1024};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
    return 3;
  signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG instead of ending us

  PrintingLogger logger;
  juce::Logger::setCurrentLogger(&logger);
  AbortObserver aborts;
  ilx::RefPtr<EngineListener> listener{new EngineListener(nullptr)};
  listener->addObserver(&aborts);
  {
    Recorder recorder(listener.get());
    recorder.setBlockSize(512);
    recorder.setOutputFile(path);
    recorder.start();
    recorder.idle();

    std::vector<double> block(512, 0.25);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (aborts.count == 0 && std::chrono::steady_clock::now() < deadline) {
      recorder.process(block.data(), block.data(), 512);
      recorder.idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("aborted %d %s\n", aborts.count.load(), aborts.onEngineThread ? "engine" : "other");
    std::printf("file %s\n", fileIsOpen(path) ? "open" : "closed");
    std::fflush(stdout);
    recorder.stop();
    recorder.idle();
    recorder.idle();
  }
  std::printf("aborted %d\ndone\n", aborts.count.load());
  juce::Logger::setCurrentLogger(nullptr);
  return 0;
}
