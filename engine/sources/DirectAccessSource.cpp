/*
 * Loads a track, on its own thread or inside loadFile, and serves its frames while the load is
 * still running. A normal file is streamed as it is, and its peaks come from the stored analysis
 * file or from a full pass over the audio; a file on a CD drive is decoded into a temporary raw
 * file that playback follows as it grows. Both ways report to the owner as they go. Readers reach
 * the current buffer through an atomic pointer inside a reader epoch, and a swap waits for them
 * before the old buffer is let go. loadFile and unload stop the thread before they change the
 * track's fields.
 */
#include "engine/sources/DirectAccessSource.h"

#include <QMetaObject>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "common/analysis/PeakFileManager.h"
#include "common/assert/EngineAssert.h"
#include "common/assert/RealTimeAssert.h"
#include "common/state/StateMap.h"
#include "common/state/files/ConstantsReader.h"
#include "common/state/translators/StringTranslator.h"
#include "engine/audio/Device.h"
#include "engine/core/EngineListener.h"
#include "engine/sources/AudioStreamingBuffer.h"
#include "engine/sources/CdDrive.h"
#include "engine/sources/CompressedAudioSource.h"
#include "engine/sources/FormatReaders.h"
#include "engine/sources/LoadOwner.h"
#include "engine/sources/RawAudioSource.h"
#include "engine/sources/TempFiles.h"
#include "platform/files/JuceFileNames.h"
#include "platform/readers/AudioCDReaderCache.h"
#include "platform/readers/VelkFormatReader.h"

namespace {

constexpr const char* kRmsPath = "/Constants/WaveformDisplaySampling";
constexpr const char* kVersionPath = "/Constants/PeakFileVersionNumber";
constexpr const char* kDivisorPath = "/Constants/SliceLoadingDivisor";
constexpr const char* kChangedMetaDataPath = "/Engine/Master/ChangedMetaDataFile";
constexpr int kSliceNumerator = 65510;
constexpr int kCacheSliceMultiple = 2047;
constexpr int kNormalPauseMs = 50;
constexpr int kEconomyPauseMs = 300;
// Stored peaks go to the owner in batches that end once this size is reached: at 4 bytes a value
// that is 4090 values, or 16360 bytes.
constexpr size_t kPeakSliceBytes = 16358;
constexpr int kCacheWriteBuffer = 32768;

QString qPath(const juce::File& file) {
  return QString::fromUtf8(file.getFullPathName().toRawUTF8());
}

// Root mean square, summed in double so that long runs keep their precision. The samples 0.6 and
// 0.8 give sqrt((0.36 + 0.64) / 2), about 0.71.
double rms(const float* samples, int32_t count) {
  VELK_ASSERT(count != 0);
  VELK_ASSERT(samples != 0);
  if (count == 0 || !samples)
    return 0.0;
  double sum = 0.0;
  for (int32_t i = 0; i < count; ++i)
    sum += static_cast<double>(samples[i]) * samples[i];
  return std::sqrt(sum / count);
}

}  // namespace

DirectAccessSource::DirectAccessSource(LoadOwner* owner, EngineListener* listener, Device* device)
    : juce::Thread("DirectAccessSource"),
      _owner(owner),
      _listener(listener),
      _device(device),
      _ownerThreadContext(new QObject) {
  if (StateMap* map = listener ? listener->stateMap() : nullptr) {
    _rmsProperty = map->getProperty(kRmsPath);
    _versionProperty = map->getProperty(kVersionPath);
    _divisorProperty = map->getProperty(kDivisorPath);
    _changedMetaDataProperty = map->getProperty(kChangedMetaDataPath);
    // Each constant is read once here and again on every change. The changed metadata property is
    // left out because this class only writes to it.
    for (Property* property : {_rmsProperty.get(), _versionProperty.get(), _divisorProperty.get()}) {
      if (!property)
        continue;
      _readConstant(property);
      property->addObserver(this);
    }
  }
}

