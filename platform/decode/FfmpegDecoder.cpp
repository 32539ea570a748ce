#include "platform/decode/FfmpegDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
#include <libswresample/swresample.h>
}

#include <QtGlobal>
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "platform/decode/Mp3GaplessTag.h"
#include "platform/decode/PacketIndex.h"

namespace Velk {

namespace {

// Decoded before a seek target so that the decoder's overlap and bit reservoir are filled again.
constexpr int64_t kPrerollSamples = 4 * 1152;
// A forward jump shorter than this decodes on instead of seeking.
constexpr double kDecodeOnSeconds = 0.5;
// Packets read without a decoded frame before the decoder gives up: at open (a file that decodes
// nothing is refused), and while reading (a damaged stretch this long ends the sound until the
// next seek), so that no file keeps a reader busy for long without giving audio.
constexpr int kProbePackets = 64;
constexpr int kDamagedPackets = 4096;
// Sample rates (FfmpegDecoder::kLowestRate .. kHighestRate) and channel counts the decoder
// carries; anything beyond is a damaged or crafted header.
constexpr int kMinRate = FfmpegDecoder::kLowestRate;
constexpr int kMaxRate = FfmpegDecoder::kHighestRate;
constexpr int kMaxChannels = 64;
// The lowest bit rate of any stream the decoder reads (4 kbit/s), against which a header's claimed
// length is checked.
constexpr int64_t kLowestBytesPerSecond = 500;
// Priming of an AAC stream without a container that states it.
constexpr int64_t kAdtsPriming = 1024;
// Output rates the QuickTime layer keeps; any other is converted to 44100.
constexpr int kTableRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};

int tableRate(int rate) {
  for (int entry : kTableRates)
    if (entry == rate)
      return rate;
  return 44100;
}

bool fail(std::string* error, std::string text) {
  if (error)
    *error = std::move(text);
  return false;
}

}  // namespace

std::unique_ptr<FfmpegDecoder> FfmpegDecoder::open(const std::string& path, const Layer& layer, std::string* error) {
  std::unique_ptr<FfmpegDecoder> decoder(new FfmpegDecoder);
  decoder->_path = path;
  decoder->_formatWhitelist = layer.formatWhitelist;
  decoder->_packetBudget = kProbePackets;
  decoder->_input = Ffmpeg::openInput(path, layer.formatWhitelist, error);
  if (!decoder->_input)
    return nullptr;
  // The first frames are read within the same bound as the header; the reads of playback have none.
  Ffmpeg::setDeadline(decoder->_input.get(), Ffmpeg::kOpenSeconds);
  if (!decoder->_openStream(layer, error) || !decoder->_probe(error) || !decoder->_findLength(layer, error))
    return nullptr;
  Ffmpeg::setDeadline(decoder->_input.get(), 0);
  decoder->_packetBudget = kDamagedPackets;
  return decoder;
}

FfmpegDecoder::~FfmpegDecoder() = default;

bool FfmpegDecoder::_openStream(const Layer& layer, std::string* error) {
  AVFormatContext* input = _input.get();
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream* stream = input->streams[i];
    if (layer.refuseVideo && stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
      return fail(error, "the file holds a video stream");
  }
  const AVCodec* codec = nullptr;
  _stream = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (_stream < 0 || !codec)
    return fail(error, "no audio stream that can be decoded");
  for (unsigned i = 0; i < input->nb_streams; ++i)
    input->streams[i]->discard = int(i) == _stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  const AVCodecParameters* parameters = input->streams[_stream]->codecpar;
  _inRate = parameters->sample_rate;
  const int inChannels = parameters->ch_layout.nb_channels;
  if (_inRate <= 0 || inChannels <= 0)
    return fail(error, "no sample rate or channels");
  if (_inRate < kMinRate || _inRate > kMaxRate)
    return fail(error, "a sample rate of " + std::to_string(_inRate) + " Hz");
  if (inChannels > kMaxChannels)
    return fail(error, std::to_string(inChannels) + " channels");
  _channels = std::min(inChannels, 2);
  _outRate = layer.rateTable ? tableRate(_inRate) : _inRate;
  _resampling = _outRate != _inRate;

  _decoder = codec;
  const int result = _openCodec();
  if (result < 0)
    return fail(error, "the decoder does not open: " + Ffmpeg::errorText(result));
  _packet.reset(av_packet_alloc());
  _frame.reset(av_frame_alloc());
  _held.reset(av_frame_alloc());
  const std::string demuxer = input->iformat->name;
  _indexed = demuxer == "mp3" || demuxer == "aac";
  return true;
}

