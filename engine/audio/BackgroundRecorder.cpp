#include "engine/audio/BackgroundRecorder.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <utility>

#include "common/assert/EngineAssert.h"
#include "common/assert/RealTimeAssert.h"
#include "engine/audio/Recorder.h"
#include "engine/core/DebugLine.h"
#include "engine/sources/TimeStretchableAudioSource.h"
#include "platform/files/JuceFileNames.h"
#include "platform/files/NativeFileOutputStream.h"

namespace {

constexpr int kStreamBufferBytes = 32768;

juce::File juceFile(const QString& path) {
  return path.isEmpty() ? juce::File{} : juce::File(juce::String::fromUTF8(path.toUtf8().constData()));
}

QString qtText(const juce::String& text) {
  return QString::fromUtf8(text.toRawUTF8());
}

// A sample as the left-justified 32-bit value the writer reduces to 16 bits: clipped at full scale
// on both sides, NaN as silence.
int32_t leftJustified(double sample) {
  if (sample >= 1.0)
    return std::numeric_limits<int32_t>::max();
  if (sample >= -1.0)
    return static_cast<int32_t>(sample * 2147483647.0);
  return std::isnan(sample) ? 0 : std::numeric_limits<int32_t>::min();
}

}  // namespace

// The writer thread: a named JUCE thread that runs the recorder's loop.
class BackgroundRecorder::WriterThread : public juce::Thread {
public:
  explicit WriterThread(BackgroundRecorder& recorder) : juce::Thread("BackGroundRecorder"), _recorder(recorder) {}
  void run() override {
    // Linux keeps 15 characters of a thread's name, and JUCE names no thread with a longer one.
    pthread_setname_np(pthread_self(), "BackGroundRecor");
    _recorder._run();
  }

private:
  BackgroundRecorder& _recorder;
};

BackgroundRecorder::BackgroundRecorder(bool is32Bit, Recorder* owner)
    : _is32Bit(is32Bit), _owner(owner), _thread(std::make_unique<WriterThread>(*this)) {
  sem_init(&_wake, 0, 0);
}

BackgroundRecorder::~BackgroundRecorder() {
  _stopWriter();
  _loadTarget = nullptr;  // a source is never loaded while its sampler goes
  _finishFile();
  sem_destroy(&_wake);
}

// ---- Settings ------------------------------------------------------------------------------------

void BackgroundRecorder::setOutputFile(const QString& path) {
  _outputPath = path;
}

void BackgroundRecorder::setSampleRate(double rate) {
  _sampleRate = rate;
}

void BackgroundRecorder::setBlockSize(unsigned frames) {
  // A format change may come during a recording: the writer thread reads the staging blocks, so it
  // pauses while they are replaced and goes on with what is queued.
  const bool wasRunning = _thread->isThreadRunning();
  _endWriterThread();
  const int size = static_cast<int>(std::min<unsigned>(frames, CircularBuffer::kFrames));
  // At least one frame, so that the writer always makes progress through what is queued.
  const size_t staging = static_cast<size_t>(std::max(size, 1));
  for (int channel = 0; channel < 2; ++channel) {
    if (_is32Bit)
      _floatBlocks[channel].assign(staging, 0.0f);
    else
      _intBlocks[channel].assign(staging, 0);
  }
  _blockSize.store(size, std::memory_order_relaxed);
  if (wasRunning && !_thread->startThread(juce::Thread::Priority::high)) {
    _accepting.store(false, std::memory_order_release);
    _writeFailed.store(true, std::memory_order_release);  // the next tick closes the file and reports it
  }
  if (wasRunning)
    sem_post(&_wake);
}

// ---- Recording -------------------------------------------------------------------------------------

