// The real engine object's audio drive through the library's two doors: VelkDriveAudio, whose block
// length in engine time follows the host's sample rate (seen by the panel in the engine's beat
// flash, which turns off half a second into engine time), and RWDEFDriveAudio, with a mixer's tempo,
// position and channels, and the one request event after the panel is lost. End to end, a deck's
// sine goes through the program's own audio device into a recorded WAV file.
#include <array>
#include <cmath>
#include <cstring>
#include <thread>

#include "EngineObjectTestSupport.h"
#include "common/state/translators/ControllerStateHeader.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TimeTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/sources/AudioFixtures.h"
#include "support/DominantFrequency.h"

namespace EngineObjectTest {
namespace {

constexpr int kFrames = 512;

// One VelkDriveAudio call as the main program makes it, with its buffers.
struct HostBlock {
  HostBlock() {
    for (auto& buffer : buffers)
      buffer.assign(kFrames, 7.0f);
    for (int deck = 0; deck < 4; ++deck) {
      deckLeft[deck] = buffers[6 + deck].data();
      deckRight[deck] = buffers[10 + deck].data();
    }
  }
  void drive(const DeviceTest::EngineLibrary& library) {
    int state = -1;
    double tempo = 0.0;
    double phase = 0.0;
    double value1 = -1.0;
    double value2 = -1.0;
    unsigned char flag = 0;
    library.driveAudioDirect(buffers[0].data(), buffers[1].data(), deckLeft, deckRight, buffers[2].data(),
                             buffers[3].data(), buffers[4].data(), buffers[5].data(), nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, kFrames, &state, &tempo, &phase, &value1, &value2, &flag, false,
                             nullptr, 0, false);
  }
  bool silent() const {
    for (const auto& buffer : buffers)
      for (float sample : buffer)
        if (sample != 0.0f)
          return false;
    return true;
  }
  std::array<std::vector<float>, 14> buffers;
  float* deckLeft[4] = {};
  float* deckRight[4] = {};
};

bool isFlashOff(const PanelFrame& frame) {
  return frame.path == "/Engine/Master/GlobalButtonFlashState" && frame.type == StateMessageSetViaTranslator &&
         frame.state.type() == TranslatorCommand::TwoStateSet && frame.state.read<uint8_t>(5) == 0;
}

TEST_F(EngineObjectTest, VelkDriveAudioAdvancesEngineTimeByTheBlockAtTheHostsRate) {
  struct Case {
    const char* name;
    int openRate;
    int laterRate;  // 0: none
    int blocksBelowHalfASecond;
  };
  const Case cases[] = {
      {"opened at 44100", 44100, 0, 43},  // 43 x 512 / 44100 = 0.4992 s, one more 0.5108 s
      {"opened at 48000", 48000, 0, 46},  // 46 x 512 / 48000 = 0.4907 s, one more 0.5013 s
      {"44100, then RWDEFSetAudioInfo 48000", 44100, 48000, 46},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    components->log.clear();
    components->makeDevice = false;  // no audio device yet: silence
    ASSERT_EQ(openAt(test.openRate), kRWOK);
    library().setAudioDeviceManager(&hostManager);
    PanelSession panel;
    ASSERT_TRUE(panel.waitForStartup());
    if (test.laterRate > 0) {
      const RWAudioInfo info{int32_t(sizeof(RWAudioInfo)), test.laterRate, 1024};
      library().setAudioInfo(&info);
    }
    const int rate = test.laterRate > 0 ? test.laterRate : test.openRate;

    const size_t mark = panel.frames().size();
    HostBlock first;
    first.drive(library());
    EXPECT_TRUE(first.silent());
    const std::vector<std::string> steps = components->log.starting("sequencer.processBlock");
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_NE(steps[0].find("seconds=" + RecordingEngine::number(double(kFrames) / rate)), std::string::npos)
        << steps[0];
    for (int block = 1; block < test.blocksBelowHalfASecond; ++block)
      HostBlock().drive(library());
    EXPECT_EQ(panel.waitForFrame(isFlashOff, 200, mark), nullptr) << "still in the first half second";
    const size_t later = panel.frames().size();
    HostBlock().drive(library());
    EXPECT_NE(panel.waitForFrame(isFlashOff, 3000, later), nullptr) << "past half a second";
    close();
  }
}

// The program's own components bring the real audio device: it takes the format from the open
// record and from a later RWDEFSetAudioInfo, adds its (silent, partless) mix into the host's
// buffers instead of the engine silencing them, and reports no master tempo. A host block longer
// than the format's block size runs through in pieces.
TEST_F(EngineObjectTest, TheProgramsAudioDeviceProcessesTheDrivesBlocks) {
  useProgramComponents();
  for (int laterRate : {0, 48000}) {
    SCOPED_TRACE(laterRate);
    ASSERT_EQ(openAt(44100, 512), kRWOK);
    library().setAudioDeviceManager(&hostManager);
    PanelSession panel;
    ASSERT_TRUE(panel.waitForStartup());
    if (laterRate > 0) {
      const RWAudioInfo info{int32_t(sizeof(RWAudioInfo)), laterRate, 256};
      library().setAudioInfo(&info);
    }
    HostBlock block;
    int state = -1;
    double tempo = 0.0, phase = 0.25, value1 = -1.0, value2 = -1.0;
    unsigned char flag = 1;
    library().driveAudioDirect(block.buffers[0].data(), block.buffers[1].data(), block.deckLeft, block.deckRight,
                               block.buffers[2].data(), block.buffers[3].data(), block.buffers[4].data(),
                               block.buffers[5].data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, kFrames,
                               &state, &tempo, &phase, &value1, &value2, &flag, false, nullptr, 0, false);
    EXPECT_EQ(block.buffers[0][kFrames - 1], 7.0f) << "the device adds into the host's buffers";
    EXPECT_EQ(tempo, -1.0) << "no master deck";
    EXPECT_EQ(state, -1);
    EXPECT_EQ(flag, 0);
    close();
  }
}

// The audio format the host gives reaches the engine's audio device: the rate and block size of the
// open record, then those of a later RWDEFSetAudioInfo.
TEST_F(EngineObjectTest, TheDeviceGetsTheHostsRateAndBlockSize) {
  ASSERT_EQ(openAt(44100, 512), kRWOK);
  library().setAudioDeviceManager(&hostManager);
  PanelSession panel;
  ASSERT_TRUE(panel.waitForStartup());
  EXPECT_EQ(components->log.starting("device.setAudioFormat"),
            std::vector<std::string>{"device.setAudioFormat rate=44100 block=512"});
  const RWAudioInfo info{int32_t(sizeof(RWAudioInfo)), 48000, 256};
  library().setAudioInfo(&info);
  EXPECT_EQ(components->log.starting("device.setAudioFormat"),
            (std::vector<std::string>{"device.setAudioFormat rate=44100 block=512",
                                      "device.setAudioFormat rate=48000 block=256"}));
  close();
}

// A 1 kHz sine on deck 1 plays through the program's own audio device, driven block by block as the
// main program drives it, and the master recording holds it: at the host's rate, at 1 kHz. After a
// change of rate the deck is resampled, so the recording is at the new rate and still at 1 kHz.
TEST_F(EngineObjectTest, ADecksSineIsRecordedThroughTheDriveAtTheHostsRate) {
  const QString track = QString::fromStdString(scratchFolder()) + "/sine.wav";
  ASSERT_TRUE(Fixtures::write(juce::File(track.toStdString()), 10 * 44100, 2, 44100.0, 16, [](int, int frame) {
    return 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * frame / 44100.0));
  }));
  useProgramComponents();
  for (int laterRate : {0, 48000}) {
    SCOPED_TRACE(laterRate);
    const int rate = laterRate > 0 ? laterRate : 44100;
    const QString recording = QString::fromStdString(scratchFolder()) + "/take" + QString::number(rate) + ".wav";
    ASSERT_EQ(openAt(44100, 512), kRWOK);
    library().setAudioDeviceManager(&hostManager);
    PanelSession panel;
    ASSERT_TRUE(panel.waitForStartup());
    if (laterRate > 0) {
      const RWAudioInfo info{int32_t(sizeof(RWAudioInfo)), laterRate, 512};
      library().setAudioInfo(&info);
    }
    // Host blocks at the pace of the sound card, so the deck's streaming keeps up as it would.
    auto driveFor = [&](double seconds) {
      const int blocks = static_cast<int>(std::ceil(seconds * rate / kFrames));
      for (int block = 0; block < blocks; ++block) {
        HostBlock().drive(library());
        std::this_thread::sleep_for(std::chrono::microseconds(1000000 * kFrames / rate));
      }
    };
    // The engine answers a request with the whole state, whose validity says the track is loaded.
    auto deckReady = [&] {
      panel.request("/Engine/Deck1/Deck/ElapsedTime");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      panel.collect(0);
      for (auto it = panel.frames().rbegin(); it != panel.frames().rend(); ++it)
        if (it->path == "/Engine/Deck1/Deck/ElapsedTime" && TimeTranslator::isValidState(it->state))
          return it->state.read<uint8_t>(offsetof(TimeRecord, valid)) != 0;
      return false;
    };
    panel.set("/Engine/Deck1/Deck/TrackName", StringTranslator::createInitialState(track.toUtf8(), 1));
    for (int tries = 0; tries < 100 && !deckReady(); ++tries)
      driveFor(0.1);
    ASSERT_TRUE(deckReady()) << "the sine is loaded";
    panel.set("/Engine/Master/RecordFile", StringTranslator::createInitialState(recording.toUtf8(), 1));
    panel.set("/Engine/Master/Record", TwoStateTranslator::createInitialState(true, false, "Off", "On"));
    panel.set("/Engine/Deck1/Deck/Play", TwoStateTranslator::createInitialState(true, false, "Pause", "Play"));
    driveFor(3.0);
    panel.set("/Engine/Master/Record", TwoStateTranslator::createInitialState(false, false, "Off", "On"));
    driveFor(0.5);
    close();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(new juce::FileInputStream(juce::File(recording.toStdString())), true));
    ASSERT_TRUE(reader) << "the recording " << recording.toStdString() << " can be read";
    EXPECT_EQ(reader->sampleRate, rate);
    const int frames = static_cast<int>(reader->lengthInSamples);
    ASSERT_GT(frames, rate) << "more than a second recorded";
    juce::AudioBuffer<float> buffer(2, frames);
    ASSERT_TRUE(reader->read(&buffer, 0, frames, 0, true, true));
    std::vector<float> left(buffer.getReadPointer(0), buffer.getReadPointer(0) + frames);
    // The deck starts a little after the recording: measure where it sounds.
    int first = 0;
    while (first < frames && std::abs(left[first]) < 0.01f)
      ++first;
    ASSERT_LT(first + rate / 2, frames) << "the deck sounds in the recording for half a second";
    EXPECT_NEAR(TestSupport::dominantFrequency(left, first, frames, 500.0, 2000.0, rate), 1000.0, 1.0);
    float peak = 0.0f;
    for (int frame = first; frame < frames; ++frame)
      peak = std::max(peak, std::abs(left[frame]));
    EXPECT_GT(peak, 0.1f) << "the sine is heard, not a trace of it";
  }
}

