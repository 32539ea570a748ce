#include "engine/sources/stretch/ElastiqueDirect.h"

#include <pthread.h>
#include <sched.h>
#include <semaphore.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/audio/Device.h"
#include "engine/sources/DirectAccessSource.h"
#include "platform/timestretch/TimeStretchKit.h"

namespace {

constexpr int32_t kMaxCountedStep = 40;
constexpr uint32_t kRingMask = ElastiqueDirect::kRingFrames - 1;
static_assert((ElastiqueDirect::kRingFrames & kRingMask) == 0, "the ring's size is a power of two");
static_assert(ElastiqueDirect::kRingFrames >= ElastiqueDirect::kLeadFrames + ElastiqueDirect::kBackwardsRange +
                                                  Velk::TimeStretchKit::kMaxFetchFrames,
              "the ring holds the lead, the backward range and one chunk's output");
// How soon a worker looks again on its own while play moves: well inside one block.
constexpr long kMovingLookNs = 1000000L;
// How long after play last moved the worker still looks on its own: longer than the longest period
// a sound card runs (4096 frames at 44.1 kHz), since play moves once per block and most looks inside
// a block find it where it was.
constexpr int64_t kMovingHoldNs = 100000000LL;
// How long the worker waits for source audio the streaming buffer has not loaded yet before it feeds
// silence in its place.
constexpr int kSourceWaitMs = 50;

// The worker renders what the audio cycle plays next: it runs before ordinary threads, below the
// audio cycle. Real-time scheduling needs a right the user may not have; without it the worker
// keeps its normal priority (and its lead covers more of a busy machine's delays).
void raiseWorkerPriority() {
  sched_param parameters{};
  parameters.sched_priority = sched_get_priority_min(SCHED_FIFO);
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters);
}

int32_t truncatedPosition(double value) {
  return static_cast<int32_t>(std::trunc(value));
}

// The parabola through (0, p0), (1, p1), (2, p2) at s.
double parabola(double p0, double p1, double p2, double s) {
  const double a = (p0 + p2) / 2.0 - p1;
  return p0 + s * (p1 - p0 - a) + a * s * s;
}

uint64_t pack(uint32_t generation, int32_t offset) {
  return (static_cast<uint64_t>(generation) << 32) | static_cast<uint32_t>(offset);
}
uint32_t generationOf(uint64_t packed) {
  return static_cast<uint32_t>(packed >> 32);
}
int32_t offsetOf(uint64_t packed) {
  return static_cast<int32_t>(static_cast<uint32_t>(packed));
}

}  // namespace

struct ElastiqueDirect::Kit {
  std::unique_ptr<Velk::TimeStretchKit> stretcher;
  int32_t inputFadeLength = 0;
  std::vector<float> inLeft, inRight, fadeLeft, fadeRight, outLeft, outRight;
};

struct ElastiqueDirect::Command {
  enum Kind : int32_t { Start, Shift, Settings };
  Kind kind = Settings;
  uint32_t generation = 0;  // Start: the run's
  int32_t first = 0;        // Start: the ring index it starts at
  int32_t shift = 0;        // Start: the time line's shift so far; Shift: its change
  bool moveInput = false;   // Shift: the track moves with the time line (else only the indices)
  double factor = 1.0;      // every command: the factor and pitch now
  double pitch = 1.0;
};

// The worker thread and everything it alone touches: the stretcher and the run it renders.
class ElastiqueDirect::Worker {
public:
  Worker(ElastiqueDirect& owner, std::unique_ptr<Kit> kit) : _owner(owner), _kit(std::move(kit)) {
    sem_init(&_wakeSignal, 0, 0);
    _thread = std::thread([this] { _run(); });
  }
  ~Worker() {
    _stop.store(true, std::memory_order_release);
    sem_post(&_wakeSignal);
    _thread.join();
    sem_destroy(&_wakeSignal);
  }

  /// Wakes the worker when it sleeps, after the caller published what it has to do (any thread; on
  /// the audio thread too: no lock, and a system call only when the worker sleeps).
  void wake() {
    // Pairs with the worker's fence between announcing its sleep and its last look for work: either
    // that look sees what the caller published, or this load sees the worker asleep.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (_sleeping.load(std::memory_order_relaxed) && _sleeping.exchange(false, std::memory_order_relaxed)) {
      _posts.fetch_add(1, std::memory_order_relaxed);
      sem_post(&_wakeSignal);
    }
  }

  int64_t wakeUps() const { return _wakeUps.load(std::memory_order_relaxed); }
  int64_t posts() const { return _posts.load(std::memory_order_relaxed); }

