#pragma once
// What the recorder tests share: blocks of test audio, JUCE's logger captured as lines, an observer
// of recordingAborted, the writer thread found and held by a signal, and recordings read back twice,
// with JUCE's WAV reader and with soxi.

#include <juce_audio_formats/juce_audio_formats.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "engine/core/EngineObserver.h"
#include "support/WaitUntil.h"

namespace RecordingTest {

constexpr int kBlock = 512;

/// One stereo block of frames.
struct Block {
  std::vector<double> left, right;
};

/// count blocks of seeded noise at up to amplitude (the same seed gives the same blocks).
inline std::vector<Block> noiseBlocks(int count, int frames = kBlock, double amplitude = 0.9, unsigned seed = 7) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> noise(-amplitude, amplitude);
  std::vector<Block> blocks(static_cast<size_t>(count));
  for (Block& block : blocks) {
    for (int i = 0; i < frames; ++i) {
      block.left.push_back(noise(random));
      block.right.push_back(noise(random));
    }
  }
  return blocks;
}

/// The frames of the blocks one after another, per channel.
inline Block joined(const std::vector<Block>& blocks) {
  Block all;
  for (const Block& block : blocks) {
    all.left.insert(all.left.end(), block.left.begin(), block.left.end());
    all.right.insert(all.right.end(), block.right.begin(), block.right.end());
  }
  return all;
}

/// Counts recordingAborted and notes the thread it came on.
class AbortObserver : public EngineObserver {
public:
  void recordingAborted() override {
    ++count;
    onThread = std::this_thread::get_id();
  }
  std::atomic<int> count{0};
  std::thread::id onThread;
};

/// Collects what is written to JUCE's logger while it lives.
class LogCapture : public juce::Logger {
public:
  LogCapture() { juce::Logger::setCurrentLogger(this); }
  ~LogCapture() override { juce::Logger::setCurrentLogger(nullptr); }

  QStringList lines() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _lines;
  }

protected:
  void logMessage(const juce::String& message) override {
    std::lock_guard<std::mutex> guard(_lock);
    _lines.append(QString::fromUtf8(message.toRawUTF8()));
  }

private:
  mutable std::mutex _lock;
  QStringList _lines;
};

using TestSupport::waitFor;

/// The thread id of the recorder's writer thread (its name, cut to the 15 characters Linux keeps),
/// 0 when none runs.
inline pid_t writerThreadId() {
  const QDir tasks(QStringLiteral("/proc/self/task"));
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
    if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "BackGroundRecor")
      return task.toInt();
  }
  return 0;
}

/// Whether thread tid sleeps in nanosleep or clock_nanosleep (the way JUCE waits for a thread).
inline bool sleeping(pid_t tid) {
  QFile call(QStringLiteral("/proc/self/task/%1/syscall").arg(tid));
  if (!call.open(QIODevice::ReadOnly))
    return false;
  const QByteArray number = call.readAll().split(' ').value(0);
  return number == QByteArray::number(SYS_nanosleep) || number == QByteArray::number(SYS_clock_nanosleep);
}

/// Holds a thread where it is, whatever it does, until released: a signal whose handler waits.
class ThreadHold {
public:
  ThreadHold() {
    sem_init(&_held, 0, 0);
    sem_init(&_gate, 0, 0);
    struct sigaction action {};
    action.sa_handler = &ThreadHold::_onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &_previous);
  }
  ~ThreadHold() {
    sigaction(SIGUSR1, &_previous, nullptr);
    sem_destroy(&_held);
    sem_destroy(&_gate);
  }

  /// Stops thread tid; true once it is held (within 10 s).
  bool hold(pid_t tid) {
    if (syscall(SYS_tgkill, getpid(), tid, SIGUSR1) != 0)
      return false;
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 10;
    while (sem_timedwait(&_held, &deadline) != 0) {
      if (errno != EINTR)
        return false;
    }
    return true;
  }
  /// Lets the held thread go on.
  void release() { sem_post(&_gate); }

private:
  static void _onSignal(int) {
    sem_post(&_held);
    while (sem_wait(&_gate) != 0) {
    }
  }
  static inline sem_t _held;
  static inline sem_t _gate;
  struct sigaction _previous {};
};

/// A WAV file as JUCE reads it.
struct WavContents {
  bool opened = false;
  int bitsPerSample = 0;
  bool floatingPoint = false;
  double sampleRate = 0.0;
  int channels = 0;
  int64_t frames = 0;
  std::vector<int> left16, right16;          // 16-bit files: the samples as integers
  std::vector<float> leftFloat, rightFloat;  // 32-bit float files: the samples
};

inline WavContents readWav(const QString& path) {
  WavContents contents;
  juce::WavAudioFormat wav;
  std::unique_ptr<juce::AudioFormatReader> reader(
      wav.createReaderFor(new juce::FileInputStream(juce::File(path.toStdString())), true));
  if (!reader)
    return contents;
  contents.opened = true;
  contents.bitsPerSample = static_cast<int>(reader->bitsPerSample);
  contents.floatingPoint = reader->usesFloatingPointData;
  contents.sampleRate = reader->sampleRate;
  contents.channels = static_cast<int>(reader->numChannels);
  contents.frames = reader->lengthInSamples;
  const auto frames = static_cast<size_t>(reader->lengthInSamples);
  if (contents.floatingPoint) {
    contents.leftFloat.resize(frames);
    contents.rightFloat.resize(frames);
    float* channels[2] = {contents.leftFloat.data(), contents.rightFloat.data()};
    reader->read(channels, 2, 0, static_cast<int>(frames));
  } else {
    // JUCE hands integer samples left-justified in 32 bits.
    std::vector<int> left(frames), right(frames);
    int* channels[3] = {left.data(), right.data(), nullptr};
    reader->read(channels, 2, 0, static_cast<int>(frames), false);
    for (size_t i = 0; i < frames; ++i) {
      contents.left16.push_back(left[i] >> 16);
      contents.right16.push_back(right[i] >> 16);
    }
  }
  return contents;
}

/// What soxi reports of a file with option (for example "-s": frames, "-b": bits per sample, "-e":
/// encoding), or the error it gave. Its warnings are left out: a float WAV written by JUCE has the
/// short format chunk of integer files, which soxi reads but warns of.
inline QString soxi(const QString& option, const QString& path) {
  QProcess process;
  process.start(QStringLiteral("soxi"), {option, path});
  if (!process.waitForFinished(30000))
    return QStringLiteral("soxi did not finish");
  const QString output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
  return process.exitCode() == 0 ? output : QString::fromUtf8(process.readAllStandardError()).trimmed();
}

}  // namespace RecordingTest
