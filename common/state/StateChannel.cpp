/*
 * Packs state messages into frames for the pipe writer and turns received messages back into
 * calls. On the way in, processMessageHandler takes a batch, and processMessage lets parse check
 * each message as a whole before it calls a receive method. A request is answered through getState
 * and writeMessage, so the reply takes the same way out as any other message.
 */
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
  // Without a writer a set loops straight back into receiveSet, on the caller's thread and before
  // this call returns; the other types are dropped.
  if (!_writer) {
    if (type == StateMessageSet && state)
      receiveSet(path, *state);
    return;
  }
  const int32_t messageType = type;
  const int32_t pathLength = static_cast<int32_t>(std::strlen(path));
  const bool hasState = type != StateMessageRequest && state;
  const int32_t stateSize = hasState ? state->size() : 0;
  // The payload size is fixed before anything is appended, so it must match the appends below.
  // With a 5-byte path and a 4-byte state these are 4 + 4 + 5 + 4 + 4 + 4 = 25 bytes.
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

namespace {

// What is wrong with a received message, in the order the reader finds it.
enum class Fault { None, Type, UnknownType, PathLength, Path, StateType, StateSize, StateData };

// Where the parts of a well-formed message lie.
struct Parts {
  int32_t type = 0;
  int32_t pathLength = 0;
  int32_t stateType = 0;
  int32_t stateSize = 0;
  int stateOffset = 0;
};

// Moves through the message once and checks the bytes left before each step, so the offsets and
// lengths in parts may be used unchecked only after Fault::None. Bytes after the last expected
// part are ignored.
Fault parse(const QByteArray& message, Parts& parts) {
  int position = 0;
  auto readWord = [&](int32_t& word) {
    if (message.size() - position < 4)
      return false;
    std::memcpy(&word, message.constData() + position, 4);
    position += 4;
    return true;
  };
  if (!readWord(parts.type))
    return Fault::Type;
  if (parts.type < StateMessageSet || parts.type > StateMessageState)
    return Fault::UnknownType;
  // The unsigned comparison also refuses negative lengths: -1 becomes 4294967295, far above the
  // limit.
  if (!readWord(parts.pathLength) || static_cast<uint32_t>(parts.pathLength) > StateMessageLayout::kMaxPathLength)
    return Fault::PathLength;
  if (message.size() - position < parts.pathLength)
    return Fault::Path;
  position += parts.pathLength;
  // A request ends with its path, so the state fields of parts keep their zeros.
  if (parts.type == StateMessageRequest)
    return Fault::None;
  if (!readWord(parts.stateType))
    return Fault::StateType;
  if (!readWord(parts.stateSize) || static_cast<uint32_t>(parts.stateSize) > StateMessageLayout::kMaxStateSize)
    return Fault::StateSize;
  if (message.size() - position < parts.stateSize)
    return Fault::StateData;
  parts.stateOffset = position;
  return Fault::None;
}

}  // namespace

int StateChannel::processMessageHandler(Velk::MessageHandler* handler, int maxCount) {
  const QList<QByteArray> messages = handler->takeMessages(maxCount);
  for (const QByteArray& message : messages)
    processMessage(message);
  // Counts the messages taken, malformed ones included.
  return messages.size();
}

bool StateChannel::isWellFormed(const QByteArray& message) {
  Parts parts;
  return parse(message, parts) == Fault::None;
}

void StateChannel::processMessage(const QByteArray& message) {
  Parts parts;
  switch (parse(message, parts)) {
    case Fault::None:
      break;
    case Fault::Type:
      qWarning("%s Error reading message type", kProcessSignature);
      return;
    case Fault::UnknownType:
      // A type outside the known range is skipped without a warning, unlike the other faults.
      return;
    case Fault::PathLength:
      qWarning("%s Error reading path length: %d", kProcessSignature, parts.type);
      return;
    case Fault::Path:
      qWarning("%s Error reading path", kProcessSignature);
      return;
    case Fault::StateType:
      qWarning("%s Error reading State::_type", kProcessSignature);
      return;
    case Fault::StateSize:
      qWarning("%s Error reading State::_size", kProcessSignature);
      return;
    case Fault::StateData:
      qWarning("%s Error reading State::_data", kProcessSignature);
      return;
  }
  const int32_t type = parts.type;
  // The path has no terminator inside the message; the copy adds the one that constData() callers
  // rely on.
  const QByteArray path(message.constData() + StateMessageLayout::kHeaderAfterLength, parts.pathLength);

  if (type == StateMessageRequest) {
    State out;
    getState(path.constData(), out);
    // A path for which getState leaves the state at none gets no reply.
    if (!out.isNone())
      writeMessage(StateMessageState, path.constData(), &out);
    return;
  }

  // A new state has no copies yet, so filling it through data() changes no other handle.
  State state(parts.stateType, parts.stateSize);
  if (parts.stateSize > 0)
    std::memcpy(state.data(), message.constData() + parts.stateOffset, static_cast<size_t>(parts.stateSize));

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
