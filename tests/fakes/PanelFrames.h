#pragma once
// The panel's view of the state frames on pipes 0 and 1: reads a whole frame (length word, message
// type, path, State) as the engine sent it, and builds the frames a panel sends (set, request,
// state). The layout is the one of common/state/StateMessage.h. And the key event records a panel
// sends on pipe 2 (common/keyboard/KeyEventRecord.h).

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <QtEndian>

#include "common/keyboard/KeyEventRecord.h"
#include "common/state/State.h"
#include "common/state/StateMessage.h"
#include "common/state/translators/StringTranslator.h"

struct PanelFrame {
  int type = 0;
  std::string path;
  State state;  // type -1 for a request

  /// The text of a text State.
  QString text() const { return StringTranslator::stringOf(state); }
};

namespace PanelFrames {

/// A key event record as the panel's keyboard handler writes it: five little-endian int32.
inline QByteArray keyRecord(int type, int key, int scanCode, bool autoRepeat = false) {
  QByteArray bytes(sizeof(Velk::KeyEventRecord), '\0');
  const int32_t fields[] = {type, key, scanCode, 0, autoRepeat ? 1 : 0};
  for (int i = 0; i < 5; ++i)
    qToLittleEndian<int32_t>(fields[i], bytes.data() + 4 * i);
  return bytes;
}

inline int32_t wordAt(const QByteArray& bytes, int offset) {
  int32_t word = 0;
  if (offset >= 0 && offset + 4 <= bytes.size())
    std::memcpy(&word, bytes.constData() + offset, 4);
  return word;
}

/// Reads one whole frame, length word included; false when it is not one.
inline bool read(const QByteArray& bytes, PanelFrame* frame) {
  using namespace StateMessageLayout;
  if (bytes.size() < kLengthWord + kHeaderAfterLength || wordAt(bytes, 0) != bytes.size() - kLengthWord)
    return false;
  frame->type = wordAt(bytes, 4);
  const int pathLength = wordAt(bytes, 8);
  if (pathLength < 0 || 12 + pathLength > bytes.size())
    return false;
  frame->path.assign(bytes.constData() + 12, static_cast<size_t>(pathLength));
  frame->state = State();
  if (frame->type == StateMessageRequest)
    return true;
  const int at = 12 + pathLength;
  const int size = wordAt(bytes, at + 4);
  if (size < 0 || at + kStateHeader + size > bytes.size())
    return false;
  frame->state = State(wordAt(bytes, at), bytes.constData() + at + kStateHeader, size);
  return true;
}

/// Every well-formed frame of a list, in order.
inline std::vector<PanelFrame> readAll(const QList<QByteArray>& frames) {
  std::vector<PanelFrame> read;
  for (const QByteArray& bytes : frames) {
    PanelFrame frame;
    if (PanelFrames::read(bytes, &frame))
      read.push_back(frame);
  }
  return read;
}

/// A frame as the panel sends it; the state is left out of a request.
inline QByteArray build(int type, const std::string& path, const State& state = State()) {
  QByteArray body;
  auto word = [&body](int32_t value) { body.append(reinterpret_cast<const char*>(&value), 4); };
  word(type);
  word(static_cast<int32_t>(path.size()));
  body.append(path.data(), static_cast<int>(path.size()));
  if (type != StateMessageRequest) {
    word(state.type());
    word(state.size());
    body.append(state.data(), state.size());
  }
  QByteArray frame;
  const int32_t length = body.size();
  frame.append(reinterpret_cast<const char*>(&length), 4);
  frame += body;
  return frame;
}

}  // namespace PanelFrames