DirectAccessSource::~DirectAccessSource() {
  VELK_ASSERT(!isThreadRunning());
  // A timeout of -1 waits as long as the thread needs; it must not outlive the members it works
  // on.
  stopThread(-1);
  _releaseTrack();
}

void DirectAccessSource::setCdDrivePredicate(std::function<bool(const juce::File&)> predicate) {
  _cdDrivePredicate = std::move(predicate);
}

// ---- constants --------------------------------------------------------------------------------------

void DirectAccessSource::stateChanged(Property* property) {
  _readConstant(property);
}

void DirectAccessSource::_readConstant(Property* property) {
  // The property is recognised by its pointer, and a property that is none of the three is
  // ignored. The targets are atomic because a load may read them while a change comes in.
  std::atomic<int>* target = property == _rmsProperty.get()       ? &_rmsGranularity
                             : property == _versionProperty.get() ? &_peakFileVersion
                             : property == _divisorProperty.get() ? &_sliceLoadingDivisor
                                                                  : nullptr;
  if (!target || !property->stringTranslator() || !property->stateMap())
    return;
  const int value = ConstantsReader(property->stateMap(), "").readInt(property->path().c_str(), target->load());
  // Zero or a negative value would divide by zero or never end a pass: the last valid one stays.
  if (value <= 0) {
    qWarning("DirectAccessSource: %s is %d; %d is kept", property->path().c_str(), value, target->load());
    return;
  }
  target->store(value);
}

// ---- loading ----------------------------------------------------------------------------------------

void DirectAccessSource::loadFile(const juce::File& audioFile, bool sampleMode, double bpm, bool threaded,
                                  bool trackFlag) {
  VELK_ASSERT(Velk::isRegularFile(audioFile) || AudioCDReaderCache::isCdTrackPath(audioFile.getFullPathName()));
  int drive = -1;
  int track = -1;
  AudioCDReaderCache* cds = AudioCDReaderCache::process();
  const bool cdTrack = cds && cds->parseCdaPath(audioFile.getFullPathName(), drive, track);
  // A CD audio track counts as on the drive without a further test. For other files a predicate,
  // if set, replaces the lookup in the mount table.
  const bool onCdDrive =
      cdTrack || (_cdDrivePredicate ? _cdDrivePredicate(audioFile) : Velk::isOnCdDrive(qPath(audioFile)));
  // Refusing here, before the thread is stopped, leaves the present track and its load untouched.
  // Files on a CD drive skip this test; one that does not open is reported by run instead.
  if (!onCdDrive && !isSupportedAudioFile(audioFile)) {
    _owner->reportLoadFailed();
    return;
  }
  // The loader reads the fields below without a lock, so the old one has to end before they are
  // set.
  stopThread(-1);
  // The new track replaces the old one: a cache file of the old one would otherwise stay behind.
  if (_cacheFile != juce::File())
    _releaseTrack();
  _decoded.store(false);
  _onCdDrive = onCdDrive;
  // A drive of -1 together with _onCdDrive means an ordinary file on a disc: it is cached like a
  // CD track but opened through the format readers.
  _cdDrive = cdTrack ? drive : -1;
  _cdTrack = cdTrack ? track : -1;
  _file = audioFile;
  _givenBpm = bpm;
  _sampleMode = sampleMode;
  _threaded = threaded;
  _trackFlag = trackFlag;
  // Without a thread the whole load, with its calls to the owner, is over when loadFile returns.
  if (threaded)
    startThread(juce::Thread::Priority::high);
  else
    run();
}

void DirectAccessSource::run() {
  const juce::String fileName = _owner->getFileName();
  (void)fileName;  // the owner's name of the track stays valid for the whole load
  const bool succeeded = _onCdDrive ? _cacheDecode() : _directLoad();
  if (!succeeded)
    _owner->reportLoadFailed();
}

