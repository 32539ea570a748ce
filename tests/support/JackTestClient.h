#pragma once
// A JACK client that a test puts beside the program under test: it records what the program's
// output ports carry, plays a buffer into the program's input ports in place of the sound card,
// and counts the server's xruns. As a MIDI controller it plays events at chosen frames, records
// what reaches its MIDI inputs and answers scripted system-exclusive requests. The audio and MIDI
// of both directions stay in memory, allocated up front.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct _jack_client jack_client_t;  // libjack's handles, as <jack/types.h> declares them
typedef struct _jack_port jack_port_t;

namespace TestSupport {

/// One client of the default JACK server (the one a JackServer of the test names), with `inputs`
/// recording ports "in_1".. and `outputs` playing ports "out_1"... Its process callback only copies
/// samples and reads and writes atomics: it neither allocates nor locks.
class JackTestClient {
public:
  /// One channel of audio per port, in order.
  using Channels = std::vector<std::vector<float>>;
  /// The MIDI ports, by their short names ("in", "out"), in order.
  struct MidiPorts {
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
  };
  /// One MIDI event: its port (index among the MIDI inputs or outputs), its JACK frame time, its
  /// bytes.
  struct MidiEvent {
    int port = 0;
    uint32_t frame = 0;
    std::vector<uint8_t> bytes;
  };

  /// Opens and activates the client; valid() says whether the server accepted it. The recording
  /// keeps at most recordSeconds of audio at the server's rate and then stops growing.
  JackTestClient(const std::string& name, int inputs, int outputs, double recordSeconds, const MidiPorts& midi = {});
  ~JackTestClient();
  JackTestClient(const JackTestClient&) = delete;
  JackTestClient& operator=(const JackTestClient&) = delete;

  bool valid() const { return _client != nullptr; }
  /// The server's sample rate.
  int sampleRate() const;
  /// The server's period, in frames.
  int period() const;
  /// Full names of this client's ports ("<client>:in_1", "<client>:out_2").
  std::string inputName(int index) const;
  std::string outputName(int index) const;

  // ---- Recording ---------------------------------------------------------------------------------

  /// Connects source port i (a full name, e.g. "JUCEJack:out_1") to input i; false when one failed.
  bool connectInputs(const std::vector<std::string>& sources);
  /// Frames recorded since the client was activated (or since clearRecording): samples below this
  /// index are written and stay unchanged. It also serves as the test's clock in audio time.
  long recordedFrames() const;
  /// Whether the recording ran out of room (later audio was dropped).
  bool recordingFull() const;
  /// The samples [from, to) of input channel, copied (to is clamped to what was recorded).
  std::vector<float> recorded(int channel, long from, long to) const;
  /// Starts the recording again from frame 0, at the next process cycle; returns once it has.
  /// False when no cycle ran within timeoutMs.
  bool clearRecording(int timeoutMs = 30000);
  /// Waits until `frames` more frames have been recorded; false when the time ran out first.
  bool waitForFrames(long frames, int timeoutMs = 30000) const;

  // ---- Playing -----------------------------------------------------------------------------------

  /// Connects output i to destination port i (a full name, e.g. "JUCEJack:in_1"), first removing
  /// every other connection of the destination (the dummy sound card's capture ports); false when
  /// one failed.
  bool connectOutputs(const std::vector<std::string>& destinations);
  /// Plays the channels (one per output, equal lengths) from their start, looping or once, in
  /// place of what plays now; from the next process cycle on. Missing channels play silence.
  void play(Channels channels, bool loop);
  /// Plays silence from the next process cycle on.
  void stop();
  /// Frames of the current buffer played so far (loops counted in full); 0 after stop().
  long playedFrames() const;
  /// Whether a buffer plays (false after stop() and once a buffer played once has ended).
  bool playing() const;

  // ---- MIDI --------------------------------------------------------------------------------------

