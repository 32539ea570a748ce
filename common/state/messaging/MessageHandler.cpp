/*
 * Turns the bytes received on a pipe into a queue of whole messages. Bytes gather in a RingBuffer,
 * parseIncoming() has the installed protocol cut frames from it, and takeMessages() hands over
 * those that passed the check. A protocol may read part of a frame before it finds the rest
 * absent; it need not rewind, because parseIncoming() discards only up to the end of the last
 * frame taken.
 */
#include "common/state/messaging/MessageHandler.h"

#include <QDebug>
#include <QtEndian>
#include <cstring>
#include <mutex>

namespace Velk {

MessageHandler::MessageHandler() = default;

MessageHandler::~MessageHandler() = default;

void MessageHandler::setProtocol(Protocol* protocol) {
  std::unique_lock<std::shared_mutex> locker(_lock);
  _protocol.reset(protocol);
}

void MessageHandler::setMessageCheck(MessageCheck check) {
  std::unique_lock<std::shared_mutex> locker(_lock);
  _check = check;
}

// Takes no lock itself: the caller already holds this non-recursive mutex, so locking again would
// deadlock.
void MessageHandler::writeToBuffer(const char* data, int length) {
  _buffer.appendData(data, length);
}

void MessageHandler::parseIncoming() {
  std::unique_lock<std::shared_mutex> locker(_lock);
  if (!_protocol)
    return;
  _buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  const qint64 start = _buffer.pos();
  qint64 consumed = start;
  int refused = 0;
  while (!_buffer.atEnd()) {
    QByteArray message;
    if (!_protocol->take(&_buffer, message))
      break;
    // A zero-length payload gives an empty but non-null array and so still reaches the check; a
    // rejected header leaves the message null.
    if (!message.isNull()) {
      if (_check && !_check(message))
        ++refused;
      else
        _messages.append(message);
    }
    // Reached only after a whole frame or a rejected header. With 10 bytes received and a first
    // payload of 4, consumed becomes 8; the next take() finds 2 of 4 length bytes and stops, and
    // those 2 stay.
    consumed = _buffer.pos();
  }
  _buffer.close();
  if (refused > 0)
    qWarning("void __thiscall Velk::MessageHandler::parseIncoming(void) Dropped %d empty or malformed message(s)",
             refused);
  // An incomplete frame stays in full, to be read again once more bytes have arrived.
  _buffer.discard(consumed - start);
}

QList<QByteArray> MessageHandler::takeMessages(int max) {
  std::unique_lock<std::shared_mutex> locker(_lock);
  // Swapping empties the queue without copying the list.
  if (max < 0 || max >= _messages.size()) {
    QList<QByteArray> all;
    all.swap(_messages);
    return all;
  }
  QList<QByteArray> taken = _messages.mid(0, max);
  _messages.erase(_messages.begin(), _messages.begin() + max);
  return taken;
}

bool MessageHandlerRegularProtocol::take(QIODevice* source, QByteArray& message) {
  uchar word[4];
  if (source->read(reinterpret_cast<char*>(word), sizeof word) < qint64(sizeof word))
    return false;
  const qint32 length = qFromLittleEndian<qint32>(word);
  // Taken as unsigned, a negative length word is out of range too.
  if (quint32(length) > quint32(MaxMessageSize)) {
    qWarning()
        << "virtual bool __thiscall Velk::MessageHandlerRegularProtocol::take(class QIODevice *,class QByteArray &)"
        << "Received invalid message size in regular protocol:" << length;
    return true;
  }
  if (source->bytesAvailable() < length)
    return false;
  message = QByteArray(length, Qt::Uninitialized);
  if (length > 0)
    source->read(message.data(), length);
  return true;
}

bool MessageHandlerWaveformProtocol::take(QIODevice* source, QByteArray& message) {
  char header[HeaderSize];
  if (source->read(header, HeaderSize) < HeaderSize)
    return false;
  // The data size is the third header word, at byte 8; a size of 100 gives a message of 112 bytes.
  const qint32 size = qFromLittleEndian<qint32>(header + 8);
  if (size < 0 || size > MaxDataSize) {
    qWarning()
        << "virtual bool __thiscall Velk::MessageHandlerWaveformProtocol::take(class QIODevice *,class QByteArray &)"
        << "Received invalid message size in waveform protocol:" << size;
    return true;
  }
  if (source->bytesAvailable() < size)
    return false;
  message = QByteArray(HeaderSize + size, Qt::Uninitialized);
  char* bytes = message.data();
  std::memcpy(bytes, header, HeaderSize);
  if (size > 0)
    source->read(bytes + HeaderSize, size);
  return true;
}

}  // namespace Velk