std::shared_ptr<VelkFormatReader> DirectAccessSource::_openReader(int64_t* startOffset, int64_t* length) {
  // The reader of a drive covers more than one track, so a track is a range within it, ending
  // where the next one starts. With starts at 1000 and 5000 the offset is 1000 and the length
  // 4000.
  if (_onCdDrive && _cdDrive != -1) {
    AudioCDReaderCache* cds = AudioCDReaderCache::process();
    std::shared_ptr<VelkFormatReader> reader = cds ? cds->getReader(_cdDrive) : nullptr;
    if (!reader)
      return nullptr;
    *startOffset = cds->trackStart(_cdDrive, _cdTrack);
    *length = cds->trackStart(_cdDrive, _cdTrack + 1) - *startOffset;
    return _fitsTheDeck(*length) ? reader : nullptr;
  }
  std::shared_ptr<VelkFormatReader> reader(createFormatReader(_file));
  *startOffset = 0;
  *length = reader ? reader->lengthInSamples : 0;
  // A file that did not open has length 0, which passes the test, and the null reader is returned
  // as it is.
  return _fitsTheDeck(*length) ? reader : nullptr;
}

// The limit of 2147483647 frames is about 13.5 hours at 44100 Hz. The casts of the length to 32
// bits further on rely on this test.
bool DirectAccessSource::_fitsTheDeck(int64_t length) const {
  // Decks, buffer and owner count frames in 32 bits: a longer (or negative) length would wrap.
  if (length >= 0 && length <= std::numeric_limits<int32_t>::max())
    return true;
  qWarning("DirectAccessSource: %s claims %lld frames, more than a deck can play; it is not loaded",
           qUtf8Printable(Velk::shownFileName(_file)), static_cast<long long>(length));
  return false;
}

void DirectAccessSource::_announce(const VelkFormatReader& reader, int64_t length) {
  // Rate and length are stored first, as the later steps of the load take them from here. The play
  // range is reset last, when the owner knows both.
  _sampleRate.store(reader.sampleRate);
  _length.store(static_cast<int32_t>(length));
  _owner->announceTrack(_file, _trackFlag);
  _owner->announceLength(static_cast<int32_t>(length), reader.sampleRate);
  _owner->setSourceSampleRate(reader.sampleRate);
  _owner->resetPlayRange();
}

void DirectAccessSource::_finishDecoding(int64_t length) {
  const double rate = _sampleRate.load();
  // The second argument counts 30 for each second of the track: 7938000 frames at 44100 Hz are 180
  // seconds and give 5400. An unknown rate gives 0.
  _owner->serializeBeatMap(0, rate > 0 ? static_cast<int>(length / rate * 30) : 0);
  // Set last, because writePeakFile does nothing until this flag is up.
  _decoded.store(true);
}

// Spreads the analysis over time and tells whether the loader has to stop. The pass calls it three
// times per slice, so a paced slice waits about 150 ms at normal quality and 900 ms otherwise.
// Stopping the thread wakes it from the wait.
bool DirectAccessSource::_pause(bool qualityNormal) {
  if (_paced)
    wait(qualityNormal ? kNormalPauseMs : kEconomyPauseMs);
  return threadShouldExit();
}

