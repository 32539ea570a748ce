/*
 * Turns each waveform edit or scratch gesture into one fixed-layout little-endian record and sends
 * it at once. The public methods only choose the request type, the two values and the record size;
 * _send looks up the pipe, fills the record and hands it over. Nothing is kept between calls, so a
 * request made without a pipe is lost.
 */
#include "app/panel/WaveformRequestWriter.h"

#include <QtEndian>
#include <cstring>

#include "common/transport/ReWireMessageHandler.h"

namespace {
constexpr int kWaveformPipe = 3;
}  // namespace

void WaveformRequestWriter::shiftBeatGrid(int deck, int offset) {
  // The cast keeps the bits of a negative offset: -256 becomes 0xFFFFFF00 and reads back as -256
  // from an int32.
  _send(deck, WaveformRequestType::ShiftBeatGrid, static_cast<uint32_t>(offset), 0, kShortWaveformRequestSize);
}

void WaveformRequestWriter::setBeatAnchor(int deck, int position, bool set) {
  _send(deck, WaveformRequestType::SetBeatAnchor, static_cast<uint32_t>(position), set ? 1 : 0,
        sizeof(WaveformRequest));
}

void WaveformRequestWriter::moveBeatAnchor(int deck, int anchorPosition, int newPosition) {
  _send(deck, WaveformRequestType::MoveBeatAnchor, static_cast<uint32_t>(anchorPosition), newPosition,
        sizeof(WaveformRequest));
}

void WaveformRequestWriter::setTrackHasAnchors(int deck, int value) {
  _send(deck, WaveformRequestType::TrackHasAnchors, static_cast<uint32_t>(value), 0, kShortWaveformRequestSize);
}

void WaveformRequestWriter::setMouseScratchTouch(int deck, int value) {
  _send(deck, WaveformRequestType::MouseScratchTouch, static_cast<uint32_t>(value), 0, kShortWaveformRequestSize);
}

void WaveformRequestWriter::mouseScratchOrNudge(int deck, float amount) {
  uint32_t bits;
  static_assert(sizeof bits == sizeof amount, "a float32 travels as its bits");
  // Copies the bits instead of converting the number: 1.0 travels as 0x3F800000, not as 1.
  std::memcpy(&bits, &amount, sizeof bits);
  _send(deck, WaveformRequestType::MouseScratchOrNudge, bits, 0, kShortWaveformRequestSize);
}

void WaveformRequestWriter::_send(int deck, WaveformRequestType type, uint32_t first, int32_t second, int size) {
  // The panel removes its pipes as it ends: look the pipe up at every send.
  Velk::ReWireMessageHandler* pipe = _pipes ? _pipes->handler(kWaveformPipe) : nullptr;
  if (!pipe)
    return;
  WaveformRequest request;
  request.size = qToLittleEndian<int32_t>(size);
  request.deckIndex = qToLittleEndian<int32_t>(deck);
  request.type = qToLittleEndian<int32_t>(static_cast<int32_t>(type));
  request.first = qToLittleEndian<uint32_t>(first);
  request.second = qToLittleEndian<int32_t>(second);
  // With size 16 the send stops before second, so its 0 never leaves; size stays in host byte
  // order here.
  pipe->sendSizedRecord(&request, size);
}
