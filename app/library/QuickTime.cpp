/*
 * Carries the browser's QuickTime calls over to the FFmpeg layer: set-up, the check for the needed
 * decoder and demuxer, and opening a movie, where a null result is logged and reported as
 * kQTCannotDecode.
 */
#include "app/library/QuickTime.h"

#include <QtGlobal>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/decode/QuickTimeLayer.h"

void initializeQuickTime() {
  Velk::Ffmpeg::setUpOnce();
}

bool isQuickTimePresent() {
  return avcodec_find_decoder(AV_CODEC_ID_AAC) && av_find_input_format("mov");
}

void terminateQuickTime() {}

Velk::Ffmpeg::Input openQuickTimeMovie(const std::string& path, int* error) {
  std::string reason;
  Velk::Ffmpeg::Input movie = Velk::Ffmpeg::openInput(path, Velk::kQuickTimeLayer.formatWhitelist, &reason);
  if (!movie)
    qWarning("QuickTime: %s does not open: %s", path.c_str(), reason.c_str());
  if (error)
    *error = movie ? 0 : kQTCannotDecode;
  return movie;
}
