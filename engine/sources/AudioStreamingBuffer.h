#pragma once
// A loaded track's decoded audio, held as 32 one-second blocks plus one two-second window instead
// of the whole track. A streaming thread fills the blocks somebody asked for from the track's
// AudioSource; getFrame reads single frames from what is resident and gives silence for what is
// not, so the audio thread never waits for the disk. Cursors keep the positions that must play at
// once (track start, loop points, cues) resident, and the window serves the time-stretch reader
// with contiguous samples.
//
// Threads and how they meet, without a lock:
// - The audio thread calls getFrame and windowSamples; the engine thread calls setCursor; a stretch
//   worker calls readFrames; all assign and take back blocks. The streaming thread sleeps on a
//   semaphore whenever nothing is requested; whoever requests a block or the window posts it when
//   it sleeps (no lock: an atomic look, and a system call only to wake it), so a stopped deck's
//   thread does not wake at all.
//   A free block is a bit of _freeSlots, taken and given back with compare-and-swap. The block map
//   (index -> slot) is an array of atomic bytes; an entry is only changed with compare-and-swap and
//   every reader checks that the block it names really starts at the index (and holds it while it
//   reads), so a stale entry is never served.
// - The loader's thread calls setLength. A map too small is replaced by a grown copy that keeps the
//   entries, published through _map; entries changed in the old map during the copy are carried
//   over by whoever changed them and by a second pass of the copier. The old map is freed once the
//   readers that may have seen it left (ReaderEpochs).
// - The streaming thread fills requested blocks; see StreamingBlock for the hand-over of the data.
// - The audio thread's own handles (_recentA, _recentB, the neighbours, the window hold) are used by
//   it alone; the cursors by the engine thread alone. Nothing on the read side allocates.

#include <semaphore.h>

#include <QThread>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/analysis/ReaderEpochs.h"
#include "engine/sources/StreamingBlock.h"

class AudioSource;

class AudioStreamingBuffer {
public:
  static constexpr int32_t kBlockLength = 44100;
  static constexpr int32_t kWindowLength = 88200;
  static constexpr int kCursors = 9;
  static constexpr int kBlocks = 32;

  /// Builds the blocks and starts the streaming thread. The map is empty until setLength.
  explicit AudioStreamingBuffer(std::shared_ptr<AudioSource> source);
  /// Stops the streaming thread (woken at once) and frees everything.
  ~AudioStreamingBuffer();
  AudioStreamingBuffer(const AudioStreamingBuffer&) = delete;
  AudioStreamingBuffer& operator=(const AudioStreamingBuffer&) = delete;

  /// The last valid frame (the track length); grows the map to (frames + 44100) / 44100 entries,
  /// keeping the blocks already assigned. Loader thread.
  void setLength(int32_t frames);
  int32_t length() const { return _length.load(); }

  /// One frame: true when served (silence while its block is not filled), false with silence when
  /// no block could be assigned. Audio thread.
  bool getFrame(int32_t frame, bool reverse, float* left, float* right);
  /// The frame at a fractional position: exact at whole frames, silence below 0, else linear
  /// between frames d and d + 1 or, with cubic, a blend of the parabolas through d - 1 .. d + 2.
  /// Audio thread.
  void readInterpolated(double position, bool reverse, bool cubic, double* left, double* right);
  /// readInterpolated without a call per frame, for the common case in play: every frame it needs
  /// lies in one of the two blocks read last, whose neighbours were asked for, so the reads would
  /// neither assign nor request anything. False (nothing written) otherwise: readInterpolated must
  /// do it.
  /// Audio thread.
  bool readResidentInterpolated(double position, bool cubic, double* left, double* right);
  /// readResidentInterpolated for a run of positions, into left[i] and right[i]: the number of
  /// leading frames it served (from 0 at the first frame it could not, which readInterpolated must
  /// read). Each frame reads exactly what readResidentInterpolated would.
  /// Audio thread.
  int32_t readResidentInterpolated(const double* positions, int32_t count, bool cubic, double* left, double* right);
  /// Keeps cursor 0..8 at position: its block and both neighbours are held and requested. Engine
  /// thread.
  void setCursor(int cursor, int32_t position);
  /// count contiguous samples of channel 0 (left) or 1 (any other value) from frame start, or null
  /// while the window does not hold them yet (it is then requested). The samples stay valid until
  /// the next call. Audio thread.
  const float* windowSamples(int channel, int32_t start, int32_t count);
  /// count frames from start into left and right, for a reader thread beside the audio thread (a
  /// deck's stretch worker, which reads ahead of play): holds each block while it copies from it,
  /// asks for it and the block after it, and wakes the streaming thread when it asked for any.
  /// Frames whose audio is not in memory yet read as silence; false when any did.
  bool readFrames(int32_t start, int32_t count, float* left, float* right);
  /// A hold on the block of frame, assigned when needed (not requested); none when the frame lies
  /// outside the map or no block is free. Audio or engine thread.
  BlockHandle acquireBlock(int32_t frame);
  /// A hold on the window when it holds [start, start + count), else none (see windowSamples).
  BlockHandle getWindow(int32_t start, int32_t count);