int FfmpegDecoder::_openCodec() {
  _codec.reset(avcodec_alloc_context3(_decoder));
  if (!_codec)
    return AVERROR(ENOMEM);
  int result = avcodec_parameters_to_context(_codec.get(), _input->streams[_stream]->codecpar);
  if (result < 0)
    return result;
  // Positions travel through the decoder as sample counts; the decoder trims nothing itself.
  _codec->pkt_timebase = AVRational{1, _inRate};
  _codec->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
  return avcodec_open2(_codec.get(), _decoder, nullptr);
}

bool FfmpegDecoder::_probe(std::string* error) {
  // The first packet gives where the stream starts and how much the encoder put before the sound;
  // its frame stays as the first chunk.
  for (int tries = 0; tries < kProbePackets; ++tries) {
    const int result = av_read_frame(_input.get(), _packet.get());
    if (result < 0)
      return fail(error, "no audio packet: " + Ffmpeg::errorText(result));
    if (_packet->stream_index == _stream)
      break;
    av_packet_unref(_packet.get());
  }
  if (_packet->stream_index != _stream)
    return fail(error, "no audio packet");
  const AVRational timeBase = _input->streams[_stream]->time_base;
  _firstPosition = _packet->pos;
  _firstTimestamp = _packet->pts != AV_NOPTS_VALUE ? _packet->pts : 0;
  _firstSample = _indexed ? 0 : av_rescale_q(_firstTimestamp, timeBase, AVRational{1, _inRate});
  int64_t skip = 0;
  size_t size = 0;
  if (const uint8_t* data = av_packet_get_side_data(_packet.get(), AV_PKT_DATA_SKIP_SAMPLES, &size); data && size >= 4)
    skip = int64_t(data[0]) | int64_t(data[1]) << 8 | int64_t(data[2]) << 16 | int64_t(data[3]) << 24;
  // ADTS carries no word of the encoder's priming: take the usual frame of AAC encoders.
  if (skip == 0 && std::string(_input->iformat->name) == "aac")
    skip = kAdtsPriming;
  _origin = _firstSample + skip;
  _nextSample = _firstSample;
  // Hand the packet to the usual path: it goes in again as the first of the stream.
  av_packet_unref(_packet.get());
  if (!_seek(0))
    return fail(error, "the start cannot be found again");
  if (!_decodeMore())
    return fail(error, "no frame decodes within " + std::to_string(kProbePackets) + " packets");
  // WMA 1 and 2 streams say nothing of the encoder's delay, and their decoder asks to drop two
  // frames at the start; the sound starts after one, the overlap of the encoder's transform.
  const AVCodecID codec = _input->streams[_stream]->codecpar->codec_id;
  if (skip == 0 && _decoderSkip > 0 && (codec == AV_CODEC_ID_WMAV1 || codec == AV_CODEC_ID_WMAV2)) {
    _origin = _firstSample + _decoderSkip / 2;
    if (!_seek(0) || !_decodeMore())
      return fail(error, "the start cannot be found again");
  }
  return true;
}

