#pragma once
// The panel's QuickTime start-up and movie opening, on the FFmpeg layer the engine's QuickTime
// reader uses too: AAC, MP4 and M4A files, opened by the MP4 and ADTS demuxers only, from local
// files only. Results of the QuickTime helpers are 0 or one of the codes below.

#include <cstdint>
#include <string>

#include "platform/decode/FfmpegInput.h"

/// A caller's mistake: a byte count out of range, a missing buffer, no movie or extraction.
constexpr int kQTBadArgument = -1;
/// The file cannot be opened or decoded (any more).
constexpr int kQTCannotDecode = -2;

/// A four-character code as the number QuickTime compares: fourCC("mp4a") is 0x6D703461.
constexpr uint32_t fourCC(const char (&code)[5]) {
  return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
         uint32_t(uint8_t(code[3]));
}

/// Sets the decoding layer up for the process (idempotent, any thread); its warnings go to the
/// process's log. The browser controller calls it when it is created.
void initializeQuickTime();
/// Whether AAC, MP4 and M4A files can be opened at all: the FFmpeg build has the AAC decoder and
/// the MP4 demuxer. The browser offers those files, and the QuickTime reader opens them, only then.
bool isQuickTimePresent();
/// The counterpart for the browser controller's destruction: the layer holds nothing that outlives
/// the movies, so nothing is released.
void terminateQuickTime();

/// The movie of the file at path (UTF-8) with its stream information read, or null. *error is 0,
/// or kQTCannotDecode with the reason logged (error may be null).
Velk::Ffmpeg::Input openQuickTimeMovie(const std::string& path, int* error = nullptr);