void BackgroundRecorder::push(const double* left, const double* right, int numSamples) noexcept {
  if (!_accepting.load(std::memory_order_acquire))
    return;
  if (numSamples <= 0)
    return;
  const int blockSize = _blockSize.load(std::memory_order_relaxed);
  VELK_RT_ASSERT(blockSize >= numSamples);
  if (numSamples > blockSize)
    return;
  if (!_ring.write(left, right, numSamples)) {
    _droppedBlocks.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  sem_post(&_wake);
}

// ---- Requests ----------------------------------------------------------------------------------------

void BackgroundRecorder::requestStart() {
  _stopWriter();
  _startPending = true;
}

void BackgroundRecorder::requestStop() {
  _stopWriter();
  _stopPending = true;
}

void BackgroundRecorder::requestStop(LoadTarget target, bool loop, double recordedBpm) {
  requestStop();
  _loadTarget = std::move(target);
  _loadLoop = loop;
  _loadBpm = recordedBpm;
}

void BackgroundRecorder::applyPendingRequests() {
  if (const uint32_t dropped = _droppedBlocks.exchange(0, std::memory_order_relaxed))
    _log(QStringLiteral("recorder overrun: %1 blocks dropped").arg(dropped));

  bool failed = false;
  if (_writeFailed.exchange(false, std::memory_order_acquire)) {
    _stopWriter();
    _log(QStringLiteral("Error writing to recorder file"));
    // What is still queued would fail the same way: the file keeps what was written.
    _ring.discard();
    _writer.reset();
    failed = true;
  }
  if (_stopPending) {
    _stopPending = false;
    VELK_DEBUG_LINE(QStringLiteral("stop recording"));
    if (!_finishFile())
      failed = true;
  }
  if (_startPending) {
    _startPending = false;
    if (!_startFile())
      failed = true;
  }
  if (failed && _owner)
    _owner->abortRecording();
}

// ---- Files and the writer thread ---------------------------------------------------------------------

void BackgroundRecorder::_stopWriter() {
  _accepting.store(false, std::memory_order_release);
  _endWriterThread();
}

void BackgroundRecorder::_endWriterThread() {
  _thread->signalThreadShouldExit();
  sem_post(&_wake);
  _thread->waitForThreadToExit(-1);
}

bool BackgroundRecorder::_finishFile() {
  // The writer thread has ended: the frames it left in the queue are the recording's tail.
  bool written = true;
  if (_writer) {
    while (written && _ring.count() > 0)
      written = _writeChunk();
    if (!written)
      _log(QStringLiteral("Error writing to recorder file"));
  }
  _ring.discard();
  _writer.reset();  // completes the header and closes the file

  if (TimeStretchableAudioSource* target = _loadTarget ? _loadTarget() : nullptr) {
    target->load(qtText(juceFile(_outputPath).getFullPathName()), true, _loadLoop ? _loadBpm : -1.0, true, false);
    target->setLoopActive(_loadLoop, true);
    target->setKeyLock(true);
  }
  _loadTarget = nullptr;
  _loadLoop = false;
  return written;
}

bool BackgroundRecorder::_startFile() {
  // A start without a stop ends the file being recorded first, with its tail.
  if (_writer && !_finishFile())
    return false;
  VELK_ASSERT(!_outputPath.isEmpty());
  const juce::File file = juceFile(_outputPath);
  const QString fullPath = qtText(file.getFullPathName());
  // A file of that name is replaced; a folder never is. The file is named by its bytes: a folder
  // whose name is no valid UTF-8 comes as the text NativeNames.h keeps it in.
  const QByteArray native = Velk::nativePath(file);
  struct stat info {};
  if (::stat(native.constData(), &info) == 0 && (S_ISDIR(info.st_mode) || ::unlink(native.constData()) != 0)) {
    _log(QStringLiteral("Couldn't open the file for recording"));
    return false;
  }

  auto stream = std::make_unique<Velk::NativeFileOutputStream>(file, kStreamBufferBytes);
  if (!stream->openedOk()) {
    _log(QStringLiteral("Couldn't create output file: ") + fullPath);
    return false;
  }
  juce::WavAudioFormat wav;
  _writer.reset(wav.createWriterFor(stream.get(), _sampleRate, 2, _is32Bit ? 32 : 16, {}, 0));
  if (!_writer) {
    _log(QStringLiteral("Couldn't create formatwriter for: ") + fullPath);
    stream.reset();
    ::unlink(native.constData());
    return false;
  }
  static_cast<void>(stream.release());  // the writer owns it now

  _ring.discard();
  _accepting.store(true, std::memory_order_release);
  if (!_thread->startThread(juce::Thread::Priority::high)) {
    _accepting.store(false, std::memory_order_release);
    _log(QStringLiteral("Couldn't start the recorder thread"));
    _writer.reset();
    return false;
  }
  return true;
}

void BackgroundRecorder::_run() {
  for (;;) {
    if (sem_wait(&_wake) != 0 && errno != EINTR)
      return;
    if (_thread->threadShouldExit())
      return;
    while (_ring.count() > 0) {
      if (!_writeChunk()) {
        _accepting.store(false, std::memory_order_release);
        _writeFailed.store(true, std::memory_order_release);
        return;
      }
      if (_thread->threadShouldExit())
        return;
    }
  }
}

bool BackgroundRecorder::_writeChunk() {
  int frames = 0;
  if (_is32Bit) {
    const int chunk = static_cast<int>(_floatBlocks[0].size());
    float* out[2] = {_floatBlocks[0].data(), _floatBlocks[1].data()};
    frames = _ring.read(chunk, [&](const double* left, const double* right, int run, int offset) {
      std::transform(left, left + run, out[0] + offset, [](double s) { return static_cast<float>(s); });
      std::transform(right, right + run, out[1] + offset, [](double s) { return static_cast<float>(s); });
    });
    // A 32-bit WAV writer takes IEEE floats through the same block call as integers.
    const int* channels[3] = {reinterpret_cast<const int*>(out[0]), reinterpret_cast<const int*>(out[1]), nullptr};
    return frames == 0 || _writer->write(channels, frames);
  }
  int32_t* out[2] = {_intBlocks[0].data(), _intBlocks[1].data()};
  const int chunk = static_cast<int>(_intBlocks[0].size());
  frames = _ring.read(chunk, [&](const double* left, const double* right, int run, int offset) {
    std::transform(left, left + run, out[0] + offset, leftJustified);
    std::transform(right, right + run, out[1] + offset, leftJustified);
  });
  const int* channels[3] = {out[0], out[1], nullptr};
  return frames == 0 || _writer->write(channels, frames);
}

void BackgroundRecorder::_log(const QString& text) {
  juce::Logger::writeToLog(juce::String::fromUTF8(text.toUtf8().constData()));
}
