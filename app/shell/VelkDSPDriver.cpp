/*
 * Drives the engine library from the sound card's blocks. loadEngine opens the device and then
 * publishes the entry points; until the drive entry point is there, process delivers silence. For
 * each block, process turns the routing values into channel pointers, then calls the engine in
 * pieces no longer than the limit set by setAudioFormat. The entry points, the limit and the block
 * count cross threads as atomics.
 */
#include "app/shell/VelkDSPDriver.h"

#include <QtGlobal>
#include <algorithm>
#include <cstring>

#include "app/shell/ReWireDevice.h"

namespace {

constexpr int kDecks = VelkDSPRouting::kDeckCount;

// The buffers of one direction's four-member group (decks, line inputs, control inputs).
template <typename Sample>
struct GroupBuffers {
  Sample* left[kDecks];
  Sample* right[kDecks];
};

// Reads each member's routing value once and resolves it. A value of 3 gives channels[2] as left
// and channels[3] as right, while -3 gives channels[2] as left alone.
template <typename Sample>
GroupBuffers<Sample> resolveGroup(const std::atomic<int32_t> (&routing)[kDecks], Sample* const* channels, int count) {
  GroupBuffers<Sample> group;
  for (int member = 0; member < kDecks; ++member)
    VelkDSPDriver::resolveChannels(routing[member].load(std::memory_order_relaxed), channels, count, group.left[member],
                                   group.right[member]);
  return group;
}

// The engine reads its inputs through non-const pointers; it never writes them.
inline float* writable(const float* buffer) {
  return const_cast<float*>(buffer);
}

// Null marks a channel that isn't routed and must stay null; adding an offset to it would make it
// look like a buffer.
inline float* advanced(float* buffer, int frames) {
  return buffer ? buffer + frames : nullptr;
}

}  // namespace

VelkDSPDriver::VelkDSPDriver(QObject* parent) : ReWireDSP(parent) {}

bool VelkDSPDriver::loadEngine(const QString& libraryPath, bool noPanel) {
  if (!openEngineLibrary(libraryPath))
    return false;
  if (!openEngineDevice(noPanel))
    return false;
  // Symbols are found by name alone, so the proc types used in these casts must match the
  // library's functions exactly; a mismatch would not be noticed here.
  _setAudioDeviceManager.store(
      reinterpret_cast<VelkSetAudioDeviceManagerProc>(device()->resolve("setAudioDeviceManager")),
      std::memory_order_release);
  _setDebugOutput = reinterpret_cast<VelkSetDebugOutputProc>(device()->resolve("setDebugOutput"));
  _driveAudio.store(reinterpret_cast<VelkDriveAudioProc>(device()->resolve("VelkDriveAudio")),
                    std::memory_order_release);
  // A missing setDebugOutput is tolerated; the other two are required.
  return setAudioDeviceManagerEntry() && _driveAudio.load(std::memory_order_relaxed);
}

// A size of zero or less keeps the previous limit. The base class gets the size as announced, not
// the capped one: 10000 frames give a limit of 8192 but are passed on as 10000.
void VelkDSPDriver::setAudioFormat(double sampleRate, int blockSize) {
  if (blockSize > 0)
    _maxFrames.store(std::min(blockSize, static_cast<int>(kMaxBlockSize)), std::memory_order_release);
  ReWireDSP::setAudioFormat(sampleRate, blockSize);
}

bool VelkDSPDriver::requestClose() {
  // Cleared before the shut-down is requested, so a reader that comes after it gets null instead
  // of an entry point into a closing engine.
  _setAudioDeviceManager.store(nullptr, std::memory_order_release);
  qDebug("Audio released after %llu driven blocks", static_cast<unsigned long long>(drivenBlocks()));
  return ReWireDSP::requestClose();
}

void VelkDSPDriver::process(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                            int numFrames) {
  if (numFrames <= 0)
    return;
  // Done before anything can return early, so channels that no bus is routed to, and whole blocks
  // before the engine is loaded, are silent rather than holding old data.
  for (int channel = 0; channel < numOutputs; ++channel)
    if (outputs && outputs[channel])
      std::memset(outputs[channel], 0, sizeof(float) * static_cast<std::size_t>(numFrames));

  const VelkDriveAudioProc drive = _driveAudio.load(std::memory_order_acquire);
  if (!drive)
    return;

  float *masterLeft, *masterRight, *cueLeft, *cueRight, *samplerLeft, *samplerRight;
  // The routing is resolved once, ahead of the loop, so all pieces of a block go to the same
  // channels even if the engine changes its routing meanwhile.
  resolveChannels(_routing.masterOutput.load(std::memory_order_relaxed), outputs, numOutputs, masterLeft, masterRight);
  resolveChannels(_routing.cueOutput.load(std::memory_order_relaxed), outputs, numOutputs, cueLeft, cueRight);
  resolveChannels(_routing.samplerOutput.load(std::memory_order_relaxed), outputs, numOutputs, samplerLeft,
                  samplerRight);
  const GroupBuffers<float> decks = resolveGroup(_routing.deckOutputs, outputs, numOutputs);
  const GroupBuffers<const float> lines = resolveGroup(_routing.lineInputs, inputs, numInputs);
  const GroupBuffers<const float> controls = resolveGroup(_routing.controlInputs, inputs, numInputs);
  const float *extraLeft, *extraRight;
  resolveChannels(_routing.furtherInput.load(std::memory_order_relaxed), inputs, numInputs, extraLeft, extraRight);

  // At least 1, so that the loop advances. With a limit of 512, a block of 1200 frames becomes
  // pieces of 512, 512 and 176 frames, starting at 0, 512 and 1024.
  const int limit = std::max(1, _maxFrames.load(std::memory_order_acquire));
  for (int done = 0; done < numFrames;) {
    const int frames = std::min(limit, numFrames - done);
    float* deckLeft[kDecks];
    float* deckRight[kDecks];
    float* lineLeft[kDecks];
    float* lineRight[kDecks];
    float* controlLeft[kDecks];
    float* controlRight[kDecks];
    // Rebuilt for each piece from the block's start pointers, which stay unchanged; done is the
    // offset from the start of the block.
    for (int member = 0; member < kDecks; ++member) {
      deckLeft[member] = advanced(decks.left[member], done);
      deckRight[member] = advanced(decks.right[member], done);
      lineLeft[member] = advanced(writable(lines.left[member]), done);
      lineRight[member] = advanced(writable(lines.right[member]), done);
      controlLeft[member] = advanced(writable(controls.left[member]), done);
      controlRight[member] = advanced(writable(controls.right[member]), done);
    }
    // Fresh host values for every call; what the engine writes back is not read.
    int sequencerState = -1;
    double tempo = 0.0;
    double barPhase = 0.0;
    double nextBeat1 = -1.0;
    double nextBeat2 = -1.0;
    unsigned char sequencerFlag = 0;
    drive(advanced(masterLeft, done), advanced(masterRight, done), deckLeft, deckRight, advanced(cueLeft, done),
          advanced(cueRight, done), advanced(samplerLeft, done), advanced(samplerRight, done), lineLeft, lineRight,
          controlLeft, controlRight, advanced(writable(extraLeft), done), advanced(writable(extraRight), done), frames,
          &sequencerState, &tempo, &barPhase, &nextBeat1, &nextBeat2, &sequencerFlag, false, nullptr, 0, false);
    done += frames;
  }
  // Counts sound-card blocks, not pieces. Blocks that return early are not counted.
  _drivenBlocks.fetch_add(1, std::memory_order_relaxed);
}
