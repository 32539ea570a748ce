/*
 * Runs a JACK client whose process callback records the audio inputs, plays buffers on the
 * outputs, and sends, receives and answers MIDI, while the test thread starts these jobs and reads
 * their results. The two threads share no lock: the test thread publishes a finished object
 * through an atomic pointer, and the process thread publishes progress through counters stored
 * after the data they cover. Replaced objects stay in owner lists, because a running cycle may
 * still hold the old pointer. The constructor sizes the recording and MIDI storage before it
 * activates the client, so the callback does not allocate there.
 */
#include "support/JackTestClient.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/midi/JackCycleOrder.h"
#include "support/WaitUntil.h"

namespace TestSupport {

/// One buffer handed to the process thread. Only the process thread writes the counts; the test
/// thread reads them.
struct JackTestClient::Playback {
  Channels channels;
  // Frames in the shortest channel, so one index is valid in all of them; zero plays nothing.
  long length = 0;
  bool loop = false;
  // Total frames played. In a loop it grows past length, and the position in the buffer is its
  // remainder.
  std::atomic<long> played{0};
  // Set once a buffer that does not loop has played its last frame; a loop never sets it.
  std::atomic<bool> ended{false};
};

/// Events handed to the process thread, with when each was written.
struct JackTestClient::MidiSequence {
  // In ascending order of frame: the process thread stops at the first event not yet due, so an
  // earlier one behind it would go out late.
  std::vector<MidiEvent> events;
  std::vector<uint64_t> writeTimes;  // written by the process thread below `next`
  std::atomic<std::size_t> next{0};  // events written: the process thread stores (release)
};

// A reply the process thread sends by itself: an event on the input with exactly the request's
// bytes puts the answer on the output in the same cycle. Both ports are indexes from zero.
struct JackTestClient::MidiAnswer {
  int input = 0;
  std::vector<uint8_t> request;
  int output = 0;
  std::vector<uint8_t> answer;
};

// Every failure leaves _client null, which the other methods take as having no client, so a test
// can check for it after construction.
JackTestClient::JackTestClient(const std::string& name, int inputs, int outputs, double recordSeconds,
                               const MidiPorts& midi) {
  jack_status_t status{};
  _client = jack_client_open(name.c_str(), JackNoStartServer, &status);
  if (!_client)
    return;
  // Frames kept per input: 2.5 seconds at 44100 Hz make 110250. A negative duration gives no room.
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
  for (const std::string& port : midi.inputs)
    _midiInputs.push_back(jack_port_register(_client, port.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0));
  for (const std::string& port : midi.outputs)
    _midiOutputs.push_back(jack_port_register(_client, port.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0));
  // Received events lie in parallel arrays with their bytes packed into one block. All have their
  // full size from here on, so the process thread writes them in place and they never move under a
  // reader.
  _receivedPorts.resize(kMaxReceivedEvents);
  _receivedFrames.resize(kMaxReceivedEvents);
  _receivedReadTimes.resize(kMaxReceivedEvents);
  _receivedEnds.resize(kMaxReceivedEvents);
  _receivedBytes.resize(kMaxReceivedBytes);
  // The process thread never pushes more than this many, so the vector does not allocate there.
  _dueAnswers.reserve(kMaxDueAnswers);
  _midiOutputBuffers.resize(_midiOutputs.size());
  const auto all = [](const std::vector<jack_port_t*>& ports) {
    return std::none_of(ports.begin(), ports.end(), [](jack_port_t* p) { return !p; });
  };
  const bool registered = all(_inputs) && all(_outputs) && all(_midiInputs) && all(_midiOutputs);
  // The callbacks are set before activation, as JACK requires, and activation comes last because
  // the process thread may use all the members from then on.
  if (!registered || jack_set_process_callback(_client, &JackTestClient::_process, this) != 0 ||
      jack_set_xrun_callback(_client, &JackTestClient::_xrun, this) != 0 || jack_activate(_client) != 0) {
    jack_client_close(_client);
    _client = nullptr;
  }
}

JackTestClient::~JackTestClient() {
  if (!_client)
    return;
  // Ends the callbacks before the members they use are destroyed.
  jack_deactivate(_client);
  jack_client_close(_client);
}

int JackTestClient::sampleRate() const {
  return _client ? int(jack_get_sample_rate(_client)) : 0;
}

int JackTestClient::period() const {
  return _client ? int(jack_get_buffer_size(_client)) : 0;
}

std::string JackTestClient::inputName(int index) const {
  // The name comes from JACK, which may have altered the requested one to keep it unique. Index 0
  // gives "in_1".
  return _client ? std::string(jack_get_client_name(_client)) + ":in_" + std::to_string(index + 1) : std::string();
}

std::string JackTestClient::outputName(int index) const {
  return _client ? std::string(jack_get_client_name(_client)) + ":out_" + std::to_string(index + 1) : std::string();
}

// ---- Process thread ------------------------------------------------------------------------------

int JackTestClient::_process(unsigned frames, void* self) {
  auto* client = static_cast<JackTestClient*>(self);
  Velk::JackCycleOrder::callbackBegins();
  client->_record(frames);
  client->_playInto(frames);
  client->_midi(frames);
  Velk::JackCycleOrder::callbackEnds();
  // Any other value would tell JACK to drop the client from its graph.
  return 0;
}

int JackTestClient::_xrun(void* self) {
  auto* client = static_cast<JackTestClient*>(self);
  if (!client->_countingXruns.load(std::memory_order_acquire))
    return 0;
  // The calls of one faulty cycle come together, all within a period of the cycle's start.
  const jack_nframes_t cycle = jack_last_frame_time(client->_client);
  const int counted = client->_xruns.load(std::memory_order_relaxed);
  // With a period of 512 and an xrun counted at 10000, a call at 10512 belongs to it and one at
  // 11024 is new. The test for an earlier count keeps a frame time from before a reset out of the
  // comparison.
  if (counted > 0 && cycle - client->_lastXrunFrameTime <= jack_get_buffer_size(client->_client))
    return 0;
  client->_lastXrunFrameTime = cycle;
  // Past the limit, xruns are still counted but their positions are not kept.
  if (counted < kMaxXrunPositions)
    client->_xrunFrames[std::size_t(counted)].store(client->_recorded.load(std::memory_order_acquire),
                                                    std::memory_order_relaxed);
  // Stored after the position, so a reader that sees the count also sees the positions it covers.
  client->_xruns.store(counted + 1, std::memory_order_release);
  return 0;
}

void JackTestClient::_record(unsigned frames) {
  // Clearing is done here because this thread alone writes the recorded count; a reset from the
  // test thread could be overwritten by a cycle in progress. The served number is stored last, so
  // a waiter that sees it also sees the empty recording.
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
  // With capacity 110250 and 110080 frames recorded, a cycle of 512 keeps 170 and marks the
  // recording full. When the capacity ends exactly on a cycle, the next cycle marks it.
  const long room = std::min(long(frames), capacity - at);
  if (room > 0) {
    for (std::size_t i = 0; i < _inputs.size(); ++i) {
      const auto* in = static_cast<const float*>(jack_port_get_buffer(_inputs[i], frames));
      std::memcpy(_recording[i].data() + at, in, std::size_t(room) * sizeof(float));
    }
    _recorded.store(at + room, std::memory_order_release);
  }
  // After the last frames: whoever sees the recording full also sees all of it.
  if (room < long(frames))
    _full.store(true, std::memory_order_release);
}

void JackTestClient::_playInto(unsigned frames) {
  // Loaded once per cycle, so a play or stop during the cycle takes effect in the next one.
  Playback* playback = _playback.load(std::memory_order_acquire);
  long start = 0, count = 0;  // the part of the buffer this cycle plays, before wrapping
  if (playback && !playback->ended.load(std::memory_order_relaxed) && playback->length > 0) {
    start = playback->played.load(std::memory_order_relaxed);
    // A buffer of 1000 frames in cycles of 512 plays 512, then 488 followed by 24 frames of
    // silence. Looping, the second cycle goes on with frame 0 at its offset 488.
    count = playback->loop ? long(frames) : std::min(long(frames), playback->length - start);
  }
  // Every output is written in every cycle, with silence where nothing plays, since JACK does not
  // clear the buffers for the client.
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

void JackTestClient::_midi(unsigned frames) {
  if (_midiInputs.empty() && _midiOutputs.empty())
    return;
  const jack_nframes_t cycleStart = jack_last_frame_time(_client);
  const jack_time_t now = jack_get_time();
  // Received events, and the answers they ask for.
  const std::vector<MidiAnswer>* answers = _answers.load(std::memory_order_acquire);
  _dueAnswers.clear();
  std::size_t received = _midiReceived.load(std::memory_order_relaxed);
  // Each event's bytes start where the previous event's end, so only the ends are stored.
  std::size_t bytesEnd = received ? _receivedEnds[received - 1] : 0;
  for (std::size_t i = 0; i < _midiInputs.size(); ++i) {
    void* buffer = jack_port_get_buffer(_midiInputs[i], frames);
    const uint32_t count = jack_midi_get_event_count(buffer);
    for (uint32_t n = 0; n < count; ++n) {
      jack_midi_event_t event;
      if (jack_midi_event_get(&event, buffer, n) != 0)
        continue;
      // Matched before the storage limits are checked, so requests are still answered when the log
      // of received events is full.
      if (answers)
        for (const MidiAnswer& answer : *answers)
          if (answer.input == int(i) && answer.request.size() == event.size &&
              std::equal(answer.request.begin(), answer.request.end(), event.buffer) &&
              _dueAnswers.size() < kMaxDueAnswers)
            _dueAnswers.push_back(&answer);
      // An event that does not fit is left out whole, and a shorter one after it may still be
      // stored.
      if (received >= kMaxReceivedEvents || bytesEnd + event.size > kMaxReceivedBytes)
        continue;
      std::memcpy(_receivedBytes.data() + bytesEnd, event.buffer, event.size);
      bytesEnd += event.size;
      _receivedPorts[received] = int(i);
      _receivedFrames[received] = cycleStart + event.time;
      // The time this cycle read its MIDI input, so events of one cycle share it.
      _receivedReadTimes[received] = now;
      _receivedEnds[received] = bytesEnd;
      ++received;
    }
  }
  _midiReceived.store(received, std::memory_order_release);

  // Played events that fall into this cycle (or were due before it), then the answers.
  std::vector<void*>& buffers = _midiOutputBuffers;
  for (std::size_t i = 0; i < _midiOutputs.size(); ++i) {
    buffers[i] = jack_port_get_buffer(_midiOutputs[i], frames);
    // JACK wants this in every cycle before any write; without it the buffer could still hold old
    // events.
    jack_midi_clear_buffer(buffers[i]);
  }
  if (MidiSequence* sequence = _sequence.load(std::memory_order_acquire)) {
    std::size_t next = sequence->next.load(std::memory_order_relaxed);
    while (next < sequence->events.size()) {
      const MidiEvent& event = sequence->events[next];
      // The signed difference stays right when the 32-bit frame clock wraps: a cycle starting at
      // 4294967000 and an event at 200 give 496. An overdue event comes out negative and is
      // written at offset 0.
      const int32_t offset = int32_t(event.frame - cycleStart);
      if (offset >= int32_t(frames))
        break;
      // An event for a port that does not exist is not sent, but still counts as written so that
      // the sequence moves on.
      if (event.port >= 0 && std::size_t(event.port) < buffers.size())
        jack_midi_event_write(buffers[std::size_t(event.port)], jack_nframes_t(std::max(offset, 0)), event.bytes.data(),
                              event.bytes.size());
      sequence->writeTimes[next] = jack_get_time();
      ++next;
    }
    // Stored after the write times, so a reader may read all those below the count.
    sequence->next.store(next, std::memory_order_release);
  }
  // JACK takes a buffer's events only in order of time. The last frame of the cycle, 511 of 512,
  // is never before a sequence event already written there.
  for (const MidiAnswer* answer : _dueAnswers)
    if (std::size_t(answer->output) < buffers.size())
      jack_midi_event_write(buffers[std::size_t(answer->output)], frames - 1, answer->answer.data(),
                            answer->answer.size());
}

// ---- Recording -----------------------------------------------------------------------------------

namespace {

// Connects each pair (from, to) of full port names; connections that exist already count as made.
bool connectPairs(jack_client_t* client, const std::vector<std::pair<std::string, std::string>>& pairs) {
  // The first failure ends the connecting, and pairs made before it stay connected. Without a
  // client the result is false even for an empty list.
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
  // Fewer sources than inputs are fine: source i goes to input i, and the other inputs stay as
  // they are. Connections an input already has are kept.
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
  return _full.load(std::memory_order_acquire);
}

std::vector<float> JackTestClient::recorded(int channel, long from, long to) const {
  // The range excludes its end and is cut to what has been recorded; an empty or invalid one gives
  // no samples.
  to = std::min(to, recordedFrames());
  if (channel < 0 || std::size_t(channel) >= _recording.size() || from < 0 || from >= to)
    return {};
  const std::vector<float>& samples = _recording[std::size_t(channel)];
  return std::vector<float>(samples.begin() + from, samples.begin() + to);
}

bool JackTestClient::clearRecording(int timeoutMs) {
  // Each request has its own number, and the wait ends when the process thread has served that
  // number. Without a running client nothing serves it.
  const unsigned request = _clearRequests.fetch_add(1, std::memory_order_release) + 1;
  return waitFor([&] { return _clearsServed.load(std::memory_order_acquire) == request; }, timeoutMs);
}

bool JackTestClient::waitForFrames(long frames, int timeoutMs) const {
  // Counts from now, not from the start of the recording. A recording with less room left than
  // this never gets there, and the wait fails.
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
    // Other sources are disconnected so that the destination hears this client alone; JACK mixes
    // everything connected to an input. The list is null when there are no connections.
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
  // Published only when complete; from here on the process thread may be playing it. It starts at
  // frame 0 and replaces whatever was playing.
  _playback.store(playback.get(), std::memory_order_release);
  _buffers.push_back(std::move(playback));
}

void JackTestClient::stop() {
  // The buffer stays in its owner list for a cycle still using it. With no current buffer,
  // playedFrames() goes back to 0.
  _playback.store(nullptr, std::memory_order_release);
}

long JackTestClient::playedFrames() const {
  const Playback* playback = _playback.load(std::memory_order_acquire);
  return playback ? playback->played.load(std::memory_order_relaxed) : 0;
}

bool JackTestClient::playing() const {
  const Playback* playback = _playback.load(std::memory_order_acquire);
  // A loop counts as playing until it is stopped or replaced.
  return playback && playback->length > 0 && !playback->ended.load(std::memory_order_relaxed);
}

// ---- MIDI ----------------------------------------------------------------------------------------

std::string JackTestClient::midiInputName(int index) const {
  return _client && index >= 0 && std::size_t(index) < _midiInputs.size()
             ? jack_port_name(_midiInputs[std::size_t(index)])
             : std::string();
}

std::string JackTestClient::midiOutputName(int index) const {
  return _client && index >= 0 && std::size_t(index) < _midiOutputs.size()
             ? jack_port_name(_midiOutputs[std::size_t(index)])
             : std::string();
}

uint32_t JackTestClient::frameTime() const {
  // The clock that event frames are given in: a test adds its lead time to this value to schedule
  // an event.
  return _client ? jack_frame_time(_client) : 0;
}

void JackTestClient::playMidi(std::vector<MidiEvent> events) {
  auto sequence = std::make_unique<MidiSequence>();
  // Sized before the events are moved away, and never resized, as the process thread writes into
  // it.
  sequence->writeTimes.assign(events.size(), 0);
  sequence->events = std::move(events);
  // Events of an earlier sequence that are not yet written are dropped.
  _sequence.store(sequence.get(), std::memory_order_release);
  _sequences.push_back(std::move(sequence));
}

int JackTestClient::playedMidiEvents() const {
  const MidiSequence* sequence = _sequence.load(std::memory_order_acquire);
  return sequence ? int(sequence->next.load(std::memory_order_acquire)) : 0;
}

std::vector<uint64_t> JackTestClient::midiWriteTimes() const {
  const MidiSequence* sequence = _sequence.load(std::memory_order_acquire);
  if (!sequence)
    return {};
  const std::size_t written = sequence->next.load(std::memory_order_acquire);
  return std::vector<uint64_t>(sequence->writeTimes.begin(), sequence->writeTimes.begin() + long(written));
}

void JackTestClient::answerMidi(int input, std::vector<uint8_t> request, int output, std::vector<uint8_t> answer) {
  const std::vector<MidiAnswer>* current = _answers.load(std::memory_order_acquire);
  // A published list is never changed, because the process thread may be walking through it. The
  // new answer goes into a copy that then takes its place, so answers add up, and two for the same
  // request are both sent.
  auto answers = std::make_unique<std::vector<MidiAnswer>>(current ? *current : std::vector<MidiAnswer>());
  answers->push_back({input, std::move(request), output, std::move(answer)});
  _answers.store(answers.get(), std::memory_order_release);
  _answerLists.push_back(std::move(answers));
}

std::vector<JackTestClient::MidiEvent> JackTestClient::receivedMidi() const {
  const std::size_t count = _midiReceived.load(std::memory_order_acquire);
  std::vector<MidiEvent> events;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // With ends 3, 6 and 8, the third event has bytes 6 and 7.
    const std::size_t end = _receivedEnds[i];
    events.push_back({_receivedPorts[i], _receivedFrames[i],
                      std::vector<uint8_t>(_receivedBytes.begin() + long(begin), _receivedBytes.begin() + long(end))});
    begin = end;
  }
  return events;
}

std::vector<uint64_t> JackTestClient::receivedReadTimes() const {
  const std::size_t count = _midiReceived.load(std::memory_order_acquire);
  return std::vector<uint64_t>(_receivedReadTimes.begin(), _receivedReadTimes.begin() + long(count));
}

bool JackTestClient::waitForMidi(std::size_t count, int timeoutMs) const {
  // The count is the total since the client started, not further events, and it stops growing once
  // the storage is full.
  return waitFor([&] { return _midiReceived.load(std::memory_order_acquire) >= count; }, timeoutMs);
}

// ---- Xruns ---------------------------------------------------------------------------------------

void JackTestClient::countXruns() {
  // Counting is off during the reset, so calls that see it off leave the count alone; the release
  // store that turns it on makes the zero visible with it.
  _countingXruns.store(false, std::memory_order_release);
  _xruns.store(0, std::memory_order_relaxed);
  _countingXruns.store(true, std::memory_order_release);
}

int JackTestClient::xruns() const {
  return _xruns.load(std::memory_order_acquire);
}

std::vector<long> JackTestClient::xrunFrames() const {
  // The count may exceed the number of positions kept, so only the first ones are returned. Each
  // is the recording's length when the xrun was reported.
  const int count = std::min(_xruns.load(std::memory_order_acquire), kMaxXrunPositions);
  std::vector<long> frames;
  for (int i = 0; i < count; ++i)
    frames.push_back(_xrunFrames[std::size_t(i)].load(std::memory_order_relaxed));
  return frames;
}

}  // namespace TestSupport
