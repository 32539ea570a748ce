#pragma once
// The receiving half of the framed pipe transport: a pipe delivers bytes in pieces of any size, a
// framing protocol cuts them into whole messages, and the owner takes the messages in batches.

#include <QByteArray>
#include <QList>
#include <memory>
#include <shared_mutex>

#include "common/state/messaging/RingBuffer.h"

class QIODevice;

namespace Velk {

/// Collects the bytes received on one pipe and cuts them into complete messages with its protocol.
/// A frame may span several pieces and one piece may hold several frames; a frame is delivered
/// once, after its last byte has arrived, and messages leave in arrival order.
///
/// Threads: the pipe's reading loop appends with writeToBuffer() while it holds lock() for writing
/// (on the owner thread, or on a sending thread that collects while it waits for room in the
/// pipe); parseIncoming() and takeMessages() run on the owner thread and take the same lock for
/// writing. The audio thread never touches a handler, so holding the lock for a parse blocks only
/// threads that may wait.
class MessageHandler {
public:
  /// A framing: knows where one message ends in the byte stream and what of the frame it keeps.
  class Protocol {
  public:
    virtual ~Protocol() = default;
    /// Reads one frame at the source's position: false when the frame is not complete yet (none
    /// of it counts as consumed); true when it was consumed, with message holding the frame's
    /// message, or left null when the header was rejected.
    virtual bool take(QIODevice* source, QByteArray& message) = 0;
  };

  /// Whether a cut message is one its owner can act on.
  using MessageCheck = bool (*)(const QByteArray& message);

  MessageHandler();
  ~MessageHandler();
  MessageHandler(const MessageHandler&) = delete;
  MessageHandler& operator=(const MessageHandler&) = delete;

  /// Installs the framing and takes ownership of it (a previous one is deleted).
  void setProtocol(Protocol* protocol);
  /// The lock guarding the received bytes and messages; hold it for writing around writeToBuffer().
  std::shared_mutex& lock() { return _lock; }
  /// Appends received bytes; the caller holds lock() for writing.
  void writeToBuffer(const char* data, int length);
  /// Installs the check every cut message must pass to be kept; none by default.
  void setMessageCheck(MessageCheck check);
  /// Cuts every complete message out of the received bytes; without a protocol the bytes wait.
  /// Messages that fail the check are dropped here, so a peer's flood of them never queues; one
  /// warning per call gives their count.
  void parseIncoming();
  /// Removes and returns the first max messages in arrival order, all of them for a negative max.
  QList<QByteArray> takeMessages(int max);

private:
  std::unique_ptr<Protocol> _protocol;
  MessageCheck _check = nullptr;  // under _lock
  // Guards the members below. A standard lock, so that the thread sanitizer sees what it orders.
  std::shared_mutex _lock;
  RingBuffer _buffer;  // received bytes not yet cut into messages
  QList<QByteArray> _messages;
};

/// The framing of state frames, keyboard records and waveform requests: a 32-bit little-endian
/// length word of 0 to MaxMessageSize, then that many payload bytes; the message is the payload.
/// A length word out of range is reported and skipped, and the next four bytes are read as a new
/// length word.
class MessageHandlerRegularProtocol : public MessageHandler::Protocol {
public:
  /// The largest payload a length word may announce.
  static constexpr int MaxMessageSize = 65536;

  /// Reads one length-prefixed frame.
  bool take(QIODevice* source, QByteArray& message) override;
};

/// The framing of waveform data sent to the panel: two header words, a 32-bit data size and that
/// many data bytes, all little-endian; the message is the whole frame, header included. A negative
/// size, or one too large for a message to hold, is reported and its 12 header bytes are skipped.
class MessageHandlerWaveformProtocol : public MessageHandler::Protocol {
public:
  /// Bytes of the three header words.
  static constexpr int HeaderSize = 12;
  /// The largest data size whose message (header and data) still fits in one QByteArray, which
  /// keeps its own bookkeeping and a terminating zero in the same int-sized allocation.
  static constexpr int MaxDataSize = 0x7fffffff - HeaderSize - 64;

  /// Reads one waveform frame.
  bool take(QIODevice* source, QByteArray& message) override;
};

}  // namespace Velk
