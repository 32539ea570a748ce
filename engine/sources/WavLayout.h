#pragma once
// The parts of a WAV file (RIFF or RF64) that the format reader chain reads before JUCE's WAV
// reader sees the file: the chunk walk to the format chunk and the fields of that chunk that name
// the file's channels. Every chunk starts with a four-character identifier and its size (not
// counting these eight bytes, padded to an even size), little-endian.

#include <cstdint>

namespace Velk::Wav {

constexpr int kFileHeaderSize = 12;  // "RIFF" or "RF64", size, "WAVE"
constexpr int kChunkHeaderSize = 8;  // identifier, size
// The chunk walk gives up after this many chunks; writers put the format chunk among the first.
constexpr int kMaxChunksBeforeFormat = 64;

// The format chunk: format tag (2), channels (2), rate (4), bytes per second (4), block align (2),
// bits (2); an extensible format goes on with the extension's size (2), valid bits (2) and the
// channel mask (4), then the sub-format identifier (16).
constexpr int kChannelsOffset = 2;
constexpr int kChannelMaskOffset = 20;
constexpr int kExtensibleFormatSize = 40;
constexpr uint16_t kExtensibleTag = 0xFFFE;

// The speaker positions a channel mask can name (front left .. top back right); the other bits
// name nothing.
constexpr uint32_t kNamedSpeakers = 0x3FFFF;
// The most channels the chain hands to JUCE's WAV reader, whose layout of a file numbers the
// channels its mask does not name in a range that ends after 127 of them.
constexpr int kMaxChannels = 64;

}  // namespace Velk::Wav
