#include "support/JackTestClient.h"

#include <jack/jack.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/WaitUntil.h"

namespace TestSupport {

/// One buffer handed to the process thread. Only the process thread writes the counts; the test
/// thread reads them.
struct JackTestClient::Playback {
  Channels channels;
  long length = 0;
  bool loop = false;
  std::atomic<long> played{0};
  std::atomic<bool> ended{false};
};

JackTestClient::JackTestClient(const std::string& name, int inputs, int outputs, double recordSeconds) {
  jack_status_t status{};
  _client = jack_client_open(name.c_str(), JackNoStartServer, &status);
  if (!_client)
    return;
  const long capacity = std::max(0L, long(recordSeconds * jack_get_sample_rate(_client)));
  for (int i = 1; i <= inputs; ++i) {
    _inputs.push_back(
        jack_port_register(_client, ("in_" + std::to_string(i)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    // Touching every page now keeps page faults out of the process callback.
    _recording.emplace_back(std::size_t(capacity), 0.0f);
  }
  for (int i = 1; i <= outputs; ++i)
    _outputs.push_back(jack_port_register(_client, ("out_" + std::to_string(i)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                          JackPortIsOutput, 0));
  const bool registered = std::none_of(_inputs.begin(), _inputs.end(), [](jack_port_t* p) { return !p; }) &&
                          std::none_of(_outputs.begin(), _outputs.end(), [](jack_port_t* p) { return !p; });
  if (!registered || jack_set_process_callback(_client, &JackTestClient::_process, this) != 0 ||
      jack_set_xrun_callback(_client, &JackTestClient::_xrun, this) != 0 || jack_activate(_client) != 0) {
    jack_client_close(_client);
    _client = nullptr;
  }
}

JackTestClient::~JackTestClient() {
  if (!_client)
    return;
  jack_deactivate(_client);
  jack_client_close(_client);
}

int JackTestClient::sampleRate() const {
  return _client ? int(jack_get_sample_rate(_client)) : 0;
}

std::string JackTestClient::inputName(int index) const {
  return _client ? std::string(jack_get_client_name(_client)) + ":in_" + std::to_string(index + 1) : std::string();
}

std::string JackTestClient::outputName(int index) const {
  return _client ? std::string(jack_get_client_name(_client)) + ":out_" + std::to_string(index + 1) : std::string();
}

// ---- Process thread ------------------------------------------------------------------------------

int JackTestClient::_process(unsigned frames, void* self) {
  auto* client = static_cast<JackTestClient*>(self);
  client->_record(frames);
  client->_playInto(frames);
  return 0;
}

int JackTestClient::_xrun(void* self) {
  auto* client = static_cast<JackTestClient*>(self);
  if (!client->_countingXruns.load(std::memory_order_acquire))
    return 0;
  // The calls of one faulty cycle come together, all within a period of the cycle's start.
  const jack_nframes_t cycle = jack_last_frame_time(client->_client);
  const int counted = client->_xruns.load(std::memory_order_relaxed);
  if (counted > 0 && cycle - client->_lastXrunFrameTime <= jack_get_buffer_size(client->_client))
    return 0;
  client->_lastXrunFrameTime = cycle;
  if (counted < kMaxXrunPositions)
    client->_xrunFrames[std::size_t(counted)].store(client->_recorded.load(std::memory_order_acquire),
                                                    std::memory_order_relaxed);
  client->_xruns.store(counted + 1, std::memory_order_release);
  return 0;
}

void JackTestClient::_record(unsigned frames) {
  const unsigned requests = _clearRequests.load(std::memory_order_acquire);
  if (requests != _clearsServed.load(std::memory_order_relaxed)) {
    _recorded.store(0, std::memory_order_relaxed);
    _full.store(false, std::memory_order_relaxed);
    _clearsServed.store(requests, std::memory_order_release);
  }
  if (_inputs.empty())
    return;
  const long at = _recorded.load(std::memory_order_relaxed);
  const long capacity = long(_recording.front().size());
  const long room = std::min(long(frames), capacity - at);
  if (room < long(frames))
    _full.store(true, std::memory_order_relaxed);
  if (room <= 0)
    return;
  for (std::size_t i = 0; i < _inputs.size(); ++i) {
    const auto* in = static_cast<const float*>(jack_port_get_buffer(_inputs[i], frames));
    std::memcpy(_recording[i].data() + at, in, std::size_t(room) * sizeof(float));
  }
  _recorded.store(at + room, std::memory_order_release);
}

void JackTestClient::_playInto(unsigned frames) {
  Playback* playback = _playback.load(std::memory_order_acquire);
  long start = 0, count = 0;  // the part of the buffer this cycle plays, before wrapping
  if (playback && !playback->ended.load(std::memory_order_relaxed) && playback->length > 0) {
    start = playback->played.load(std::memory_order_relaxed);
    count = playback->loop ? long(frames) : std::min(long(frames), playback->length - start);
  }
  for (std::size_t i = 0; i < _outputs.size(); ++i) {
    auto* out = static_cast<float*>(jack_port_get_buffer(_outputs[i], frames));
    const bool hasChannel = count > 0 && i < playback->channels.size();
    for (long n = 0; n < long(frames); ++n)
      out[n] = hasChannel && n < count ? playback->channels[i][std::size_t((start + n) % playback->length)] : 0.0f;
  }
  if (count > 0) {
    playback->played.store(start + count, std::memory_order_relaxed);
    if (!playback->loop && start + count >= playback->length)
      playback->ended.store(true, std::memory_order_relaxed);
  }
}

// ---- Recording -----------------------------------------------------------------------------------

namespace {

// Connects each pair (from, to) of full port names; connections that exist already count as made.
bool connectPairs(jack_client_t* client, const std::vector<std::pair<std::string, std::string>>& pairs) {
  bool all = client != nullptr;
  for (const auto& [from, to] : pairs)
    if (all) {
      const int result = jack_connect(client, from.c_str(), to.c_str());
      all = result == 0 || result == EEXIST;
    }
  return all;
}

}  // namespace

bool JackTestClient::connectInputs(const std::vector<std::string>& sources) {
  if (sources.size() > _inputs.size())
    return false;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t i = 0; i < sources.size(); ++i)
    pairs.emplace_back(sources[i], inputName(int(i)));
  return connectPairs(_client, pairs);
}

long JackTestClient::recordedFrames() const {
  return _recorded.load(std::memory_order_acquire);
}

bool JackTestClient::recordingFull() const {
  return _full.load(std::memory_order_relaxed);
}

std::vector<float> JackTestClient::recorded(int channel, long from, long to) const {
  to = std::min(to, recordedFrames());
  if (channel < 0 || std::size_t(channel) >= _recording.size() || from < 0 || from >= to)
    return {};
  const std::vector<float>& samples = _recording[std::size_t(channel)];
  return std::vector<float>(samples.begin() + from, samples.begin() + to);
}

bool JackTestClient::clearRecording(int timeoutMs) {
  const unsigned request = _clearRequests.fetch_add(1, std::memory_order_release) + 1;
  return waitFor([&] { return _clearsServed.load(std::memory_order_acquire) == request; }, timeoutMs);
}

bool JackTestClient::waitForFrames(long frames, int timeoutMs) const {
  const long until = recordedFrames() + frames;
  return waitFor([&] { return recordedFrames() >= until; }, timeoutMs);
}

// ---- Playing -------------------------------------------------------------------------------------

bool JackTestClient::connectOutputs(const std::vector<std::string>& destinations) {
  if (!_client || destinations.size() > _outputs.size())
    return false;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t i = 0; i < destinations.size(); ++i) {
    jack_port_t* destination = jack_port_by_name(_client, destinations[i].c_str());
    if (!destination)
      return false;
    if (const char** sources = jack_port_get_all_connections(_client, destination)) {
      for (const char** source = sources; *source; ++source)
        if (outputName(int(i)) != *source)
          jack_disconnect(_client, *source, destinations[i].c_str());
      jack_free(sources);
    }
    pairs.emplace_back(outputName(int(i)), destinations[i]);
  }
  return connectPairs(_client, pairs);
}

void JackTestClient::play(Channels channels, bool loop) {
  auto playback = std::make_unique<Playback>();
  playback->length = channels.empty() ? 0 : long(channels.front().size());
  for (const std::vector<float>& channel : channels)
    playback->length = std::min(playback->length, long(channel.size()));
  playback->channels = std::move(channels);
  playback->loop = loop;
  _playback.store(playback.get(), std::memory_order_release);
  _buffers.push_back(std::move(playback));
}

void JackTestClient::stop() {
  _playback.store(nullptr, std::memory_order_release);
}

long JackTestClient::playedFrames() const {
  const Playback* playback = _playback.load(std::memory_order_acquire);
  return playback ? playback->played.load(std::memory_order_relaxed) : 0;
}

bool JackTestClient::playing() const {
  const Playback* playback = _playback.load(std::memory_order_acquire);
  return playback && playback->length > 0 && !playback->ended.load(std::memory_order_relaxed);
}

// ---- Xruns ---------------------------------------------------------------------------------------

void JackTestClient::countXruns() {
  _countingXruns.store(false, std::memory_order_release);
  _xruns.store(0, std::memory_order_relaxed);
  _countingXruns.store(true, std::memory_order_release);
}

int JackTestClient::xruns() const {
  return _xruns.load(std::memory_order_acquire);
}

std::vector<long> JackTestClient::xrunFrames() const {
  const int count = std::min(_xruns.load(std::memory_order_acquire), kMaxXrunPositions);
  std::vector<long> frames;
  for (int i = 0; i < count; ++i)
    frames.push_back(_xrunFrames[std::size_t(i)].load(std::memory_order_relaxed));
  return frames;
}

}  // namespace TestSupport
