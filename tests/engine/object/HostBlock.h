#pragma once
// The host's side of the engine's block call, shared by the drive tests of the engine object.

#include <array>
#include <cmath>
#include <vector>

#include "engine/object/VelkEngine.h"

namespace EngineTest {

// The host's side of one VelkDriveAudio call: every buffer, pointer array and in/out value.
struct HostBlock {
  explicit HostBlock(int frames = 512) : frames(frames) {
    for (auto& buffer : buffers)
      buffer.assign(static_cast<size_t>(frames), 7.0f);
    for (int deck = 0; deck < 4; ++deck) {
      deckLeft[deck] = buffers[6 + deck].data();
      deckRight[deck] = buffers[10 + deck].data();
    }
  }
  void drive(VelkEngine& engine, bool playing = false, bool stopped = false, const RWEvent* events = nullptr,
             int eventCount = 0) {
    engine.driveAudioDirect(buffers[0].data(), buffers[1].data(), deckLeft, deckRight, buffers[2].data(),
                            buffers[3].data(), buffers[4].data(), buffers[5].data(), nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, frames, &state, &tempo, &phase, &value1, &value2, &flag, playing, events,
                            eventCount, stopped);
  }
  /// Fills every buffer with what a host's buffers may hold before a block: not-a-number, infinities,
  /// denormals and loud values.
  void fillWithGarbage() {
    const float garbage[] = {std::nanf(""), INFINITY, -INFINITY, 1e-40f, 3.0e38f, -0.75f};
    for (auto& buffer : buffers)
      for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = garbage[i % (sizeof garbage / sizeof garbage[0])];
  }
  /// Whether every output sample holds value.
  bool outputsHold(float value) const {
    for (const auto& buffer : buffers)
      for (float sample : buffer)
        if (sample != value)
          return false;
    return true;
  }

  int frames;
  std::array<std::vector<float>, 14> buffers;
  float* deckLeft[4] = {};
  float* deckRight[4] = {};
  int state = -1;
  double tempo = 0.0;
  double phase = 0.0;
  double value1 = -1.0;
  double value2 = -1.0;
  unsigned char flag = 0;
};

}  // namespace EngineTest