bool FfmpegDecoder::_findLength(const Layer& layer, std::string* error) {
  const AVStream* stream = _input->streams[_stream];
  const AVRational samples{1, _inRate};
  int64_t length = -1;
  const std::string demuxer = _input->iformat->name;
  if (layer.wholeSeconds && _input->duration > 0) {
    length = _input->duration / AV_TIME_BASE * _inRate;
  } else if (demuxer == "mp3") {
    if (auto tag = readMp3GaplessTag(_path))
      length = tag->length();
  } else if (!_indexed && stream->duration > 0 && _input->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
    const int64_t start =
        stream->start_time != AV_NOPTS_VALUE ? av_rescale_q(stream->start_time, stream->time_base, samples) : 0;
    // Both parts come from the file: a sum that overflows is a claim no file can hold.
    if (__builtin_add_overflow(start, av_rescale_q(stream->duration, stream->time_base, samples), &length) ||
        __builtin_sub_overflow(length, _origin, &length))
      length = std::numeric_limits<int64_t>::max();
  }
  // A header's length is a claim: one the file's bytes cannot hold even at the lowest bit rate is
  // false, and the packets tell the truth instead.
  const int64_t bytes = avio_size(_input->pb);
  const int64_t most = (std::max<int64_t>(bytes, 0) / kLowestBytesPerSecond + 1) * _inRate;
  if (length > most) {
    qWarning("FFmpeg: %s: the header claims %lld frames, the file holds at most %lld; its frames are counted",
             _path.c_str(), static_cast<long long>(length), static_cast<long long>(most));
    length = -1;
  }
  if (length < 0) {
    // No header tells the length: count the packets (and keep the index for seeking).
    _index = PacketIndex::of(_path, _formatWhitelist);
    if (!_index || _index->empty())
      return fail(error, "the packets cannot be counted");
    length = _index->totalSamples() - (_indexed ? _origin : _origin - _firstSample);
  }
  if (length <= 0)
    return fail(error, "the file holds no frames");
  _length = _resampling ? av_rescale(length, _outRate, _inRate) : length;
  return true;
}

bool FfmpegDecoder::read(float* const* destination, int destinationChannels, int64_t start, int count) {
  if (count <= 0)
    return true;
  const int64_t end = start + count;
  auto zero = [&](int64_t from, int64_t to) {
    for (int c = 0; c < destinationChannels; ++c)
      if (destination[c])
        std::memset(destination[c] + (from - start), 0, sizeof(float) * size_t(to - from));
  };
  int64_t cursor = std::clamp<int64_t>(0, start, end);  // frames before 0 are zeros
  zero(start, cursor);
  const int64_t wanted = std::min(end, _length);
  if (cursor < wanted) {
    const int64_t decodedEnd = _chunkValid ? _chunkStart + _chunkFrames : -1;
    const bool onTrack =
        _chunkValid && _chunkStart <= cursor && (cursor < decodedEnd + int64_t(kDecodeOnSeconds * _outRate) || _ended);
    if (!onTrack && !_seek(cursor)) {
      zero(cursor, end);
      return false;
    }
  }
  while (cursor < wanted) {
    const int64_t chunkEnd = _chunkStart + _chunkFrames;
    if (_chunkValid && _chunkStart <= cursor && cursor < chunkEnd) {
      const int64_t n = std::min(wanted, chunkEnd) - cursor;
      for (int c = 0; c < std::min(destinationChannels, _channels); ++c)
        if (destination[c])
          std::memcpy(destination[c] + (cursor - start), _chunkData[c] + (cursor - _chunkStart), sizeof(float) * n);
      cursor += n;
    } else if (_chunkValid && _chunkStart > cursor) {
      // A stretch the file did not deliver (damaged data) stays silent.
      const int64_t next = std::min(_chunkStart, wanted);
      zero(cursor, next);
      cursor = next;
    } else if (_ended || !_decodeMore()) {
      _ended = true;
      break;
    }
  }
  zero(cursor, end);
  return true;
}

