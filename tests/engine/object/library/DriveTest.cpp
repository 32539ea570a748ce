// The real engine object's audio drive through the library's two doors: VelkDriveAudio, whose block
// length in engine time follows the host's sample rate (seen by the panel in the engine's beat
// flash, which turns off half a second into engine time), and RWDEFDriveAudio, with a mixer's tempo,
// position and channels, and the one request event after the panel is lost.
#include <array>
#include <cstring>

#include "EngineObjectTestSupport.h"
#include "common/state/translators/ControllerStateHeader.h"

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
