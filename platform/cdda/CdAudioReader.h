#pragma once
// The reader of one audio CD drive: the whole disc as one stream of 44.1 kHz 16-bit stereo frames
// (delivered as float), with the frame at which each track starts. Readers are shared by every
// track loaded from the drive and read only under the CD reader cache's lock.

#include <cstdint>

#include "platform/readers/VelkFormatReader.h"

namespace Velk {

class CdAudioReader : public VelkFormatReader {
public:
  using VelkFormatReader::VelkFormatReader;

  /// Audio tracks on the disc.
  virtual int trackCount() const = 0;
  /// The frame at which track (0 is the disc's first) starts; trackCount() gives the disc's end.
  virtual int64_t trackStart(int track) const = 0;
};

}  // namespace Velk