private:
  void _run() {
    pthread_setname_np(pthread_self(), "StretchWorker");
    raiseWorkerPriority();
    while (!_stop.load(std::memory_order_acquire)) {
      _adoptKit();
      Command command;
      while (_owner._commands->pop(command))
        _take(command);
      if (_kit && _generation != 0 && _renderChunk())
        continue;
      _sleepUntilWork();
    }
  }

  /// Sleeps until a caller of wake() has something for the worker: a command, a new stretcher, play
  /// moving on to where the lead runs short, or the owner's end. A worker with nothing to do, as on
  /// a stopped deck or one without a track, does not wake at all.
  void _sleepUntilWork() {
    // While play moves, the worker looks again within a millisecond on its own: waking it from the
    // audio thread costs that thread a system call and the kernel's wake-up for every chunk.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t nowNs = int64_t(now.tv_sec) * 1000000000LL + now.tv_nsec;
    const uint64_t consumer = _owner._consumer.load(std::memory_order_acquire);
    if (consumer != _lastConsumer) {
      _lastConsumer = consumer;
      _movedAtNs = nowNs;
    }
    if (nowNs - _movedAtNs < kMovingHoldNs && _kit && _generation != 0) {
      timespec until = now;
      until.tv_nsec += kMovingLookNs;
      if (until.tv_nsec >= 1000000000L) {
        until.tv_nsec -= 1000000000L;
        ++until.tv_sec;
      }
      while (sem_clockwait(&_wakeSignal, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
      }
      _wakeUps.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    _sleeping.store(true, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (_hasWork()) {
      _sleeping.store(false, std::memory_order_relaxed);
      return;  // a wake() that saw it asleep leaves one spare post: one look that finds nothing
    }
    while (sem_wait(&_wakeSignal) != 0 && errno == EINTR) {
    }
    _wakeUps.fetch_add(1, std::memory_order_relaxed);
  }

  bool _hasWork() const {
    return _stop.load(std::memory_order_relaxed) || _owner._pendingKit.load(std::memory_order_relaxed) ||
           !_owner._commands->empty() || (_kit && _generation != 0 && _behindPlay());
  }

  /// Whether play needs the next chunk: the run has not started, or its lead ran short. The ring
  /// then has room for it (it holds more than the lead and the backward range).
  bool _behindPlay() const {
    const uint64_t consumer = _owner._consumer.load(std::memory_order_acquire);
    const int32_t furthest = generationOf(consumer) == _generation ? _first + offsetOf(consumer) : _first;
    return !_started || _end < furthest + kLeadFrames;
  }

  void _adoptKit() {
    Kit* kit = _owner._pendingKit.exchange(nullptr, std::memory_order_acq_rel);
    if (!kit)
      return;
    _kit.reset(kit);
    _generation = 0;  // the audio thread starts a new run once it sees the new epoch
    _owner._kitEpoch.fetch_add(1, std::memory_order_release);
  }

  void _take(const Command& command) {
    _factor = command.factor;
    _pitch = command.pitch;
    switch (command.kind) {
      case Command::Start:
        _generation = command.generation;
        _first = command.first;
        _shift = command.shift;
        _started = false;
        break;
      case Command::Shift:
        _shift += command.shift;
        if (command.moveInput && _started) {
          _inputPosition = truncatedPosition(command.shift * _factor + _inputPosition);
          _discontinuity = true;
        }
        break;
      case Command::Settings:
        break;
    }
  }

  void _send(double factor) {
    _kit->stretcher->setStretchAndPitch(static_cast<float>(1.0 / factor), static_cast<float>(_pitch));
    _sentFactor = factor;
    _sentPitch = _pitch;
  }

  /// Renders one chunk of the run when play needs it and the ring has room; false when it did not.
  bool _renderChunk() {
    if (!_behindPlay())
      return false;
    Velk::TimeStretchKit& stretcher = *_kit->stretcher;
    const bool first = !_started;
    if (first) {
      // Frame i of the run plays source frame (i + shift) × factor: the input starts at the ideal
      // place of the run's first frame, and the stretcher's leading silence lies before it.
      stretcher.reset();
      _send(_factor);
      _inputPosition = _readPosition = truncatedPosition((_first + _shift) * _factor);
      _discontinuity = false;
      _started = true;
    } else {
      // The input runs the stretcher's look-ahead ahead of the ideal place of the output's end. A
      // small drift is corrected through the ratio; a large one moves the input.
      const double latency = stretcher.latency();
      const int32_t g = truncatedPosition((_end + _shift) * _factor + latency);
      const int32_t diff = g - _inputPosition;
      double h = _factor;
      if (std::abs(diff) > _framesNeeded) {
        _inputPosition = g;
        _discontinuity = true;
      } else if (std::abs(diff) > 3) {
        const double ratio = std::clamp(static_cast<double>(_framesNeeded + diff) / _framesNeeded, 0.5, 2.0);
        h = std::clamp(_factor * ratio, Velk::TimeStretchKit::kMinFactor, stretcher.maxFactor());
      }
      if (h != _sentFactor || _pitch != _sentPitch)
        _send(h);
    }

    const int32_t n = std::min<int32_t>(stretcher.framesNeeded(), Velk::TimeStretchKit::kMaxFeedFrames);
    _framesNeeded = n;
    _readSource(_inputPosition, n, _kit->inLeft.data(), _kit->inRight.data());
    if (_discontinuity) {
      // Fade from where the input was going into where it goes now.
      const int32_t fade = std::min(_kit->inputFadeLength, n);
      _readSource(_readPosition, fade, _kit->fadeLeft.data(), _kit->fadeRight.data());
      for (int32_t k = 0; k < fade; ++k) {
        const float w = static_cast<float>(fade - k) / fade;
        _kit->inLeft[k] = w * _kit->fadeLeft[k] + (1.0f - w) * _kit->inLeft[k];
        _kit->inRight[k] = w * _kit->fadeRight[k] + (1.0f - w) * _kit->inRight[k];
      }
    }
    for (int32_t k = 0; k < n; ++k) {
      if (std::fabs(_kit->inLeft[k]) < 1e-18f)
        _kit->inLeft[k] = 0.0f;
      if (std::fabs(_kit->inRight[k]) < 1e-18f)
        _kit->inRight[k] = 0.0f;
    }
    stretcher.feed(_kit->inLeft.data(), _kit->inRight.data(), n);
    if (first)
      _end = _first - static_cast<int32_t>(std::lround(stretcher.latency() / _sentFactor));
    _inputPosition = _readPosition = _inputPosition + n;
    _discontinuity = false;
    for (int step = stretcher.numberOfSteps(); step > 0; --step)
      stretcher.processStep();
    const int32_t count = stretcher.fetch(_kit->outLeft.data(), _kit->outRight.data());
    for (int32_t k = 0; k < count; ++k) {
      const uint32_t slot = static_cast<uint32_t>(_end + k) & kRingMask;
      _owner._ringLeft[slot] = _kit->outLeft[k];
      _owner._ringRight[slot] = _kit->outRight[k];
    }
    _end += count;
    _owner._produced.store(pack(_generation, _end - _first), std::memory_order_release);
    return true;
  }

  /// Source frames; audio not loaded yet is waited for a while, then read as silence.
  void _readSource(int32_t start, int32_t count, float* left, float* right) {
    for (int waited = 0; !_owner._source->readFrames(start, count, left, right) && waited < kSourceWaitMs; ++waited) {
      if (_stop.load(std::memory_order_acquire))
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  ElastiqueDirect& _owner;
  std::unique_ptr<Kit> _kit;
  // Written by the owner's destructor, read by the worker (release / acquire); posted after, so
  // that a sleeping worker ends at once.
  std::atomic<bool> _stop{false};
  // Set by the worker before its last look for work, cleared by the wake() that posts (or by the
  // worker when that look found some); sem_post takes no lock.
  std::atomic<bool> _sleeping{false};
  sem_t _wakeSignal;
  // The worker's returns from its sleep (worker), and the wake() calls that posted it (any thread).
  std::atomic<int64_t> _wakeUps{0};
  std::atomic<int64_t> _posts{0};
  // The audio thread's place at the worker's last look, and when it last saw it change: whether
  // play moves (worker only).
  uint64_t _lastConsumer = 0;
  int64_t _movedAtNs = INT64_MIN / 2;

  // The run, as the audio thread's commands describe it.
  uint32_t _generation = 0;  // 0: nothing to render
  int32_t _first = 0;
  int32_t _shift = 0;
  double _factor = 1.0;
  double _pitch = 1.0;
  // How far the run got.
  bool _started = false;
  int32_t _end = 0;  // ring index of the next frame the stretcher delivers
  int32_t _inputPosition = 0;
  int32_t _readPosition = 0;  // where the input went on before it moved (the fade's source)
  bool _discontinuity = false;
  int32_t _framesNeeded = 1024;
  double _sentFactor = -1.0, _sentPitch = -1.0;

  std::thread _thread;  // last: it starts once everything above is set
};

ElastiqueDirect::ElastiqueDirect(std::shared_ptr<DirectAccessSource> source, int mode, Device* device)
    : _source(std::move(source)),
      _mode(mode),
      _device(device),
      _trackLength(_source ? _source->length() : 0),
      _stretchedLength(_trackLength),
      _commands(std::make_unique<Velk::RequestQueue<Command, 256>>()),
      _ringLeft(new float[kRingFrames]()),
      _ringRight(new float[kRingFrames]()) {
  setSampleRate(44100.0);
}

ElastiqueDirect::~ElastiqueDirect() {
  _worker.reset();
  delete _pendingKit.exchange(nullptr);
}

namespace {
std::unique_ptr<Velk::TimeStretchKit> createStretcher(double rate, int mode, bool finer) {
  return Velk::TimeStretchKit::create(
      2, static_cast<float>(rate), std::max(0, mode),
      finer ? Velk::TimeStretchKit::Engine::Finer : Velk::TimeStretchKit::Engine::Faster);
}
}  // namespace

bool ElastiqueDirect::_qualityNormal() const {
  Device* device = _device.get();
  return device && device->isQualityNormal();
}

void ElastiqueDirect::setSampleRate(double rate) {
  if (rate == _sampleRate)
    return;
  _sampleRate = rate;
  auto kit = std::make_unique<Kit>();
  kit->stretcher = createStretcher(rate, _mode, _qualityNormal());
  if (!kit->stretcher) {
    kit.reset();
  } else {
    kit->inputFadeLength = truncatedPosition(rate * 0.005);
    for (auto* buffer : {&kit->inLeft, &kit->inRight})
      buffer->assign(Velk::TimeStretchKit::kMaxFeedFrames, 0.0f);
    for (auto* buffer : {&kit->fadeLeft, &kit->fadeRight})
      buffer->assign(static_cast<size_t>(kit->inputFadeLength) + 1, 0.0f);
    for (auto* buffer : {&kit->outLeft, &kit->outRight})
      buffer->assign(Velk::TimeStretchKit::kMaxFetchFrames, 0.0f);
  }
  if (!_worker) {
    _worker = std::make_unique<Worker>(*this, std::move(kit));
    return;
  }
  // A kit the worker has not taken yet is replaced; one it took is its own to free.
  delete _pendingKit.exchange(kit.release(), std::memory_order_acq_rel);
  _worker->wake();
}

int64_t ElastiqueDirect::workerWakeUps() const {
  return _worker->wakeUps();
}

int64_t ElastiqueDirect::workerPosts() const {
  return _worker->posts();
}

void ElastiqueDirect::setStretchFactor(double factor, int32_t shift) {
  if (!(factor > 0.0) || !std::isfinite(factor))
    return;  // no frame maps anywhere at such a factor
  _factor = factor;
  _stretchedLength = truncatedPosition(_trackLength / factor);
  // The frames rendered ahead move with the caller's position, so they play on without a jump; the
  // input stays where it is.
  _indexShift += shift;
  Command command;
  command.kind = Command::Shift;
  command.shift = shift;
  _push(command);
}

void ElastiqueDirect::shiftPosition(int32_t frames) {
  // The frames rendered ahead move with the caller's position, and so does the track from the next
  // chunk on.
  _indexShift += frames;
  Command command;
  command.kind = Command::Shift;
  command.shift = frames;
  command.moveInput = true;
  _push(command);
}

void ElastiqueDirect::_push(const Command& command) {
  Command sent = command;
  sent.factor = _factor;
  sent.pitch = _pitch;
  // A lost command would leave the worker's time line apart from this one: a new run mends it.
  if (!_commands->push(sent))
    _resync = true;
  _sentFactor = _factor;
  _sentPitch = _pitch;
  _worker->wake();
}

void ElastiqueDirect::_publishConsumer() {
  _consumer.store(pack(_generation, _furthest - _runFirst), std::memory_order_release);
}

int32_t ElastiqueDirect::_producedEnd() const {
  const uint64_t produced = _produced.load(std::memory_order_acquire);
  return generationOf(produced) == _generation ? _runFirst + offsetOf(produced) : INT32_MIN;
}

void ElastiqueDirect::_startRun(int32_t first) {
  if (++_generation == 0)
    ++_generation;
  _runFirst = _furthest = first;
  const bool covered = _coverLeft > 0 && first >= _coverFrom && first - _coverFrom < kCoverFrames;
  _validFrom = (covered ? _coverFrom : first) + kCoverFrames;
  if (covered)
    _coverLeft = 0;
  _keepFrom = first - kBackwardsRange;
  _end = INT32_MIN;
  _wokenAtEnd = INT32_MAX;
  _resync = false;
  _runKitEpoch.store(_seenKitEpoch, std::memory_order_relaxed);
  Command command;
  command.kind = Command::Start;
  command.generation = _generation;
  command.first = first;
  command.shift = _indexShift;
  _push(command);
  _publishConsumer();
}

void ElastiqueDirect::coverJumpTo(double position) {
  _coverLeft = kCoverFrames;
  _coverFrom = static_cast<int32_t>(std::floor(position)) - _indexShift;
}

bool ElastiqueDirect::served() const {
  const uint64_t consumer = _consumer.load(std::memory_order_acquire);
  if (generationOf(consumer) == 0 ||
      _runKitEpoch.load(std::memory_order_relaxed) != _kitEpoch.load(std::memory_order_acquire))
    return true;
  const uint64_t produced = _produced.load(std::memory_order_acquire);
  return generationOf(produced) == generationOf(consumer) && offsetOf(produced) >= offsetOf(consumer) + kLeadFrames / 2;
}

int32_t ElastiqueDirect::process(double position, double* left, double* right) {
  *left = *right = 0.0;
  const uint32_t epoch = _kitEpoch.load(std::memory_order_acquire);
  if (epoch != _seenKitEpoch) {
    _seenKitEpoch = epoch;
    _resync = true;  // a new stretcher: the run starts afresh on it
  }
  if (_factor != _sentFactor || _pitch != _sentPitch) {
    Command command;
    command.kind = Command::Settings;
    _push(command);
  }
  _status = kNormal;
  if (_coverLeft > 0)
    --_coverLeft;

  const double whole = std::floor(position);
  const int32_t e = static_cast<int32_t>(whole);
  const double t = position - whole;
  double l0, r0, l1, r1;
  _produceFrame(e, &l0, &r0);
  _peekFrame(e + 1, &l1, &r1);
  if (!_qualityNormal()) {
    *left = (1.0 - t) * l0 + t * l1;
    *right = (1.0 - t) * r0 + t * r1;
  } else {
    double l2, r2, l3, r3;
    _peekFrame(e + 2, &l2, &r2);
    _peekFrame(e + 3, &l3, &r3);
    *left = (1.0 - t) * parabola(l0, l1, l2, 1.0 + t) + t * parabola(l1, l2, l3, t);
    *right = (1.0 - t) * parabola(r0, r1, r2, 1.0 + t) + t * parabola(r1, r2, r3, t);
  }
  return _status;
}

void ElastiqueDirect::_peekFrame(int32_t index, double* left, double* right) {
  const int32_t r = index - _indexShift;
  if (r < _validFrom || r < _keepFrom || r >= _end) {
    *left = *right = 0.0;
    _status = kNoOutput;
    return;
  }
  const uint32_t slot = static_cast<uint32_t>(r) & kRingMask;
  *left = _ringLeft[slot];
  *right = _ringRight[slot];
}

void ElastiqueDirect::_produceFrame(int32_t index, double* left, double* right) {
  // A step of 4 to 40 frames is a small jump of the caller, which the reader covers.
  const int32_t step = index - _lastProducedIndex;
  if (step > 3 && step <= kMaxCountedStep)
    _status = kSmallJump;
  _lastProducedIndex = index;

  const int32_t r = index - _indexShift;
  _end = _producedEnd();
  // Play stays in the run while the ring still has the frame or the worker is about to deliver it.
  const int32_t reach = std::max(_validFrom, _end) + kForwardRange;
  if (_resync || _generation == 0 || r < _keepFrom || r >= reach) {
    _startRun(r);
  } else if (r > _furthest) {
    _furthest = r;
    _keepFrom = std::max(_keepFrom, r - kBackwardsRange);
    _publishConsumer();
    // The worker sleeps once its lead is rendered: play moving into it asks for the next chunk,
    // once for each end the worker reached. A wake that finds it awake is not lost: before it
    // sleeps, the worker looks at the published place again.
    if (int64_t(_furthest) + kLeadFrames > _end && _end != _wokenAtEnd) {
      _wokenAtEnd = _end;
      _worker->wake();
    }
  }
  if (r >= _validFrom && r >= _keepFrom && r >= _end)
    _lateFrames.store(_lateFrames.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  _peekFrame(index, left, right);
}