  /// Whether frame lies in a block that holds its audio now; assigns and requests nothing.
  bool isResident(int32_t frame);
  /// Whether a move of the window was asked for and is not filled yet; asks for nothing.
  bool isWindowPending() const;
  /// For tests: the slot the map names for block index, -1 for none.
  int slotOf(int32_t index);
  /// For tests: the block in a slot.
  const StreamingBlock& block(int slot) const { return *_blocks[slot]; }

private:
  struct BlockMap {
    explicit BlockMap(int32_t capacity);
    const int32_t capacity;
    std::atomic<int32_t> count{0};  // entries in use, <= capacity
    const std::unique_ptr<std::atomic<int8_t>[]> entries;
  };
  class StreamingThread;

  BlockHandle _acquireBlock(BlockMap* map, int32_t frame);
  BlockHandle _acquireNeighbour(BlockMap* map, const BlockHandle& handle, bool next);
  bool _isNeighbourResident(BlockMap* map, const StreamingBlock* block, bool next) const;
  void _prefetchAround(BlockMap* map, const BlockHandle& handle, bool requestSelf);
  void _reclaimOne(BlockMap* map);
  /// Marks an unfilled, idle block requested and wakes the streaming thread for it.
  void _requestFill(StreamingBlock* block);
  /// Wakes the streaming thread when it sleeps, after a request was published (any thread, the
  /// audio thread too: no lock, and a system call only when the thread sleeps).
  void _wakeStreamer();
  /// The frame from a held block: its samples once filled, else silence.
  void _readSample(const StreamingBlock& block, int32_t frame, float* left, float* right) const;
  /// The block of the two read last that holds frames first to last and whose neighbours were asked
  /// for, or null: the audio thread reads it without the map or a reader's stay, as the block it
  /// holds cannot change under it.
  const StreamingBlock* _recentHolding(int32_t first, int32_t last) const;
  bool _claim(StreamingBlock& block);
  void _carryOver(BlockMap* from, int32_t index, int8_t expected, int8_t desired);
  int _takeFreeSlot();

  std::shared_ptr<AudioSource> _source;
  StreamingMemory _memory;                               // the samples of _blocks and _window
  std::vector<std::unique_ptr<StreamingBlock>> _blocks;  // fixed after construction
  StreamingBlock _window;

  std::atomic<uint32_t> _freeSlots{0xFFFFFFFFu};  // bit s set while slot s is free (see above)
  std::atomic<BlockMap*> _map;                    // published by setLength, read by all read-side calls
  std::unique_ptr<BlockMap> _ownedMap;            // owner of *_map; setLength's thread only
  ReaderEpochs _mapReaders;
  std::atomic<int32_t> _length{0};  // written by setLength, read by getFrame

  // Audio thread only.
  BlockHandle _recentA, _recentB, _nextNeighbour, _previousNeighbour, _windowHold;
  // Engine thread only: per cursor its block, the previous and the next one.
  BlockHandle _cursors[kCursors][3];

  // The streaming thread waits on _wake when nothing is requested, after setting _streamerSleeping;
  // _wakeStreamer clears it and posts (and the destructor posts to end the thread).
  sem_t _wake;
  std::atomic<bool> _streamerSleeping{false};
  std::unique_ptr<StreamingThread> _thread;
};
