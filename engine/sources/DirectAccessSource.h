#pragma once
// The track loader: every deck, sampler, metronome and preview source owns one. It loads a track on
// its own thread: opens a reader, creates the streaming source and buffer so that the track plays at
// once, then restores the analysis from the track's analysis file or decodes the whole track once
// (waveform peaks, beat detection through the owner) and writes the analysis file. Tracks on a CD
// drive are decoded completely into a private cache file, which serves playback while decoding goes
// on. Progress goes to the owner (LoadOwner) and, for a deck, to the engine listener.
//
// Threads: the owner's thread (usually the engine thread) calls loadFile, unload, writePeakFile and
// the getters, and setCursor; the loader thread runs run(); the audio thread calls readFrame and
// getWindowSamples. loadFile and unload stop a running load before they touch the fields. The
// buffer the audio thread reads is published through _liveBuffer: a reader enters _bufferReaders
// before loading the pointer, and a replaced buffer is released only after those readers left, so
// the audio thread never locks and never sees a freed buffer.

#include <juce_core/juce_core.h>

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>

#include "common/analysis/ReaderEpochs.h"
#include "common/state/Property.h"
#include "common/state/RefCounted.h"

class AudioSource;
class AudioStreamingBuffer;
class Device;
class EngineListener;
class LoadOwner;
class VelkFormatReader;

class DirectAccessSource : public juce::Thread, public Property::Observer {
public:
  /// Constants without a value in the constants file.
  static constexpr int kDefaultRmsGranularity = 256;
  static constexpr int kDefaultSliceLoadingDivisor = 256;
  static constexpr int kDefaultPeakFileVersion = 11;

  DirectAccessSource(LoadOwner* owner, EngineListener* listener, Device* device);
  ~DirectAccessSource() override;

  /// Starts loading file (the owner calls it only for an existing file); an unsupported file not on
  /// a CD drive is refused at once through the owner's reportLoadFailed.
  void loadFile(const juce::File& file, bool sampleMode, double bpm, bool threaded, bool trackFlag);
  /// Ends the current track; writes the analysis file first when asked and decoded.
  void unload(bool savePeakFile);
  /// Writes the analysis file now (decoded tracks not on a CD drive).
  void writePeakFile();

  int32_t getPeakFileVersion() const { return _peakFileVersion.load(); }
  int32_t length() const { return _length.load(); }
  double sampleRate() const { return _sampleRate.load(); }
  bool isDecoded() const { return _decoded.load(); }
  bool trackFlag() const { return _trackFlag; }
  /// Loaded as a sampler's sample (the owner's thread, or the loader's during a load).
  bool sampleMode() const { return _sampleMode; }
  juce::String fullPath() const { return _file.getFullPathName(); }
  /// The decoded cache file of a CD-drive track, empty otherwise.
  juce::File cacheFile() const { return _cacheFile; }

  /// One frame of the track widened to double; 0, 0 (and true) without a buffer. Audio thread.
  bool readFrame(int32_t frame, bool reverse, double* left, double* right);
  /// The frame at a fractional position (AudioStreamingBuffer::readInterpolated), cubic while the
  /// Device's quality is NORMAL, linear without a Device; 0, 0 without a buffer. Audio thread.
  void readFrameInterpolated(double position, bool reverse, double* left, double* right);
  /// readFrameInterpolated for count positions, into left[i] and right[i]: the same values, with
  /// the frames that lie in the streaming blocks read last interpolated in one pass. Audio thread.
  void readFramesInterpolated(const double* positions, int32_t count, bool reverse, double* left, double* right);

  /// One block of the audio thread's reads. While it lives, readFrame and readFrameInterpolated take
  /// the buffer (and the latter the choice of cubic or linear) found once when it began instead of
  /// looking them up for every frame, and interpolates frames of the streaming block read last
  /// straight from its samples. The values read are the same; a track published during the block
  /// (which waits for the block to end) and a quality change are heard from the next block on.
  /// Audio thread, one at a time per source; a null source reads nothing.
  class BlockReads {
  public:
    explicit BlockReads(DirectAccessSource* source);
    ~BlockReads();
    BlockReads(const BlockReads&) = delete;
    BlockReads& operator=(const BlockReads&) = delete;