// Playback can start as soon as the buffer is published; the analysis follows behind it. A stop
// request returns true, so that run does not report an abandoned load as failed.
bool DirectAccessSource::_directLoad() {
  Device* device = _device.get();
  const bool qualityNormal = device && device->isQualityNormal();
  int64_t startOffset = 0;
  int64_t length = 0;
  std::shared_ptr<VelkFormatReader> reader = _openReader(&startOffset, &length);
  if (!reader)
    return false;
  const int channels = static_cast<int>(reader->numChannels);
  VELK_ASSERT(startOffset == 0);

  _source = std::make_shared<CompressedAudioSource>(_file);
  auto buffer = std::make_shared<AudioStreamingBuffer>(_source);
  buffer->setLength(static_cast<int32_t>(length));
  // The buffer goes live before the owner hears of the track: the owner's play range places the
  // cursors that keep the track's start resident, and cursors set before would reach the old one.
  _publishBuffer(buffer);
  _announce(*reader, length);

  const bool analysisRead = _readPeakFile();
  if (analysisRead) {
    _finishDecoding(length);
    _sendDecoded();
  } else {
    if (EngineListener* listener = _listener.get(); listener && _owner->deckIndex() != -1)
      listener->quickCuesChanged(_owner->deckIndex());
    const int rmsGranularity = _rmsGranularity.load();
    // A slice is a whole number of peak windows, so no window spans two slices and only the
    // track's last one can be shorter. With a divisor of 10 and a granularity of 100 it has 6551 *
    // 100 = 655100 frames. The lower bound of 1 covers divisors above 65510, where a slice of 0
    // would keep the loop from advancing.
    const int32_t slice = std::max(1, kSliceNumerator / _sliceLoadingDivisor.load()) * rmsGranularity;
    VELK_ASSERT(slice % rmsGranularity == 0);
    juce::AudioBuffer<float> samples(2, slice);
    samples.clear();
    std::shared_ptr<VelkFormatReader> analysisReader = _openReader(&startOffset, &length);
    if (!analysisReader)
      return false;
    // This second reader belongs to the pass alone, and is prepared for a whole slice before its
    // first read.
    analysisReader->setMaxBufferSize(slice);
    _peaks.reset();
    for (int64_t p = 0; p < length; p += slice) {
      // Leaving early keeps _decoded false, so the partial peaks never reach the analysis file.
      if (threadShouldExit())
        return true;
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(slice, length - p));
      analysisReader->read(&samples, 0, n, startOffset + p, true, true);
      if (_pause(qualityNormal))
        return true;
      float* left = samples.getWritePointer(0);
      float* right = channels > 1 ? samples.getWritePointer(1) : nullptr;
      _computePeaks(left, right, n);
      if (_pause(qualityNormal))
        return true;
      // The last argument is true for the final slice only: with 250 frames in slices of 100, p is
      // 200, n is 50 and the sum meets the length.
      _owner->analyseBlock(left, right, n, this, p + n == length);
      if (_pause(qualityNormal))
        return true;
    }
    // The order matters: the flag has to be up for the file to be written, and the listener hears
    // of the track once that has been tried.
    _finishDecoding(length);
    writePeakFile();
    _sendDecoded();
  }
  _announceChangedMetaData();
  if (_sampleMode)
    _applySampleTempo(analysisRead);
  return true;
}

void DirectAccessSource::_sendDecoded() {
  const int deck = _owner->deckIndex();
  // Samples, and owners with no deck (index -1), are not announced as decoded.
  if (_sampleMode || deck == -1)
    return;
  if (EngineListener* listener = _listener.get())
    listener->trackDecoded(deck);
}

void DirectAccessSource::_announceChangedMetaData() {
  // The queued call holds its own reference, which keeps the property alive until it has run. If
  // _ownerThreadContext is destroyed first, Qt drops the call.
  ilx::RefPtr<Property> property = _changedMetaDataProperty;
  if (!property)
    return;
  // The tempo comes first, then a slash and the full path: 128.5 and /music/a.wav become
  // 128.5//music/a.wav. The path is appended after arg has run, so a percent sign in it is not
  // taken for a placeholder.
  const QString text = QStringLiteral("%1/").arg(QString::number(_owner->getCurrentBpm(), 'g', 6)) + qPath(_file);
  // The state tree changes on the thread that owns it.
  QMetaObject::invokeMethod(
      _ownerThreadContext.get(),
      [property, text] { property->setState(StringTranslator::createInitialState(text.toUtf8()), true); },
      Qt::QueuedConnection);
}

