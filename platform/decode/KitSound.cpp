#include "platform/decode/KitSound.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QHash>
#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "platform/decode/FfmpegDecoder.h"
#include "platform/decode/FfmpegInput.h"
#include "platform/decode/PlaylistFile.h"
#include "platform/files/NativeNames.h"

namespace Velk {

namespace {

/// FFmpeg's key of each tag name that FFmpeg files under another key (upper-cased names).
const QHash<QString, QString>& ffmpegKeys() {
  static const QHash<QString, QString> keys{
      {"TPE1", "artist"},
      {"TP1", "artist"},
      {"AUTHOR", "artist"},
      {"WM/ALBUMARTIST", "album_artist"},
      {"TIT2", "title"},
      {"TT2", "title"},
      {"TALB", "album"},
      {"TAL", "album"},
      {"WM/ALBUMTITLE", "album"},
      {"TRCK", "track"},
      {"TRK", "track"},
      {"WM/TRACKNUMBER", "track"},
      {"TRACKNUMBER", "track"},
      {"TCON", "genre"},
      {"TCO", "genre"},
      {"WM/GENRE", "genre"},
      {"COMM", "comment"},
      {"COM", "comment"},
      {"TYER", "date"},
      {"TOR", "date"},
      {"YEAR", "date"},
      {"WM/YEAR", "date"},
      {"WM/PUBLISHER", "publisher"},
      {"LABEL", "publisher"},
      {"ORGANIZATION", "publisher"},
  };
  return keys;
}

int soundTypeOf(const char* demuxer) {
  static const std::pair<const char*, int> types[] = {
      {"mp3", KitSound::Mp3}, {"wav", KitSound::Wav},   {"aiff", KitSound::Aiff}, {"asf", KitSound::Asf},
      {"aac", KitSound::Aac}, {"flac", KitSound::Flac}, {"ogg", KitSound::Ogg}};
  for (const auto& type : types)
    if (std::strcmp(demuxer, type.first) == 0)
      return type.second;
  return KitSound::Unknown;
}

/// The width the decoded samples are written in: the PCM width of uncompressed and lossless
/// sources, 16 bits for the rest.
int bitsOf(const AVCodecParameters* codec, int type) {
  if (type != KitSound::Wav && type != KitSound::Aiff && type != KitSound::Flac)
    return 16;
  const int width = codec->bits_per_raw_sample > 0 ? codec->bits_per_raw_sample : codec->bits_per_coded_sample;
  return width <= 8 ? 8 : width <= 16 ? 16 : width <= 24 ? 24 : 32;
}

void collect(const AVDictionary* metadata, std::vector<std::pair<QString, QString>>& tags) {
  const AVDictionaryEntry* entry = nullptr;
  while ((entry = av_dict_get(metadata, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr)
    tags.emplace_back(QString::fromUtf8(entry->key), QString::fromUtf8(entry->value));
}

// Rounded half away from zero and clipped to the width, so full scale stays full scale and PCM
// sources come back exactly; a damaged stretch may decode to NaN, which becomes silence.

/// One value as a 16-bit sample.
int16_t as16(float value) {
  float v = value * 32768.0f;
  v = v == v ? std::min(std::max(v, -32768.0f), 32767.0f) : 0.0f;
  return int16_t(v + std::copysign(0.5f, v));
}

/// Four values from `from` as 16-bit samples (in 32-bit lanes), as as16 makes them.
__m128i fourAs16(const float* from) {
  const __m128 x = _mm_mul_ps(_mm_loadu_ps(from), _mm_set1_ps(32768.0f));
  const __m128 number = _mm_and_ps(x, _mm_cmpord_ps(x, x));
  const __m128 v = _mm_min_ps(_mm_max_ps(number, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
  const __m128 half = _mm_or_ps(_mm_and_ps(v, _mm_set1_ps(-0.0f)), _mm_set1_ps(0.5f));
  return _mm_cvttps_epi32(_mm_add_ps(v, half));
}

}  // namespace

std::unique_ptr<KitSound> KitSound::open(const QString& path, bool forDecoding, std::string* error) {
  if (!Velk::isRegularFile(path)) {
    *error = "not a regular file";
    return nullptr;
  }
  std::unique_ptr<KitSound> sound(new KitSound);
  if (Playlist::isPlaylistPath(path)) {
    if (forDecoding) {
      *error = "a playlist does not decode";
      return nullptr;
    }
    return sound->_openPlaylist(path, error) ? std::move(sound) : nullptr;
  }
  if (!sound->_openInput(path, error))
    return nullptr;
  if (forDecoding) {
    FfmpegDecoder::Layer layer{kFormatWhitelist};
    layer.refuseVideo = true;
    sound->_decoder = FfmpegDecoder::open(Velk::encodeFileName(path).toStdString(), layer, error);
    if (!sound->_decoder)
      return nullptr;
    // The source's own channel count stays: the decoder gives at most two, and a source of more
    // is refused by readData rather than passed off as stereo.
    sound->_sampleRate = int(sound->_decoder->sampleRate());
  }
  return sound;
}

KitSound::~KitSound() = default;

bool KitSound::_openPlaylist(const QString& path, std::string* error) {
  QStringList entries;
  if (!Playlist::read(path, &entries)) {
    *error = "the playlist cannot be read";
    return false;
  }
  _type = Playlist;
  for (const QString& entry : entries)
    _tags.emplace_back(QStringLiteral("FILE"), entry);
  return true;
}

bool KitSound::_openInput(const QString& path, std::string* error) {
  Ffmpeg::setUpOnce();
  const Ffmpeg::Input input = Ffmpeg::openInput(Velk::encodeFileName(path).toStdString(), kFormatWhitelist, error);
  if (!input)
    return false;
  const int stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (stream < 0) {
    *error = "the file holds no sound";
    return false;
  }
  const AVCodecParameters* codec = input->streams[stream]->codecpar;
  _type = soundTypeOf(input->iformat->name);
  _channels = codec->ch_layout.nb_channels;
  _bits = bitsOf(codec, _type);
  _sampleRate = codec->sample_rate;
  _durationMs = input->duration > 0 ? av_rescale(input->duration, 1000, AV_TIME_BASE) : 0;
  collect(input->metadata, _tags);
  collect(input->streams[stream]->metadata, _tags);
  return true;
}

bool KitSound::tag(const QString& name, int index, QString* text) const {
  const QString key = ffmpegKeys().value(name.toUpper(), name);
  if (_type == Playlist) {
    // Each entry is a "FILE" tag of its own, and there are no others: a list of thousands is read
    // entry by entry without a walk from its start.
    if (key.compare(QLatin1String("FILE"), Qt::CaseInsensitive) != 0 || index < 0 || index >= int(_tags.size()))
      return false;
    *text = _tags[size_t(index)].second;
    return true;
  }
  for (const auto& tag : _tags) {
    if (tag.first.compare(key, Qt::CaseInsensitive) != 0)
      continue;
    if (index == 0) {
      *text = tag.second;
      return true;
    }
    const QStringList parts = tag.second.split(';');
    if (index >= parts.size())
      return false;
    *text = parts[index].trimmed();
    return true;
  }
  return false;
}

QString KitSound::tagName(int index) const {
  return index >= 0 && index < tagCount() ? _tags[size_t(index)].first : QString();
}

int64_t KitSound::lengthFrames() const {
  if (_decoder)
    return _decoder->length();
  return _durationMs * _sampleRate / 1000;
}

int64_t KitSound::lengthMs() const {
  if (_decoder)
    return _sampleRate > 0 ? _decoder->length() * 1000 / _sampleRate : 0;
  return _durationMs;
}

int64_t KitSound::lengthBytes() const {
  return lengthFrames() * _channels * (_bits / 8);
}

bool KitSound::seekData(int64_t frame) {
  if (!_decoder)
    return false;
  _position = std::clamp<int64_t>(frame, 0, _decoder->length());
  return true;
}

int KitSound::readData(char* buffer, int bytes) {
  const int frameBytes = _channels * (_bits / 8);
  if (!_decoder || _channels < 1 || _channels > 2 || frameBytes <= 0 || bytes <= 0)
    return 0;
  const int frames = int(std::min<int64_t>(bytes / frameBytes, _decoder->length() - _position));
  if (frames <= 0)
    return 0;
  // Decoded and converted a piece at a time: the decoded floats of a whole read (megabytes for the
  // long reads of the metadata reader) would have left the cache before their conversion.
  constexpr int kPieceFrames = 4096;
  auto* out = reinterpret_cast<uint8_t*>(buffer);
  float* piece[2] = {nullptr, nullptr};
  for (int c = 0; c < _channels; ++c) {
    _pcm[c].resize(size_t(std::min(frames, kPieceFrames)));
    piece[c] = _pcm[c].data();
  }
  for (int first = 0; first < frames; first += kPieceFrames) {
    const int count = std::min(kPieceFrames, frames - first);
    _decoder->read(piece, _channels, _position, count);
    _position += count;
    out = _encode(piece, count, out);
  }
  return frames * frameBytes;
}

uint8_t* KitSound::_encode(const float* const* pcm, int frames, uint8_t* out) const {
  const int channels = _channels;
  const int bytesPerSample = _bits / 8;
  // Every width is rounded and clipped as as16 does it; the wider ones in double, so that 32-bit
  // values keep their precision.
  if (_bits == 16) {
    // The common width, eight frames at a time (the compiler does not vectorise the clip, whose
    // comparisons may trap), then the frames left one by one, to the same values.
    int i = 0;
    auto* const to = reinterpret_cast<__m128i*>(out);
    if (channels == 2) {
      for (; i + 8 <= frames; i += 8) {
        const __m128i left = _mm_packs_epi32(fourAs16(pcm[0] + i), fourAs16(pcm[0] + i + 4));
        const __m128i right = _mm_packs_epi32(fourAs16(pcm[1] + i), fourAs16(pcm[1] + i + 4));
        _mm_storeu_si128(to + i / 4, _mm_unpacklo_epi16(left, right));
        _mm_storeu_si128(to + i / 4 + 1, _mm_unpackhi_epi16(left, right));
      }
    } else {
      for (; i + 8 <= frames; i += 8)
        _mm_storeu_si128(to + i / 8, _mm_packs_epi32(fourAs16(pcm[0] + i), fourAs16(pcm[0] + i + 4)));
    }
    out += i * channels * 2;
    for (; i < frames; ++i)
      for (int c = 0; c < channels; ++c) {
        const int16_t value = as16(pcm[c][i]);
        std::memcpy(out, &value, 2);
        out += 2;
      }
    return out;
  }
  const double scale = std::ldexp(1.0, _bits - 1);
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const double sample = double(pcm[c][i]) * scale;
      // A damaged stretch may decode to NaN: it becomes silence.
      const double scaled = sample == sample ? std::clamp(sample, -scale, scale - 1) : 0.0;
      const auto value = uint32_t(int32_t(scaled + (scaled >= 0 ? 0.5 : -0.5)));
      for (int b = 0; b < bytesPerSample; ++b)
        out[b] = uint8_t(value >> (8 * b));
      out += bytesPerSample;
    }
  }
  return out;
}

}  // namespace Velk
