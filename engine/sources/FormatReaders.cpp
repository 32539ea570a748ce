#include "engine/sources/FormatReaders.h"

#include <QtGlobal>
#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/sources/JuceFormatReader.h"
#include "engine/sources/WavLayout.h"
#include "platform/decode/FfmpegDecoder.h"
#include "platform/files/JuceFileNames.h"
#include "platform/files/NativeFileInputStream.h"
#include "platform/readers/DecoderServices.h"

namespace {

// Compared ignoring case; each extension includes its dot.
const char* const kPlainExtensions[] = {".mp3", ".aif", ".aiff", ".wav"};
const char* const kQuickTimeExtensions[] = {".aac", ".mp4", ".m4a"};
const char* const kOtherExtensions[] = {".wma", ".cda"};

template <size_t N>
bool listed(const char* const (&list)[N], const juce::String& extension) {
  for (const char* entry : list)
    if (extension.equalsIgnoreCase(entry))
      return true;
  return false;
}

void logRefusal(const juce::File& file, const char* reason) {
  qWarning("Couldn't open %s%s", qUtf8Printable(Velk::shownFileName(file)), reason);
}

void logCreated(const char* kind, const juce::File& file) {
  qDebug("%s(%d) : Created a reader for a %s file: %s", __FILE__, __LINE__, kind,
         qUtf8Printable(Velk::shownFileName(file)));
}

// What the chain learns of a WAV file before JUCE's WAV reader reads it.
struct WavChunks {
  // Whether JUCE's WAV reader may read the file. JUCE turns the speakers of an extensible file's
  // channel mask, and then each channel the mask leaves unnamed, into channel types without
  // checking them: a mask with bits that name no speaker (the top one breaks JUCE's reading of the
  // mask) or a crowd of unnamed channels gives it types that do not exist. JUCE takes every format
  // chunk it meets, the last one winning, so each is checked. Such files, and files without a
  // format chunk, go on to the decoders instead.
  bool carried = false;
  // Where the bytes of the data chunk JUCE takes (the last one) start; -1 without one.
  int64_t dataStart = -1;
};

// Whether a format chunk's channels are ones JUCE's WAV reader carries.
bool carriesChannels(juce::InputStream& stream, int64_t size, const juce::File& file) {
  uint8_t format[Velk::Wav::kExtensibleFormatSize] = {};
  const int read = stream.read(format, static_cast<int>(std::min<int64_t>(size, sizeof format)));
  const int channels = format[Velk::Wav::kChannelsOffset] | format[Velk::Wav::kChannelsOffset + 1] << 8;
  const bool extensible =
      (format[0] | format[1] << 8) == Velk::Wav::kExtensibleTag && read >= Velk::Wav::kChannelMaskOffset + 4;
  const uint8_t* field = format + Velk::Wav::kChannelMaskOffset;
  const uint32_t mask =
      extensible ? uint32_t(field[0]) | uint32_t(field[1]) << 8 | uint32_t(field[2]) << 16 | uint32_t(field[3]) << 24
                 : 0;
  if (channels <= Velk::Wav::kMaxChannels && (mask & ~Velk::Wav::kNamedSpeakers) == 0)
    return true;
  qDebug("%s(%d) : %s has %d channels with the mask 0x%x; the WAV reader leaves it to the decoders", __FILE__, __LINE__,
         qUtf8Printable(Velk::shownFileName(file)), channels, mask);
  return false;
}

// Walks the chunks as JUCE's reader will: the first format chunk among the first
// kMaxChunksBeforeFormat, then every chunk to the end of the file.
WavChunks walkWavChunks(juce::InputStream& stream, const juce::File& file) {
  WavChunks found;
  char header[Velk::Wav::kFileHeaderSize];
  if (stream.read(header, sizeof header) != sizeof header ||
      (std::memcmp(header, "RIFF", 4) != 0 && std::memcmp(header, "RF64", 4) != 0) ||
      std::memcmp(header + 8, "WAVE", 4) != 0)
    return found;
  bool formatSeen = false;
  for (int chunk = 0; formatSeen || chunk < Velk::Wav::kMaxChunksBeforeFormat; ++chunk) {
    char id[4];
    if (stream.read(id, sizeof id) != sizeof id)
      break;
    const int64_t size = static_cast<uint32_t>(stream.readInt());
    const int64_t start = stream.getPosition();
    if (std::memcmp(id, "fmt ", 4) == 0) {
      if (!carriesChannels(stream, size, file))
        return WavChunks{};
      formatSeen = true;
    } else if (std::memcmp(id, "data", 4) == 0) {
      found.dataStart = start;
    }
    // A chunk that claims more than the file holds ends the walk at the file's end.
    if (!stream.setPosition(start + size + (size & 1)))
      break;
  }
  found.carried = formatSeen;
  return found;
}

// Holds a WAV reader to what its file holds: its rate within the decoders' range, and its length
// to the frames its data chunk's bytes make, never more than the header's claim. False refuses
// the file.
bool fitsTheFile(VelkFormatReader& reader, const WavChunks& chunks, int64_t fileSize, const juce::File& file) {
  if (reader.sampleRate < Velk::FfmpegDecoder::kLowestRate || reader.sampleRate > Velk::FfmpegDecoder::kHighestRate) {
    qWarning("%s has a sample rate of %g Hz; it is not read", qUtf8Printable(Velk::shownFileName(file)),
             reader.sampleRate);
    return false;
  }
  const int64_t bytesPerFrame = static_cast<int64_t>(reader.numChannels) * reader.bitsPerSample / 8;
  if (chunks.dataStart < 0 || bytesPerFrame <= 0)
    return true;
  const int64_t held = std::max<int64_t>(fileSize - chunks.dataStart, 0) / bytesPerFrame;
  if (reader.lengthInSamples > held) {
    qWarning("%s claims %lld frames, its file holds %lld; those are read", qUtf8Printable(Velk::shownFileName(file)),
             static_cast<long long>(reader.lengthInSamples), static_cast<long long>(held));
    reader.lengthInSamples = held;
  }
  return true;
}

// JUCE's reader for a claimed file, or null; the stream stays with the caller when it fails.
VelkFormatReader* juceReader(juce::AudioFormat& format, juce::InputStream* stream) {
  juce::AudioFormatReader* reader = format.createReaderFor(stream, false);
  return reader ? new JuceFormatReader(reader) : nullptr;
}

}  // namespace