void DirectAccessSource::_applySampleTempo(bool analysisRead) {
  // What the analysis file held has precedence over a given or guessed tempo.
  if (analysisRead)
    return;
  const int32_t length = _length.load();
  // A given tempo of -1 asks for a guess, which takes the sample to be four beats long: 88200
  // frames at 44100 Hz are 2 seconds, a beat is 0.5 seconds and the tempo 120. Zero and other
  // negative values leave the tempo alone.
  if (_givenBpm == -1.0) {
    if (length > 0) {
      const double bpm = 60.0 / (length * 0.25 / _sampleRate.load());
      qDebug("%s(%d) : Guessed tempo to: %s", __FILE__, __LINE__, qUtf8Printable(QString::number(bpm, 'g', 9)));
      _owner->setTrackBpm(bpm);
      _owner->setReferenceBpm(bpm);
    }
  } else if (_givenBpm > 0) {
    _owner->setTrackBpm(_givenBpm);
    _owner->setReferenceBpm(_givenBpm);
  }
  _owner->setBeatGridOffset(0);
  _owner->resetPlayRange();
  // _directLoad wrote the record before this tempo was set, so it is written once more.
  writePeakFile();
}

bool DirectAccessSource::_cacheDecode() {
  int64_t startOffset = 0;
  int64_t length = 0;
  std::shared_ptr<VelkFormatReader> reader = _openReader(&startOffset, &length);
  if (!reader)
    return false;
  const QString cachePath = Velk::makeTempFilePath(QStringLiteral(".raw"));
  if (cachePath.isEmpty())
    return false;
  // From here on the file belongs to this object: _releaseTrack deletes it, also after a decode
  // that failed halfway.
  _cacheFile = juce::File(juce::String::fromUTF8(cachePath.toUtf8().constData()));
  juce::FileOutputStream cache(_cacheFile, kCacheWriteBuffer);
  if (!cache.openedOk())
    return false;
  const int channels = static_cast<int>(reader->numChannels);
  // One channel goes to both sides; more than two are not expected of a CD drive's files.
  VELK_ASSERT(channels == 1 || channels == 2);

  try {
    // A source that cannot be set up throws, which becomes an ordinary failed load here.
    _source = std::make_shared<RawAudioSource>(cachePath);
  } catch (const std::exception&) {
    return false;
  }
  auto buffer = std::make_shared<AudioStreamingBuffer>(_source);
  _publishBuffer(buffer);  // before the owner places its cursors (see _directLoad)
  _announce(*reader, length);

  const int rmsGranularity = _rmsGranularity.load();
  // As in _directLoad, a slice holds whole peak windows: a granularity of 100 gives 204700 frames.
  const int32_t slice = rmsGranularity * kCacheSliceMultiple;
  VELK_ASSERT(slice % rmsGranularity == 0);
  juce::AudioBuffer<float> samples(2, slice);
  samples.clear();
  std::vector<float> interleaved(2 * static_cast<size_t>(slice));
  _peaks.reset();
  reader->setMaxBufferSize(slice);
  AudioCDReaderCache* cds = _cdDrive != -1 ? AudioCDReaderCache::process() : nullptr;
  for (int64_t p = 0; p < length; p += slice) {
    if (threadShouldExit())
      return false;
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(slice, length - p));
    if (cds) {
      // The drive's reader is shared through the cache, so reads take the cache's lock. It is held
      // for one slice at a time, which lets others in between slices.
      std::lock_guard<std::mutex> guard(cds->readLock());
      reader->read(&samples, 0, n, startOffset + p, true, true);
    } else {
      reader->read(&samples, 0, n, startOffset + p, true, true);
    }
    const float* left = samples.getReadPointer(0);
    const float* right = samples.getReadPointer(1);  // a copy of the left one for a mono file
    // For a mono file the right side is passed as null, so that its copy is not analysed as a
    // second channel. The cache below still gets both sides.
    _computePeaks(left, channels > 1 ? right : nullptr, n);
    _owner->analyseBlock(samples.getWritePointer(0), channels > 1 ? samples.getWritePointer(1) : nullptr, n, this,
                         p + n == length);
    for (int32_t i = 0; i < n; ++i) {
      // Frame i takes the floats 2i and 2i + 1, left before right, so frame 5 is at 10 and 11 of
      // its slice.
      interleaved[2 * i] = left[i];
      interleaved[2 * i + 1] = right[i];
    }
    cache.write(interleaved.data(), sizeof(float) * 2 * static_cast<size_t>(n));
    // The data has to be in the file before setLength allows the buffer to read up to it; the
    // other order could play frames not yet written.
    cache.flush();
    buffer->setLength(static_cast<int32_t>(p + n));
  }
  _finishDecoding(length);
  _sendDecoded();
  return true;
}

