#include "app/library/QTAudioSession.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/bswap.h>
}

#include <emmintrin.h>
#include <QtGlobal>
#include <algorithm>

#include "app/library/QuickTime.h"
#include "platform/decode/FfmpegDecoder.h"
#include "platform/decode/QuickTimeLayer.h"
#include "platform/files/NativeNames.h"

namespace {

// Frames decoded per step of a read: the float buffers stay this small whatever a read asks for.
constexpr int kStepFrames = 8192;
// Positions beyond any file's length either way, so that position arithmetic cannot overflow.
constexpr int64_t kFarthest = int64_t(1) << 52;

/// The stream's sample format as a FourCC ('mp4a', 'alac'): its codec tag, or the tag an MP4 file
/// gives the codec where the container has none (raw AAC).
uint32_t soundFormat(const AVCodecParameters& parameters) {
  uint32_t tag = parameters.codec_tag;
  if (tag == 0) {
    const AVCodecTag* const lists[] = {avformat_get_mov_audio_tags(), nullptr};
    tag = av_codec_get_tag(lists, parameters.codec_id);
  }
  // FFmpeg keeps the first character in the lowest byte.
  return av_bswap32(tag);
}

/// Float samples as 16-bit samples, rounded to the nearest and clipped (NaN to the lowest), each in
/// the upper half of an int32. Four at a time: it runs for every sample of a track.
void toUpperHalves(const float* from, int32_t* to, int count) {
  const __m128 scale = _mm_set1_ps(32768.0f);
  const __m128 lowest = _mm_set1_ps(-32768.0f);
  const __m128 highest = _mm_set1_ps(32767.0f);
  int i = 0;
  // max gives its second operand when either is NaN; the conversion rounds to the nearest.
  for (; i + 4 <= count; i += 4) {
    const __m128 scaled = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(from + i), scale), lowest), highest);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_slli_epi32(_mm_cvtps_epi32(scaled), 16));
  }
  for (; i < count; ++i) {
    const __m128 scaled = _mm_min_ss(_mm_max_ss(_mm_mul_ss(_mm_set_ss(from[i]), scale), lowest), highest);
    to[i] = _mm_cvtss_si32(scaled) * 65536;
  }
}

}  // namespace

QTAudioSession::QTAudioSession() = default;

QTAudioSession::~QTAudioSession() = default;

void QTAudioSession::reset() {
  close();
  _source = {};
  _destination = {};
  _frameCount = 0;
}

bool QTAudioSession::open(const QString& path) {
  reset();
  const std::string name = Velk::encodeFileName(path).toStdString();
  const Velk::Ffmpeg::Input movie = openQuickTimeMovie(name);
  if (!movie)
    return false;
  const AVStream* sound = nullptr;
  for (unsigned i = 0; i < movie->nb_streams && !sound; ++i)
    if (movie->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
      sound = movie->streams[i];
  if (!sound) {
    qWarning("QuickTime: %s holds no sound track", name.c_str());
    return false;
  }
  std::string reason;
  std::unique_ptr<Velk::FfmpegDecoder> decoder = Velk::FfmpegDecoder::open(name, Velk::kQuickTimeLayer, &reason);
  if (!decoder) {
    qWarning("QuickTime: %s does not decode: %s", name.c_str(), reason.c_str());
    return false;
  }
  const AVCodecParameters& parameters = *sound->codecpar;
  const int bits = av_get_bits_per_sample(parameters.codec_id);
  _source = {soundFormat(parameters), parameters.ch_layout.nb_channels, bits > 0 ? bits : 16, parameters.sample_rate};
  _destination = {fourCC("sowt"), 2, 16, static_cast<int>(decoder->sampleRate())};
  _frameCount = decoder->length();
  _decoder = std::move(decoder);
  _path = path;
  return true;
}

int QTAudioSession::beginExtraction(int64_t start, int64_t count) {
  if (!_decoder || start < 0 || count < 0)
    return kQTBadArgument;
  setPosition(start);
  _end = _position + std::min(count, kFarthest);
  for (std::vector<float>& channel : _pcm)
    channel.resize(kStepFrames);
  _extracting = true;
  return 0;
}

void QTAudioSession::setPosition(int64_t frame) {
  _position = std::clamp(frame, -kFarthest, kFarthest);
}

int QTAudioSession::read(int byteCount, bool /*last*/, int32_t* left, int32_t* right) {
  if (byteCount <= 0 || byteCount > kMaxReadBytes || !left || !right || !_extracting)
    return kQTBadArgument;
  const int frames = byteCount / 4;
  const int decoderChannels = _decoder->channels();
  float* const pcm[2] = {_pcm[0].data(), _pcm[1].data()};
  // A mono file sounds the same on both sides.
  const float* const rightSource = decoderChannels > 1 ? pcm[1] : pcm[0];
  int result = 0;
  for (int done = 0; done < frames;) {
    const int step = std::min(frames - done, kStepFrames);
    const int64_t at = _position + done;
    // Frames from the extraction's end on, and all after a failed step, stay zeros.
    int decoded = result == 0 ? static_cast<int>(std::clamp<int64_t>(_end - at, 0, step)) : 0;
    if (decoded > 0 && !_decoder->read(pcm, decoderChannels, at, decoded)) {
      qWarning("QuickTime: %s cannot be read at frame %lld", qPrintable(_path), static_cast<long long>(at));
      result = kQTCannotDecode;
      decoded = 0;
    }
    for (int c = 0; c < decoderChannels; ++c)
      std::fill(pcm[c] + decoded, pcm[c] + step, 0.0f);
    toUpperHalves(pcm[0], left + done, step);
    toUpperHalves(rightSource, right + done, step);
    done += step;
  }
  setPosition(_position + frames);
  return result;
}

void QTAudioSession::endExtraction() {
  _extracting = false;
}

void QTAudioSession::close() {
  endExtraction();
  _decoder.reset();
  _position = 0;
  _end = 0;
  for (std::vector<float>& channel : _pcm)
    std::vector<float>().swap(channel);
  _path.clear();
}
