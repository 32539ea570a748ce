/*
 * Opens a CD drive or disc image through libcdio and serves its audio as floats, one buffered
 * sector at a time. open builds the track table and sets up cdparanoia if it can; readSamples then
 * splits a request at sector borders and has _readSector fill the buffer for each piece. The
 * buffer, its sector number and cdparanoia's read position carry over between calls, so reads on
 * one reader must not overlap.
 */
#include "platform/cdda/CdDiscReader.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <QtGlobal>
#include <cstring>
#include <iterator>
#include <mutex>

namespace Velk {

namespace {

// libcdio's warnings go to the engine log instead of the standard error; any thread.
void logToEngine(cdio_log_level_t level, const char* message) {
  if (level >= CDIO_LOG_WARN)
    qWarning("libcdio: %s", message);
}

}  // namespace

CdDiscReader::CdDiscReader() : CdAudioReader(nullptr, "CD Audio") {
  sampleRate = 44100.0;
  bitsPerSample = 32;
  numChannels = 2;
  usesFloatingPointData = true;
}

std::shared_ptr<CdAudioReader> CdDiscReader::open(const std::string& source) {
  static std::once_flag logging;
  // libcdio keeps one log handler for the whole process, so it is installed once, before the first
  // cdio_open.
  std::call_once(logging, [] { cdio_log_set_handler(&logToEngine); });
  std::shared_ptr<CdDiscReader> reader(new CdDiscReader);
  reader->_cdio = cdio_open(source.c_str(), DRIVER_UNKNOWN);
  if (!reader->_cdio) {
    qWarning("No CD drive or disc image at %s", source.c_str());
    return nullptr;
  }
  const track_t first = cdio_get_first_track_num(reader->_cdio);
  const track_t count = cdio_get_num_tracks(reader->_cdio);
  if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0) {
    qWarning("No disc in %s", source.c_str());
    return nullptr;
  }
  for (track_t t = first; t < first + count; ++t)
    reader->_trackStarts.push_back(int64_t(cdio_get_track_lsn(reader->_cdio, t)) * kFramesPerSector);
  // The lead-out is stored as one extra entry, which gives the last track an end and the disc its
  // length.
  reader->_trackStarts.push_back(int64_t(cdio_get_track_lsn(reader->_cdio, CDIO_CDROM_LEADOUT_TRACK)) *
                                 kFramesPerSector);
  reader->lengthInSamples = reader->_trackStarts.back();
  // cdparanoia re-reads and stitches damaged stretches; an image or a drive it cannot drive is
  // read plainly.
  reader->_drive = cdio_cddap_identify_cdio(reader->_cdio, CDDA_MESSAGE_FORGETIT, nullptr);
  // If either step fails, _paranoia stays null and _readSector takes the plain path.
  if (reader->_drive && cdio_cddap_open(reader->_drive) == 0) {
    reader->_paranoia = cdio_paranoia_init(reader->_drive);
    if (reader->_paranoia)
      cdio_paranoia_modeset(reader->_paranoia, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
  }
  return reader;
}

CdDiscReader::~CdDiscReader() {
  // Reverse order of creation: cdparanoia works on the drive, and the drive on _cdio, which its
  // close call leaves open.
  if (_paranoia)
    cdio_paranoia_free(_paranoia);
  if (_drive)
    cdio_cddap_close_no_free_cdio(_drive);
  if (_cdio)
    cdio_destroy(_cdio);
}

int64_t CdDiscReader::trackStart(int track) const {
  if (track < 0 || _trackStarts.empty())
    return 0;
  // With 10 tracks there are 11 entries: index 10 and anything above give the lead-out.
  return _trackStarts[std::min<size_t>(size_t(track), _trackStarts.size() - 1)];
}

bool CdDiscReader::_readSector(int32_t sector) {
  if (sector == _bufferedSector)
    return true;
  // Cleared first, so that a failed read is tried again instead of being served from the old
  // buffer.
  _bufferedSector = -1;
  if (_paranoia) {
    // cdparanoia moves on by one sector per read, so only a break in the sequence needs a seek.
    if (sector != _nextParanoiaSector)
      cdio_paranoia_seek(_paranoia, sector, SEEK_SET);
    const int16_t* data = cdio_paranoia_read(_paranoia, nullptr);
    _nextParanoiaSector = sector + 1;
    if (!data)
      return false;
    std::memcpy(_sector, data, sizeof _sector);
  } else {
    uint8_t bytes[sizeof _sector];
    if (cdio_read_audio_sector(_cdio, bytes, sector) != DRIVER_OP_SUCCESS)
      return false;
    // The disc's samples are little-endian.
    for (size_t i = 0; i < std::size(_sector); ++i)
      _sector[i] = int16_t(uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
  }
  _bufferedSector = sector;
  return true;
}

bool CdDiscReader::readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                               juce::int64 startSampleInFile, int numSamples) {
  // The int buffers carry floats, as usesFloatingPointData announces; null channels are skipped.
  float* destination[2] = {};
  for (int c = 0; c < std::min(numDestChannels, 2); ++c)
    if (destChannels[c])
      destination[c] = reinterpret_cast<float*>(destChannels[c]) + startOffsetInDestBuffer;
  bool complete = true;
  for (int i = 0; i < numSamples;) {
    const int64_t frame = startSampleInFile + i;
    const int32_t sector = int32_t(frame / kFramesPerSector);
    const int within = int(frame % kFramesPerSector);
    // With 588 frames per sector, frame 1000 lies 412 into sector 1, so this piece has at most 176
    // frames.
    const int n = std::min(numSamples - i, kFramesPerSector - within);
    const bool available = frame >= 0 && frame < lengthInSamples && _readSector(sector);
    // Silence past the disc's end still counts as complete; an unreadable sector does not, yet the
    // loop carries on.
    complete = complete && (available || frame >= lengthInSamples);
    for (int c = 0; c < 2; ++c) {
      if (!destination[c])
        continue;
      for (int k = 0; k < n; ++k)
        destination[c][i + k] = available ? _sector[2 * (within + k) + c] / 32768.0f : 0.0f;
    }
    i += n;
  }
  return complete;
}

}  // namespace Velk
