#pragma once
// The per-thread scratch buffer in which frame writers assemble an outgoing frame behind room for
// its length word, so that writing a frame allocates nothing once the thread's buffer is large
// enough (frames are also written on the audio thread).

#include <QByteArray>

/// The calling thread's frame buffer. begin() grows it to hold the announced payload behind a
/// 4-byte length word and returns a cursor at the payload's start; the writer appends the payload
/// fields, stores the length word with finish(), and hands data() and frameSize() to its pipe
/// writer, which must have sent or copied the bytes before the thread begins its next frame.
///
/// Threads: each thread owns its buffer (thread-local storage, created empty on first use, grown
/// and never shrunk, freed when the thread ends or calls release()), so writers on the audio thread,
/// the engine thread and decoder threads never share scratch memory and need no lock.
class FrameBuffer {
public:
  /// Bytes of the length word in front of the payload.
  static constexpr int LengthWordSize = 4;

  /// Where a writer is in the frame it builds in its thread's buffer.
  class Cursor {
  public:
    /// Appends count raw bytes to the payload (integers go in host order: little-endian here).
    void append(const void* bytes, int count);
    /// Writes the count of payload bytes appended so far into the length word.
    void finish();

    /// The frame's first byte (the length word).
    const char* data() const { return _buffer->constData(); }
    /// Bytes of the frame so far: the length word and the payload appended.
    int frameSize() const { return LengthWordSize + _count; }
    /// Bytes the thread's buffer holds; it only grows.
    int bufferSize() const { return _buffer->size(); }

  private:
    friend class FrameBuffer;
    explicit Cursor(QByteArray* buffer);
    void _reserve(int count);

    QByteArray* _buffer;  // the calling thread's buffer
    char* _write;         // where the next payload byte goes
    int _count = 0;       // payload bytes appended
  };

  /// A cursor at the payload's start in the calling thread's buffer, grown for payloadSize bytes.
  static Cursor begin(int payloadSize);
  /// Frees the calling thread's buffer; call it between frames only.
  static void release();
};