// ---- peaks and the analysis file --------------------------------------------------------------------

void DirectAccessSource::_computePeaks(const float* left, const float* right, int32_t frames) {
  const int rmsGranularity = _rmsGranularity.load();
  juce::MemoryBlock slice;
  // Each window gives one float, for stereo the mean of both sides' values. With a granularity of
  // 100, 250 frames make windows of 100, 100 and 50. The values are kept in _peaks for the
  // analysis file and sent to the owner at once.
  for (int32_t i = 0; i < frames; i += rmsGranularity) {
    const int32_t k = std::min(rmsGranularity, frames - i);
    double value = rms(left + i, k);
    if (right)
      value = (value + rms(right + i, k)) * 0.5;
    const float peak = static_cast<float>(value);
    _peaks.write(&peak, sizeof peak);
    slice.append(&peak, sizeof peak);
  }
  _owner->sendPeaks(slice);
}

void DirectAccessSource::writePeakFile() {
  // Peaks of an unfinished pass are not stored, and tracks from a CD drive get no analysis file.
  if (!_decoded.load() || _onCdDrive)
    return;
  PeakFileManager* manager = PeakFileManager::instance();
  if (!manager)
    return;
  juce::MemoryOutputStream record(256);
  if (!_owner->writeAnalysis(record))
    return;
  // The peak block follows the owner's record: its size in bytes, then the floats. _readPeakBlock
  // reads the same order, so both have to change together.
  record.writeInt(static_cast<int>(_peaks.getDataSize()));
  record.write(_peaks.getData(), _peaks.getDataSize());
  manager->writePeakFile(_file, record.getMemoryBlock(), _owner->getBpm());
}

bool DirectAccessSource::_readPeakFile() {
  PeakFileManager* manager = PeakFileManager::instance();
  int32_t version = PeakFileManager::kVersion;
  juce::MemoryBlock data;
  if (manager)
    manager->readPeakData(data, _file, version);
  _peakFileVersion.store(version);
  if (data.isEmpty())
    return false;
  // The stream reads from data without copying it, so data has to outlive it.
  juce::MemoryInputStream in(data, false);
  // The owner's record comes first and must be read whole, as the peak block starts where it ends.
  const bool recordRead = !in.isExhausted() && _owner->readAnalysis(in, version);
  if (!recordRead || !_readPeakBlock(in)) {
    // A record read whole before its peak block failed left its beat grid with the owner: the new
    // analysis starts from a fresh one, as at the load's start.
    if (recordRead)
      _owner->setSourceSampleRate(_sampleRate.load());
    qWarning("The analysis file of %s does not read back; the track is analysed again",
             qUtf8Printable(Velk::shownFileName(_file)));
    return false;
  }
  return true;
}

