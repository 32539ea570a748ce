#pragma once
// A CD drive (or a disc image) read through libcdio, with cdparanoia's error correction where the
// drive allows it: 2352-byte sectors of 588 stereo frames, frame 0 at the disc's sector 0.

#include <memory>
#include <string>
#include <vector>

#include "platform/cdda/CdAudioReader.h"

typedef struct _CdIo CdIo_t;
typedef struct cdrom_drive_s cdrom_drive_t;
typedef struct cdrom_paranoia_s cdrom_paranoia_t;

namespace Velk {

class CdDiscReader : public CdAudioReader {
public:
  static constexpr int kFramesPerSector = 588;

  /// The reader of the drive (a device path, or an image file libcdio reads), or null.
  static std::shared_ptr<CdAudioReader> open(const std::string& source);
  ~CdDiscReader() override;

  int trackCount() const override { return static_cast<int>(_trackStarts.size()) - 1; }
  int64_t trackStart(int track) const override;
  bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                   juce::int64 startSampleInFile, int numSamples) override;

private:
  CdDiscReader();
  bool _readSector(int32_t sector);

  CdIo_t* _cdio = nullptr;
  cdrom_drive_t* _drive = nullptr;        // cdparanoia's view of the drive, when it has one
  cdrom_paranoia_t* _paranoia = nullptr;  // then reads go through it
  std::vector<int64_t> _trackStarts;      // frames; the last entry is the disc's end
  int32_t _bufferedSector = -1;           // the sector _sector holds
  int32_t _nextParanoiaSector = -1;       // where paranoia's cursor stands
  int16_t _sector[2 * kFramesPerSector] = {};
};

}  // namespace Velk