// A mixer's drive records with buffers for channels 0 to 11.
struct MixerBlock {
  MixerBlock() : input(std::make_unique<RWDriveInput>()), output(std::make_unique<RWDriveOutput>()) {
    *input = RWDriveInput{};
    *output = RWDriveOutput{};
    input->structSize = sizeof(RWDriveInput);
    output->structSize = sizeof(RWDriveOutput);
    output->events = events;
    output->maxEventCount = 8;
    input->framesToRender = kFrames;
    for (int channel = 0; channel < 12; ++channel) {
      buffers[channel].assign(kFrames, 7.0f);
      input->channelBuffers[channel] = buffers[channel].data();
    }
  }
  std::unique_ptr<RWDriveInput> input;
  std::unique_ptr<RWDriveOutput> output;
  RWEvent events[8] = {};
  std::vector<float> buffers[12];
};

TEST_F(EngineObjectTest, RWDEFDriveAudioPassesTempoAndPhaseServesTheRequestedChannelsAndReportsALostPanelOnce) {
  ASSERT_EQ(open(), kRWOK);
  auto panel = std::make_unique<PanelSession>();
  ASSERT_TRUE(panel->waitForStartup());
  components->log.clear();

  MixerBlock block;
  block.input->transportMode = kRWTransportPlaying;
  block.input->tempo = 120000;
  block.input->playPosition = 30720;
  block.input->requestedChannels[0] = 0xA6Fu;  // 0-3, 5, 6, 9 and 11
  block.input->channelBuffers[6] = nullptr;
  library().driveAudio(block.input.get(), block.output.get());
  EXPECT_EQ(components->log.starting("device.getTempoAndBeat"),
            std::vector<std::string>{"device.getTempoAndBeat tempo=120 phase=0.5"});
  EXPECT_EQ(block.output->servedChannels[0], 0x22Fu) << "requested, with a buffer, below 10";
  EXPECT_EQ(block.output->eventCount, 0);
  EXPECT_EQ(block.buffers[11][0], 7.0f) << "channel 11 is not the engine's";

  panel->kill();
  // The engine's tick finds the panel gone on its own thread; the block after that carries the
  // request, and no later block repeats it.
  int requests = 0;
  ASSERT_TRUE(::DeviceTest::waitFor([&] {
    MixerBlock next;
    library().driveAudio(next.input.get(), next.output.get());
    for (int event = 0; event < next.output->eventCount; ++event) {
      EXPECT_EQ(next.events[event].type, kRWEventRequest);
      ++requests;
    }
    return requests > 0;
  }));
  EXPECT_EQ(requests, 1);
  EXPECT_FALSE(library().isPanelAppLaunched());
  for (int round = 0; round < 2; ++round) {
    MixerBlock next;
    library().driveAudio(next.input.get(), next.output.get());
    EXPECT_EQ(next.output->eventCount, 0) << round;
  }
}

}  // namespace
}  // namespace EngineObjectTest