bool DirectAccessSource::_readPeakBlock(juce::InputStream& in) {
  // Clears what an earlier track left, so that old and new peaks do not mix.
  _peaks.reset();
  if (in.getNumBytesRemaining() < 4)
    return false;
  int64_t remainingLength = in.readInt();
  // A count the file cannot hold (damaged or hostile) would keep loader and engine busy for ever.
  if (remainingLength < 0 || remainingLength > in.getNumBytesRemaining()) {
    qWarning("The peak block of %s claims %lld bytes, %lld are left", qUtf8Printable(Velk::shownFileName(_file)),
             static_cast<long long>(remainingLength), static_cast<long long>(in.getNumBytesRemaining()));
    return false;
  }
  // Every analysed track with frames has peaks: a block without any is damage, and the track would
  // show no waveform until analysed again.
  if (remainingLength == 0 && _length.load() > 0) {
    qWarning("The peak block of %s holds no peaks", qUtf8Printable(Velk::shownFileName(_file)));
    return false;
  }
  juce::MemoryBlock slice;
  // The count is in bytes. A block of 40000 is sent as two batches of 16360 and, after the loop,
  // the remaining 7280.
  while (remainingLength >= 4) {
    const float value = in.readFloat();
    _peaks.write(&value, sizeof value);
    slice.append(&value, sizeof value);
    if (slice.getSize() >= kPeakSliceBytes) {
      _owner->sendPeaks(slice);
      slice.reset();
    }
    remainingLength -= 4;
  }
  VELK_ASSERT(remainingLength == 0);
  _owner->sendPeaks(slice);
  return true;
}

// ---- unloading and the audio thread's reads ---------------------------------------------------------

void DirectAccessSource::_publishBuffer(std::shared_ptr<AudioStreamingBuffer> buffer) {
  // New readers see the new pointer first, then synchronize waits for those that may still use the
  // old one, and only then is the old buffer released. Assigning _buffer earlier could free it
  // under a reader.
  _liveBuffer.store(buffer.get());
  _bufferReaders.synchronize();
  _buffer = std::move(buffer);
}

void DirectAccessSource::_releaseTrack() {
  // The buffer goes first, then the source, and the cache file last, when playback no longer reads
  // from it.
  _publishBuffer(nullptr);
  _source.reset();
  if (_cacheFile != juce::File()) {
    const bool result = _cacheFile.deleteFile();
    VELK_ASSERT(result);
    _cacheFile = juce::File();
  }
}

void DirectAccessSource::unload(bool savePeakFile) {
  // With the loader stopped, _decoded and the peaks no longer change. The analysis has to be
  // written before _file is cleared, since it is stored under that name.
  stopThread(-1);
  if (_decoded.load() && !_sampleMode && !_onCdDrive && savePeakFile)
    writePeakFile();
  _releaseTrack();
  _decoded.store(false);
  _file = juce::File();
}

bool DirectAccessSource::readFrame(int32_t frame, bool reverse, double* left, double* right) {
  // Inside a block the block's stay covers the buffer: no reader's stay (two atomic
  // read-modify-writes) for every frame.
  if (_inBlock)
    return _readFrameOf(_blockBuffer, frame, reverse, left, right);
  ReaderEpochs::Scope reading(_bufferReaders);
  return _readFrameOf(_liveBuffer.load(), frame, reverse, left, right);
}

bool DirectAccessSource::_readFrameOf(AudioStreamingBuffer* buffer, int32_t frame, bool reverse, double* left,
                                      double* right) {
  // With no track loaded, silence counts as served, so a caller does not wait for a frame that
  // will not come.
  if (!buffer) {
    *left = *right = 0.0;
    return true;
  }
  float l = 0.0f;
  float r = 0.0f;
  const bool served = buffer->getFrame(frame, reverse, &l, &r);
  *left = l;
  *right = r;
  return served;
}

void DirectAccessSource::setCursor(int32_t position, int32_t cursor) {
  ReaderEpochs::Scope reading(_bufferReaders);
  // Without a live buffer the position is dropped, which is why a load publishes its buffer before
  // the owner places cursors. The buffer takes the two arguments in the opposite order.
  if (AudioStreamingBuffer* buffer = _liveBuffer.load())
    buffer->setCursor(cursor, position);
}