VelkFormatReader* createFormatReader(const juce::File& file) {
  // Opened by the name's bytes: the path's text names another file when the name is no valid UTF-8.
  auto stream = std::make_unique<Velk::NativeFileInputStream>(file);
  if (!stream->openedOk()) {
    logRefusal(file, " -- unknown error");
    return nullptr;
  }

  juce::WavAudioFormat wav;
  juce::AiffAudioFormat aiff;
  if (wav.canHandleFile(file)) {
    const WavChunks chunks = walkWavChunks(*stream, file);
    const int64_t fileSize = stream->getTotalLength();
    stream->setPosition(0);
    if (VelkFormatReader* reader = chunks.carried ? juceReader(wav, stream.get()) : nullptr) {
      stream.release();
      if (!fitsTheFile(*reader, chunks, fileSize, file)) {
        delete reader;
        logRefusal(file, "  -- unsupported WAV format");
        return nullptr;
      }
      logCreated("Wav", file);
      return reader;
    }
  } else if (aiff.canHandleFile(file)) {
    if (VelkFormatReader* reader = juceReader(aiff, stream.get())) {
      stream.release();
      logCreated("AIFF", file);
      return reader;
    }
  }
  // A failed reader may have moved the stream on.
  stream->setPosition(0);

  struct Slot {
    DecoderFormat* format;
    const char* kind;
    const char* failure;
  };
  DecoderServices* decoders = DecoderServices::process();
  const Slot decoderSlots[] = {
      {decoders ? decoders->wmaFormat() : nullptr, "WMA", "  -- unsupported WMA format"},
      {decoders ? decoders->fmodFormat() : nullptr, "FMOD", "  -- unsupported FMOD format"},
      {decoders ? decoders->quickTimeFormat() : nullptr, "QuickTime", "  -- unsupported QuickTime format"},
  };
  for (const Slot& slot : decoderSlots) {
    if (!slot.format || !slot.format->claims(file))
      continue;
    VelkFormatReader* reader = slot.format->createReader(std::move(stream));
    if (!reader) {
      logRefusal(file, slot.failure);
      return nullptr;
    }
    logCreated(slot.kind, file);
    return reader;
  }
  logRefusal(file, "  -- unsupported format");
  return nullptr;
}

bool isSupportedAudioFile(const juce::File& file) {
  if (file.getFileName().startsWith("._"))
    return false;
  const juce::String path = file.getFullPathName();
  const int dot = path.lastIndexOfChar('.');
  if (dot < 0)
    return false;
  const juce::String extension = path.substring(dot);
  if (listed(kPlainExtensions, extension))
    return true;
  DecoderServices* decoders = DecoderServices::process();
  if (listed(kQuickTimeExtensions, extension))
    return decoders && decoders->isQuickTimeUsable();
  if (!listed(kOtherExtensions, extension))
    return false;
  if (extension.equalsIgnoreCase(".wma"))
    return decoders && !decoders->isProtectedWma(file);
  return true;  // ".cda"
}

bool isSupportedAudioFilePath(const char* utf8Path) {
  return utf8Path && *utf8Path && isSupportedAudioFile(juce::File(juce::String::fromUTF8(utf8Path)));
}