bool FfmpegDecoder::_seek(int64_t frame) {
  const int64_t inputFrame = _resampling ? av_rescale(frame, _inRate, _outRate) : frame;
  const int64_t target = inputFrame + _origin - kPrerollSamples;
  // Until the seek succeeds nothing is decoded; the next read tries again.
  _chunkValid = false;
  _ended = true;
  int result = 0;
  if (target <= _firstSample) {
    result = _indexed ? av_seek_frame(_input.get(), -1, _firstPosition, AVSEEK_FLAG_BYTE)
                      : av_seek_frame(_input.get(), _stream, _firstTimestamp, AVSEEK_FLAG_BACKWARD);
    _nextSample = _firstSample;
  } else if (_indexed) {
    if (!_index)
      _index = PacketIndex::of(_path, _formatWhitelist);
    if (!_index || _index->empty())
      return false;
    const PacketIndex::Entry& entry = _index->atOrBefore(target);
    result = av_seek_frame(_input.get(), -1, entry.position, AVSEEK_FLAG_BYTE);
    _nextSample = entry.sample;
  } else {
    const AVStream* stream = _input->streams[_stream];
    result = av_seek_frame(_input.get(), _stream, av_rescale_q(target, AVRational{1, _inRate}, stream->time_base),
                           AVSEEK_FLAG_BACKWARD);
  }
  // A new decoder rather than a flushed one: some keep state across a flush (the overlap of the
  // last frame, a noise generator), and a seek must decode as a fresh open does.
  if (result < 0 || _openCodec() < 0)
    return false;
  _resamplerStarted = false;
  _frameFollows = false;
  _packetsWithoutFrame = 0;
  if (_resampler)
    swr_init(_resampler.get());  // drops what it held
  _chunkValid = false;
  _draining = false;
  _ended = false;
  return true;
}

bool FfmpegDecoder::_decodeMore() {
  const AVRational timeBase = _input->streams[_stream]->time_base;
  while (true) {
    const int received = avcodec_receive_frame(_codec.get(), _frame.get());
    if (received == 0) {
      const bool stored = _appendFrame();
      av_frame_unref(_frame.get());
      if (stored)
        return true;
      continue;
    }
    if (received == AVERROR_EOF || (_draining && received != AVERROR(EAGAIN)))
      return _appendResamplerTail();
    if (_draining)
      return _appendResamplerTail();
    // Damaged data: the decoder said so for one frame and goes on with the next packet, for a while.
    if (++_packetsWithoutFrame > _packetBudget)
      return false;
    const int result = av_read_frame(_input.get(), _packet.get());
    if (result < 0) {
      avcodec_send_packet(_codec.get(), nullptr);
      _draining = true;
      continue;
    }
    if (_packet->stream_index != _stream) {
      av_packet_unref(_packet.get());
      continue;
    }
    const int64_t duration = av_rescale_q(_packet->duration, timeBase, AVRational{1, _inRate});
    int64_t sample = _nextSample;
    if (_indexed) {
      if (const PacketIndex::Entry* entry = _index ? _index->atPosition(_packet->pos) : nullptr)
        sample = entry->sample;
    } else if (_packet->pts != AV_NOPTS_VALUE) {
      sample = av_rescale_q(_packet->pts, timeBase, AVRational{1, _inRate});
    }
    _nextSample = sample + duration;
    _packet->pts = _packet->dts = sample;
    _packet->duration = duration;
    avcodec_send_packet(_codec.get(), _packet.get());
    av_packet_unref(_packet.get());
  }
}

bool FfmpegDecoder::_configureResampler() {
  const AVFrame* frame = _frame.get();
  if (_resampler && _resamplerFormat == frame->format && _resamplerRate == frame->sample_rate &&
      _resamplerChannels == frame->ch_layout.nb_channels)
    return true;
  AVChannelLayout in{};
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&frame->ch_layout) == 0)
    av_channel_layout_default(&in, frame->ch_layout.nb_channels);
  else
    av_channel_layout_copy(&in, &frame->ch_layout);
  AVChannelLayout out{};
  av_channel_layout_default(&out, _channels);
  SwrContext* resampler = nullptr;
  int result = swr_alloc_set_opts2(&resampler, &out, AV_SAMPLE_FMT_FLTP, _outRate, &in, AVSampleFormat(frame->format),
                                   frame->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&out);
  _resampler.reset(resampler);
  if (result < 0 || swr_init(resampler) < 0) {
    _resampler.reset();
    return false;
  }
  _resamplerFormat = frame->format;
  _resamplerRate = frame->sample_rate;
  _resamplerChannels = frame->ch_layout.nb_channels;
  _resamplerStarted = false;
  return true;
}