void DirectAccessSource::readFrameInterpolated(double position, bool reverse, double* left, double* right) {
  if (_inBlock) {
    // Whole positions read the same either way, so the block's choice holds for every frame.
    if (!_blockBuffer)
      *left = *right = 0.0;
    else if (!_blockBuffer->readResidentInterpolated(position, _blockCubic, left, right))
      _blockBuffer->readInterpolated(position, reverse, _blockCubic, left, right);
    return;
  }
  ReaderEpochs::Scope reading(_bufferReaders);
  AudioStreamingBuffer* buffer = _liveBuffer.load();
  if (!buffer) {
    *left = *right = 0.0;
    return;
  }
  // A whole frame reads the same either way; the Device is only asked (a weak-link lookup) between
  // frames.
  bool cubic = false;
  if (position != std::floor(position)) {
    Device* device = _device.get();
    cubic = device && device->isQualityNormal();
  }
  buffer->readInterpolated(position, reverse, cubic, left, right);
}

void DirectAccessSource::readFramesInterpolated(const double* positions, int32_t count, bool reverse, double* left,
                                                double* right) {
  // Outside a block, or in one without a track, the single read handles each frame and gives
  // silence where there is no buffer.
  if (!_inBlock || !_blockBuffer) {
    for (int32_t i = 0; i < count; ++i)
      readFrameInterpolated(positions[i], reverse, left + i, right + i);
    return;
  }
  for (int32_t i = 0; i < count;) {
    // The call returns how many frames it served before the first one that is not resident. If 40
    // of 64 are served, frame 40 gets the full read and the loop goes on at 41, so every round
    // moves forward.
    i += _blockBuffer->readResidentInterpolated(positions + i, count - i, _blockCubic, left + i, right + i);
    if (i < count) {
      // A frame outside the blocks read last: the full read, which may bring its block in for the
      // frames after it.
      _blockBuffer->readInterpolated(positions[i], reverse, _blockCubic, left + i, right + i);
      ++i;
    }
  }
}

DirectAccessSource::BlockReads::BlockReads(DirectAccessSource* source) : _source(source) {
  if (!_source)
    return;
  VELK_RT_ASSERT(!_source->_inBlock);
  // Entering comes before the pointer is loaded; otherwise _publishBuffer could release the buffer
  // in between. The block then keeps this one buffer and one quality setting, even if a new track
  // is published meanwhile.
  _readers = _source->_bufferReaders.enter();
  _source->_blockBuffer = _source->_liveBuffer.load();
  Device* device = _source->_device.get();
  _source->_blockCubic = device && device->isQualityNormal();
  _source->_inBlock = true;
}

DirectAccessSource::BlockReads::~BlockReads() {
  if (!_source)
    return;
  // Leaving comes last: from then on a waiting _publishBuffer may release the buffer, so nothing
  // here may still point to it.
  _source->_inBlock = false;
  _source->_blockBuffer = nullptr;
  _source->_bufferReaders.leave(_readers);
}

bool DirectAccessSource::isResident(int32_t frame) {
  ReaderEpochs::Scope reading(_bufferReaders);
  AudioStreamingBuffer* buffer = _liveBuffer.load();
  return buffer && buffer->isResident(frame);
}

bool DirectAccessSource::isWindowPending() {
  ReaderEpochs::Scope reading(_bufferReaders);
  AudioStreamingBuffer* buffer = _liveBuffer.load();
  return buffer && buffer->isWindowPending();
}

bool DirectAccessSource::readFrames(int32_t start, int32_t count, float* left, float* right) {
  ReaderEpochs::Scope reading(_bufferReaders);
  AudioStreamingBuffer* buffer = _liveBuffer.load();
  // Unlike readFrame, this returns false when no track is loaded, though it fills in silence as
  // well.
  if (buffer)
    return buffer->readFrames(start, count, left, right);
  std::fill(left, left + count, 0.0f);
  std::fill(right, right + count, 0.0f);
  return false;
}

const float* DirectAccessSource::getWindowSamples(int32_t channel, int32_t start, int32_t count) {
  ReaderEpochs::Scope reading(_bufferReaders);
  AudioStreamingBuffer* buffer = _liveBuffer.load();
  // With no track loaded there are no samples to point to, and the result is null.
  return buffer ? buffer->windowSamples(channel, start, count) : nullptr;
}
