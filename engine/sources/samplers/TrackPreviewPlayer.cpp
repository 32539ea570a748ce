/*
 * Plays one file through a deck source of its own. Engine-thread calls set file, routing and
 * transport; on the audio thread a mix call pulls one block through _render into _left and _right,
 * then adds or copies it to its destination. _active gates loading, _playing gates rendering. Each
 * unload swaps in a fresh source, and setBlockSize must have run before anything can be heard.
 */
#include "engine/sources/samplers/TrackPreviewPlayer.h"

#include "common/assert/EngineAssert.h"
#include "common/assert/RealTimeAssert.h"
#include "engine/audio/Device.h"
#include "engine/core/EngineListener.h"
#include "engine/sources/deck/DeckSource.h"

TrackPreviewPlayer::TrackPreviewPlayer(EngineListener* listener, Device* device)
    : _listener(listener), _device(device), _source(_createSource()) {}

// The sources go with the player; the Device that owns it is going too and is not called.
TrackPreviewPlayer::~TrackPreviewPlayer() = default;

// The constructor calls this from its initializer list, so _listener, _device and _sampleRate must
// stay declared before _source. Without a device the elastique flag is false.
std::unique_ptr<DeckSource> TrackPreviewPlayer::_createSource() const {
  Device* device = _device.get();
  const bool elastique = device && device->timeStretchMode() == 1;
  return std::make_unique<DeckSource>(_sampleRate, kPreviewDeck, -1, elastique, _listener.get(), device);
}

// ---- file and routing -------------------------------------------------------------------------------

void TrackPreviewPlayer::setFile(const QString& path) {
  // The old source goes even when nothing follows it: an inactive player only remembers the path,
  // and setToChannel loads it once a channel is routed.
  unload();
  _file = path;
  if (path.isEmpty() || !_active)
    return;
  _source.current().load(path, false, -1.0, true, false);
  play();
}

void TrackPreviewPlayer::unload() {
  stop();
  VELK_ASSERT(_playing.load(std::memory_order_relaxed) == false);
  _source.current().load(QString(), false, -1.0, true, false);
  _source.replace(_createSource());
}

void TrackPreviewPlayer::setToChannel(int channel, bool on) {
  VELK_ASSERT(channel >= 0 && channel < kChannels);
  if (channel < 0 || channel >= kChannels)
    return;
  _toChannel[static_cast<size_t>(channel)].store(on, std::memory_order_relaxed);
  bool routed = false;
  for (const std::atomic<bool>& flag : _toChannel)
    routed = routed || flag.load(std::memory_order_relaxed);
  // Only the step from no channel to one, or back, acts: while active with channel 1 on, adding
  // channel 2 leaves the source and its playback alone.
  if (!routed && _active) {
    _active = false;
    unload();
  } else if (routed && !_active) {
    _active = true;
    if (!_file.isEmpty())
      setFile(_file);
  }
}

bool TrackPreviewPlayer::toChannel(int channel) const {
  return channel >= 0 && channel < kChannels &&
         _toChannel[static_cast<size_t>(channel)].load(std::memory_order_relaxed);
}

// ---- transport --------------------------------------------------------------------------------------

void TrackPreviewPlayer::play() {
  if (_file.isEmpty())
    return;
  // A preview started here without a routed channel is active too, so clearing a routing flag then
  // unloads it.
  _active = true;
  _playing.store(true, std::memory_order_relaxed);
  _source.current().play();
  if (Device* device = _device.get())
    device->setPreviewOnCueBus(device->isTrackPreviewOnCue());
}

void TrackPreviewPlayer::stop() {
  _playing.store(false, std::memory_order_relaxed);
  DeckSource& source = _source.current();
  source.setPosition(0, 0);
  source.stop();
  Device* device = _device.get();
  if (device && device->isTrackPreviewOnCue())
    device->setPreviewOnCueBus(false);
}

void TrackPreviewPlayer::setPosition(double fraction) {
  DeckSource& source = _source.current();
  // Truncated to a whole frame: 0.5 of 1001 frames gives 500.
  source.setPosition(static_cast<int>(fraction * source.getTotalLength()), 0);
}

void TrackPreviewPlayer::setSampleRate(double sampleRate) {
  // Kept as well, because the sources built later take their rate from it.
  _sampleRate = sampleRate;
  _source.current().setSampleRate(sampleRate);
}

void TrackPreviewPlayer::setBlockSize(int frames) {
  _left.assign(static_cast<size_t>(frames), 0.0);
  _right.assign(static_cast<size_t>(frames), 0.0);
}

void TrackPreviewPlayer::idle() {
  DeckSource& source = _source.current();
  if (_playing.load(std::memory_order_relaxed)) {
    source.idle();
    const int total = source.getTotalLength();
    const double position = source.getPosition();
    // Reports moves only, and none for an empty source, whose length of 0 cannot divide the
    // position.
    if (total > 0 && position != _lastPosition) {
      if (EngineListener* listener = _listener.get())
        listener->trackPreviewPositionChanged(position, position / total);
      _lastPosition = position;
    }
  }
  _source.reclaim();
}

// ---- block ------------------------------------------------------------------------------------------

bool TrackPreviewPlayer::_render(int frames) {
  // A block larger than setBlockSize made room for is left out, as the arrays must not grow on the
  // audio thread.
  if (!_playing.load(std::memory_order_relaxed) || _left.empty() || frames > static_cast<int>(_left.size()))
    return false;
  PlayerSource::Use source(_source);
  // The source reports a move only once a block has applied it: after a rewind it stands at 0.
  const int position = _rewound ? 0 : source->getPosition();
  _rewound = false;
  // With 1000 frames and blocks of 256, the block at 768 would reach 1024, so nothing is read and
  // the last 232 frames stay unplayed. An empty source ends here too.
  if (position + frames >= source->getTotalLength()) {
    // The end: from the start again with the next block.
    source->setPosition(0, 0);
    _rewound = true;
    return false;
  }
  source->readBlock(_left.data(), _right.data(), frames);
  return true;
}

void TrackPreviewPlayer::mixToCue(int frames) {
  if (!_render(frames))
    return;
  if (Device* device = _device.get())
    device->addToCueBus(-1, true, _left.data(), _right.data(), frames, 0, 0.0, false);
}

void TrackPreviewPlayer::mixToChannels(double** pairs, int frames) {
  if (!_render(frames))
    return;
  for (int c = 0; c < kChannels; ++c) {
    if (!_toChannel[static_cast<size_t>(c)].load(std::memory_order_relaxed))
      continue;
    double* left = pairs[2 * c];
    double* right = pairs[2 * c + 1];
    for (int i = 0; i < frames; ++i) {
      left[i] += _left[static_cast<size_t>(i)];
      right[i] += _right[static_cast<size_t>(i)];
    }
  }
}

void TrackPreviewPlayer::mixToPair(double* left, double* right, int frames) {
  // When nothing is rendered the pair keeps what it held.
  if (!_render(frames))
    return;
  for (int i = 0; i < frames; ++i) {
    left[i] = _left[static_cast<size_t>(i)];
    right[i] = _right[static_cast<size_t>(i)];
  }
}