  private:
    DirectAccessSource* const _source;
    int _readers = 0;
  };
  /// Whether frame's audio is in memory now; asks for nothing (tests, which render faster than
  /// real time, wait for it).
  bool isResident(int32_t frame);
  /// Whether the window block is moving: asked for at a new place and not filled there yet (tests,
  /// which render faster than real time, wait for it as for residency).
  bool isWindowPending();
  /// count frames from start, for a reader thread beside the audio thread (a deck's stretch worker);
  /// see AudioStreamingBuffer::readFrames. False when any frame read as silence because its audio is
  /// not in memory yet (or no track is loaded).
  bool readFrames(int32_t start, int32_t count, float* left, float* right);
  /// Cursor 0..8 (0 track start, 1 loop in, 2 loop out, 3 main cue, 4..8 quick cues). Owner thread.
  void setCursor(int32_t position, int32_t cursor);
  /// count contiguous samples of a channel from frame start, or null while not available. Audio
  /// thread.
  const float* getWindowSamples(int32_t channel, int32_t start, int32_t count);

  void stateChanged(Property* property) override;

  // ---- seams ---------------------------------------------------------------------------------------
  /// Replaces the CD-ROM drive test (default: Velk::isOnCdDrive, or a CD track path).
  void setCdDrivePredicate(std::function<bool(const juce::File&)> predicate);
  /// Without pace the analysis pass does not pause between its steps (tests and benchmarks).
  void setPaced(bool paced) { _paced = paced; }

protected:
  void run() override;

private:
  bool _directLoad();
  bool _cacheDecode();
  /// A reader for the track with its start offset and length (CD tracks: the drive's shared one).
  std::shared_ptr<VelkFormatReader> _openReader(int64_t* startOffset, int64_t* length);
  /// Whether a track of length frames can be played; logs the refusal of one that cannot.
  bool _fitsTheDeck(int64_t length) const;
  /// Tells the owner the track's name, length and rate.
  void _announce(const VelkFormatReader& reader, int64_t length);
  /// Hands the beat grid to the owner and marks the track decoded.
  void _finishDecoding(int64_t length);
  bool _pause(bool qualityNormal);
  void _computePeaks(const float* left, const float* right, int32_t frames);
  bool _readPeakFile();
  bool _readPeakBlock(juce::InputStream& in);
  void _publishBuffer(std::shared_ptr<AudioStreamingBuffer> buffer);
  /// readFrame from buffer (silence and true without one); the caller keeps buffer alive.
  static bool _readFrameOf(AudioStreamingBuffer* buffer, int32_t frame, bool reverse, double* left, double* right);
  void _releaseTrack();
  void _readConstant(Property* property);
  void _announceChangedMetaData();
  void _applySampleTempo(bool analysisRead);
  void _sendDecoded();

  LoadOwner* const _owner;
  ilx::WeakPtr<EngineListener> _listener;
  ilx::WeakPtr<Device> _device;
  ilx::RefPtr<Property> _rmsProperty, _versionProperty, _divisorProperty, _changedMetaDataProperty;
  // Written by the owner's thread (stateChanged), read by the loader thread.
  std::atomic<int> _rmsGranularity{kDefaultRmsGranularity};
  std::atomic<int> _sliceLoadingDivisor{kDefaultSliceLoadingDivisor};
  std::atomic<int> _peakFileVersion{kDefaultPeakFileVersion};

  // Written by the owner's thread while no load runs, read by the loader thread.
  juce::File _file;
  bool _sampleMode = false;
  double _givenBpm = -1.0;
  bool _threaded = false;
  bool _trackFlag = false;
  bool _onCdDrive = false;
  int _cdDrive = -1;
  int _cdTrack = -1;
  bool _paced = true;
  std::function<bool(const juce::File&)> _cdDrivePredicate;

  // Written by the loader thread during a load; read by the owner's thread after it (the owner
  // stops the load first) and, for the atomics, at any time.
  juce::File _cacheFile;
  std::shared_ptr<AudioSource> _source;
  std::shared_ptr<AudioStreamingBuffer> _buffer;
  std::atomic<double> _sampleRate{0.0};
  std::atomic<int32_t> _length{0};
  std::atomic<bool> _decoded{false};
  juce::MemoryOutputStream _peaks{256};

  std::atomic<AudioStreamingBuffer*> _liveBuffer{nullptr};  // see the header comment
  ReaderEpochs _bufferReaders;
  // The open BlockReads' view; audio thread only. _blockBuffer stays valid while _inBlock: the
  // BlockReads holds a reader's stay for it.
  bool _inBlock = false;
  AudioStreamingBuffer* _blockBuffer = nullptr;
  bool _blockCubic = false;
  // Lives on the owner's thread: the changed-metadata notice is set there.
  std::unique_ptr<QObject> _ownerThreadContext;
};