bool FfmpegDecoder::_appendFrame() {
  AVFrame* frame = _frame.get();
  // A frame's own rate and channels may differ from the header's; they are held to the same bounds.
  if (frame->nb_samples <= 0 || frame->ch_layout.nb_channels <= 0 || frame->ch_layout.nb_channels > kMaxChannels ||
      frame->sample_rate < kMinRate || frame->sample_rate > kMaxRate)
    return false;
  if (!_frameFollows) {
    // The first frame of a fresh decoder tells how much of the start the decoder would drop itself.
    const AVFrameSideData* side = av_frame_get_side_data(frame, AV_FRAME_DATA_SKIP_SAMPLES);
    _decoderSkip = side && side->size >= 4 ? AV_RL32(side->data) : 0;
  }
  int produced = 0;
  if (!_resampling && frame->format == AV_SAMPLE_FMT_FLTP && frame->ch_layout.nb_channels == _channels) {
    // Already what the reader delivers (MP3, AAC, WMA): the chunk is the frame itself, no copy.
    av_frame_unref(_held.get());
    av_frame_move_ref(_held.get(), frame);
    frame = _held.get();
    for (int c = 0; c < _channels; ++c)
      _chunkData[c] = reinterpret_cast<const float*>(frame->extended_data[c]);
    produced = frame->nb_samples;
  } else {
    if (!_configureResampler())
      return false;
    const int capacity = swr_get_out_samples(_resampler.get(), frame->nb_samples);
    for (int c = 0; c < _channels; ++c) {
      _chunk[c].resize(std::max<size_t>(_chunk[c].size(), size_t(std::max(capacity, 0))));
      _chunkData[c] = _chunk[c].data();
    }
    uint8_t* out[2] = {reinterpret_cast<uint8_t*>(_chunk[0].data()), reinterpret_cast<uint8_t*>(_chunk[1].data())};
    produced = swr_convert(_resampler.get(), out, capacity, const_cast<const uint8_t**>(frame->extended_data),
                           frame->nb_samples);
  }
  // Timestamps of coarse containers (ASF counts milliseconds) place only the first frame after a
  // seek; the frames after it follow on without a gap or an overlap. Indexed files place each
  // frame by its packet, so that damaged stretches keep their length.
  int64_t inputStart = frame->pts != AV_NOPTS_VALUE ? frame->pts : _nextSample;
  if (!_indexed && _frameFollows)
    inputStart = _nextFrameSample;
  _frameFollows = true;
  _nextFrameSample = inputStart + frame->nb_samples;
  _store(produced, inputStart);
  return produced > 0;
}

bool FfmpegDecoder::_appendResamplerTail() {
  if (!_resampling || !_resampler || !_resamplerStarted)
    return false;
  const int capacity = swr_get_out_samples(_resampler.get(), 0);
  if (capacity <= 0)
    return false;
  for (int c = 0; c < _channels; ++c) {
    _chunk[c].resize(std::max<size_t>(_chunk[c].size(), size_t(capacity)));
    _chunkData[c] = _chunk[c].data();
  }
  uint8_t* out[2] = {reinterpret_cast<uint8_t*>(_chunk[0].data()), reinterpret_cast<uint8_t*>(_chunk[1].data())};
  const int produced = swr_convert(_resampler.get(), out, capacity, nullptr, 0);
  _store(produced, 0);
  return produced > 0;
}

void FfmpegDecoder::_store(int produced, int64_t inputStart) {
  if (produced <= 0)
    return;
  if (_resampling) {
    // The resampler's output runs on from where its first input started.
    if (!_resamplerStarted) {
      _resampledNext = av_rescale(inputStart - _origin, _outRate, _inRate);
      _resamplerStarted = true;
    }
    _chunkStart = _resampledNext;
    _resampledNext += produced;
  } else {
    _chunkStart = inputStart - _origin;
  }
  _chunkFrames = produced;
  _chunkValid = true;
  _packetsWithoutFrame = 0;
}

}  // namespace Velk
