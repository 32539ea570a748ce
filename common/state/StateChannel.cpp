#include "common/state/StateChannel.h"

#include <QList>
#include <cstring>

#include "common/state/messaging/FrameBuffer.h"
#include "common/state/messaging/MessageHandler.h"

namespace {
const char* const kProcessSignature =
    "int __thiscall StateChannel::processMessageHandler(class Velk::MessageHandler *,int)";
}

StateChannel::StateChannel(PipeWriterInterface* writer) : _writer(writer) {}

void StateChannel::writeMessage(int type, const char* path, const State* state) {
  if (!_writer) {
    if (type == StateMessageSet && state)
      receiveSet(path, *state);
    return;
  }
  const int32_t messageType = type;
  const int32_t pathLength = static_cast<int32_t>(std::strlen(path));
  const bool hasState = type != StateMessageRequest && state;
  const int32_t stateSize = hasState ? state->size() : 0;
  const int payload = StateMessageLayout::kHeaderAfterLength + pathLength +
                      (hasState ? StateMessageLayout::kStateHeader + stateSize : 0);

  FrameBuffer::Cursor frame = FrameBuffer::begin(payload);
  frame.append(&messageType, 4);
  frame.append(&pathLength, 4);
  frame.append(path, pathLength);
  if (hasState) {
    const int32_t stateType = state->type();
    frame.append(&stateType, 4);
    frame.append(&stateSize, 4);
    frame.append(state->data(), stateSize);
  }
  frame.finish();
  _writer->write(frame.data(), frame.frameSize());
}

int MessageReader::read(void* destination, int n) {
  const int count = std::max(0, std::min(n, remaining()));
  if (count > 0)
    std::memcpy(destination, _message.constData() + _position, static_cast<size_t>(count));
  _position += count;
  return count;
}

int StateChannel::processMessageHandler(Velk::MessageHandler* handler, int maxCount) {
  const QList<QByteArray> messages = handler->takeMessages(maxCount);
  for (const QByteArray& message : messages)
    processMessage(message);
  return messages.size();
}

void StateChannel::processMessage(const QByteArray& message) {
  MessageReader reader(message);
  int32_t type = 0;
  if (reader.read(&type, 4) != 4) {
    qWarning("%s Error reading message type", kProcessSignature);
    return;
  }
  if (type < StateMessageSet || type > StateMessageState)
    return;

  int32_t pathLength = 0;
  if (reader.read(&pathLength, 4) != 4 || static_cast<uint32_t>(pathLength) > StateMessageLayout::kMaxPathLength) {
    qWarning("%s Error reading path length: %d", kProcessSignature, type);
    return;
  }
  QByteArray path(pathLength, Qt::Uninitialized);
  if (reader.read(path.data(), pathLength) != pathLength) {
    qWarning("%s Error reading path", kProcessSignature);
    return;
  }

  if (type == StateMessageRequest) {
    State out;
    getState(path.constData(), out);
    if (!out.isNone())
      writeMessage(StateMessageState, path.constData(), &out);
    return;
  }

  int32_t stateType = 0;
  if (reader.read(&stateType, 4) != 4) {
    qWarning("%s Error reading State::_type", kProcessSignature);
    return;
  }
  int32_t stateSize = 0;
  if (reader.read(&stateSize, 4) != 4 || static_cast<uint32_t>(stateSize) > StateMessageLayout::kMaxStateSize) {
    qWarning("%s Error reading State::_size", kProcessSignature);
    return;
  }
  if (reader.remaining() < stateSize) {
    qWarning("%s Error reading State::_data", kProcessSignature);
    return;
  }
  State state(stateType, stateSize);
  reader.read(state.data(), stateSize);

  switch (type) {
    case StateMessageSet:
      receiveSet(path.constData(), state);
      break;
    case StateMessageSetViaTranslator:
      receiveSetViaTranslator(path.constData(), state);
      break;
    default:
      receiveState(path.constData(), state);
      break;
  }
}
