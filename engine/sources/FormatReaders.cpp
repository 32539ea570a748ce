#include "engine/sources/FormatReaders.h"

#include <QtGlobal>
#include <memory>

#include "engine/sources/DecoderServices.h"
#include "engine/sources/JuceFormatReader.h"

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
    if (VelkFormatReader* reader = juceReader(wav, stream.get())) {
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
  const Slot slots[] = {
      {decoders ? decoders->wmaFormat() : nullptr, "WMA", "  -- unsupported WMA format"},
      {decoders ? decoders->fmodFormat() : nullptr, "FMOD", "  -- unsupported FMOD format"},
      {decoders ? decoders->quickTimeFormat() : nullptr, "QuickTime", "  -- unsupported QuickTime format"},
  };
  for (const Slot& slot : slots) {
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