  /// Full name of a MIDI port ("<client>:<short name>").
  std::string midiInputName(int index) const;
  std::string midiOutputName(int index) const;
  /// The server's current frame time (an estimate between cycles), to place events after it.
  uint32_t frameTime() const;
  /// Plays the events (in frame order) on the MIDI outputs, each at its frame; an event whose frame
  /// has passed plays at the start of the next cycle. Replaces what plays now.
  void playMidi(std::vector<MidiEvent> events);
  /// Events of the current playMidi written so far.
  int playedMidiEvents() const;
  /// When each of those was written, by jack_get_time (microseconds), in order.
  std::vector<uint64_t> midiWriteTimes() const;
  /// Whenever MIDI input `input` receives exactly `request`, MIDI output `output` writes `answer`
  /// at the end of the same cycle. Set before the request comes.
  void answerMidi(int input, std::vector<uint8_t> request, int output, std::vector<uint8_t> answer);
  /// What the MIDI inputs have received, in order, with the frame times they arrived at.
  std::vector<MidiEvent> receivedMidi() const;
  /// When the cycle that read each of those ran, by jack_get_time (microseconds), in order.
  std::vector<uint64_t> receivedReadTimes() const;
  /// Waits until `count` events were received in all; false when the time ran out first.
  bool waitForMidi(std::size_t count, int timeoutMs = 30000) const;
  /// At most this many events, and this many bytes of them, are recorded.
  static constexpr std::size_t kMaxReceivedEvents = 65536;
  static constexpr std::size_t kMaxReceivedBytes = 4 * 1024 * 1024;

  // ---- Xruns -------------------------------------------------------------------------------------

  /// Counts the server's xruns from now on, starting at 0.
  void countXruns();
  /// The process cycles with an xrun since countXruns() (0 before it was called). The server calls
  /// back once for each client it found unfinished in a cycle, and once more when it started the
  /// cycle late: the calls of one cycle count once.
  int xruns() const;
  /// Where each of those cycles fell in the recording (recordedFrames() when it was reported), in
  /// order; the first kMaxXrunPositions only. A busy machine makes several a second, which a test
  /// that passes over or excuses lost cycles must all know of: past the last kept position, a
  /// window would look clean that is not.
  std::vector<long> xrunFrames() const;
  static constexpr int kMaxXrunPositions = 8192;

private:
  struct Playback;
  struct MidiSequence;
  struct MidiAnswer;
  static constexpr std::size_t kMaxDueAnswers = 64;

  static int _process(unsigned frames, void* self);
  static int _xrun(void* self);
  void _record(unsigned frames);
  void _playInto(unsigned frames);
  void _midi(unsigned frames);

  jack_client_t* _client = nullptr;
  std::vector<jack_port_t*> _inputs;
  std::vector<jack_port_t*> _outputs;

  // Recording: the channels are allocated in the constructor and written only by the process
  // thread, at and after _recorded; the test thread reads below _recorded (acquire, published by
  // the process thread with release after the samples).
  Channels _recording;
  std::atomic<long> _recorded{0};
  std::atomic<bool> _full{false};           // written by the process thread, read by the test thread
  std::atomic<unsigned> _clearRequests{0};  // raised by the test thread, served by the process thread
  std::atomic<unsigned> _clearsServed{0};   // written by the process thread, read by the test thread

  // Playing: the test thread owns every buffer it handed over until the client closes (nothing is
  // freed while the process thread may read it) and publishes the current one through _playback
  // (release); the process thread reads it (acquire) and alone writes the played counts.
  std::vector<std::unique_ptr<Playback>> _buffers;
  std::atomic<Playback*> _playback{nullptr};

  // MIDI. Sequences and answers follow the playing buffers' hand-over: the test thread keeps every
  // one until the client closes and publishes the current one (release); the process thread reads
  // it (acquire) and alone writes a sequence's progress. Received events are written by the process
  // thread into the arrays below and published with _midiReceived (release); the test thread reads
  // below it.
  std::vector<jack_port_t*> _midiInputs;
  std::vector<jack_port_t*> _midiOutputs;
  std::vector<std::unique_ptr<MidiSequence>> _sequences;
  std::atomic<MidiSequence*> _sequence{nullptr};
  std::vector<std::unique_ptr<std::vector<MidiAnswer>>> _answerLists;
  std::atomic<const std::vector<MidiAnswer>*> _answers{nullptr};
  std::vector<int> _receivedPorts;
  std::vector<uint32_t> _receivedFrames;
  std::vector<uint64_t> _receivedReadTimes;
  std::vector<std::size_t> _receivedEnds;  // end of each event's bytes in _receivedBytes
  std::vector<uint8_t> _receivedBytes;
  std::atomic<std::size_t> _midiReceived{0};
  std::vector<const MidiAnswer*> _dueAnswers;  // the process thread's own, reserved up front
  std::vector<void*> _midiOutputBuffers;       // the process thread's own, one per MIDI output

  // Xruns: the server's notification thread counts while _countingXruns holds; the test thread
  // resets and reads. A position is written before the count that makes it visible (release).
  std::atomic<bool> _countingXruns{false};
  std::atomic<int> _xruns{0};
  unsigned _lastXrunFrameTime = 0;  // the notification thread's own
  std::array<std::atomic<long>, kMaxXrunPositions> _xrunFrames{};
};

}  // namespace TestSupport
