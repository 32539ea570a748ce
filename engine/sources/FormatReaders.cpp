#include "engine/sources/FormatReaders.h"

#include <QtGlobal>
#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/sources/DecoderServices.h"
#include "engine/sources/JuceFormatReader.h"
#include "engine/sources/WavLayout.h"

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
  qWarning("Couldn't open %s%s", file.getFullPathName().toRawUTF8(), reason);
}

void logCreated(const char* kind, const juce::File& file) {
  qDebug("%s(%d) : Created a reader for a %s file: %s", __FILE__, __LINE__, kind, file.getFullPathName().toRawUTF8());
}

// Whether JUCE's WAV reader may read the file. JUCE turns the speakers of an extensible file's
// channel mask, and then each channel the mask leaves unnamed, into channel types without checking
// them: a mask with bits that name no speaker (the top one breaks JUCE's reading of the mask) or a
// crowd of unnamed channels gives it types that do not exist. Such files, and files without a
// format chunk, go on to the decoders instead.
bool juceCarriesChannels(juce::InputStream& stream, const juce::File& file) {
  char header[Velk::Wav::kFileHeaderSize];
  if (stream.read(header, sizeof header) != sizeof header ||
      (std::memcmp(header, "RIFF", 4) != 0 && std::memcmp(header, "RF64", 4) != 0) ||
      std::memcmp(header + 8, "WAVE", 4) != 0)
    return false;
  for (int chunk = 0; chunk < Velk::Wav::kMaxChunksBeforeFormat; ++chunk) {
    char id[4];
    if (stream.read(id, sizeof id) != sizeof id)
      return false;
    const int64_t size = static_cast<uint32_t>(stream.readInt());
    if (std::memcmp(id, "fmt ", 4) != 0) {
      if (!stream.setPosition(stream.getPosition() + size + (size & 1)))
        return false;
      continue;
    }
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
    qDebug("%s(%d) : %s has %d channels with the mask 0x%x; the WAV reader leaves it to the decoders", __FILE__,
           __LINE__, file.getFullPathName().toRawUTF8(), channels, mask);
    return false;
  }
  return false;
}

// JUCE's reader for a claimed file, or null; the stream stays with the caller when it fails.
VelkFormatReader* juceReader(juce::AudioFormat& format, juce::InputStream* stream) {
  juce::AudioFormatReader* reader = format.createReaderFor(stream, false);
  return reader ? new JuceFormatReader(reader) : nullptr;
}

}  // namespace

VelkFormatReader* createFormatReader(const juce::File& file) {
  std::unique_ptr<juce::FileInputStream> stream = file.createInputStream();
  if (!stream || stream->failedToOpen()) {
    logRefusal(file, " -- unknown error");
    return nullptr;
  }

  juce::WavAudioFormat wav;
  juce::AiffAudioFormat aiff;
  if (wav.canHandleFile(file)) {
    const bool carried = juceCarriesChannels(*stream, file);
    stream->setPosition(0);
    if (VelkFormatReader* reader = carried ? juceReader(wav, stream.get()) : nullptr) {
      stream.release();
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
