#pragma once
// Pipe 3 of a real ReWire port with the engine's end played by the test: it writes waveform
// messages as the engine frames them (the 12-byte header, then the data in pieces of at most
// 65,535 bytes) and reads the panel's requests back as the bytes of one pipe message. The panel's
// end takes whole messages from its pipe-3 handler, as the panel's own service of pipe 3 does, and
// hands them to a context object built with the program's component factory.

#include <QByteArray>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "PanelLink.h"
#include "app/panel/PanelComponentFactory.h"
#include "app/panel/Sampler.h"
#include "app/panel/VelkScriptRoot.h"
#include "app/panel/WaveformRequestWriter.h"
#include "fakes/FakePanelServices.h"
#include "platform/rewire/ReWire.h"

namespace wavefeed {

// Message types as the engine writes them.
enum Type {
  NewTrack = 0,
  TrackLoaded = 1,
  SampleRate = 2,
  TrackLength = 3,
  Samples = 4,
  BeatDataHeader = 5,
  BeatData = 6,
  LoopIn = 7,
  LoopOut = 8,
  Cue = 9,
  QuickCue = 10,
  ScratchWheelMode = 11,
  LoadAborted = 12
};

/// Little-endian int32 words.
inline QByteArray words(std::initializer_list<int32_t> values) {
  QByteArray bytes(int(values.size()) * 4, '\0');
  int offset = 0;
  for (int32_t value : values) {
    qToLittleEndian<qint32>(value, bytes.data() + offset);
    offset += 4;
  }
  return bytes;
}

inline QByteArray float64(double value) {
  quint64 bits;
  std::memcpy(&bits, &value, sizeof bits);
  QByteArray bytes(8, '\0');
  qToLittleEndian<quint64>(bits, bytes.data());
  return bytes;
}

inline QByteArray float32s(const std::vector<float>& values, size_t first, size_t count) {
  QByteArray bytes(int(count) * 4, '\0');
  for (size_t i = 0; i < count; ++i) {
    quint32 bits;
    std::memcpy(&bits, &values[first + i], sizeof bits);
    qToLittleEndian<quint32>(bits, bytes.data() + i * 4);
  }
  return bytes;
}

/// Beat records {position, beat number, anchor flag}.
inline QByteArray beats(const std::vector<std::array<int32_t, 3>>& records) {
  QByteArray bytes;
  for (const auto& record : records)
    bytes += words({record[0], record[1], record[2]});
  return bytes;
}

/// Peaks of a made-up track: a saw of 0.00 to 0.96 with one loud peak.
inline std::vector<float> trackPeaks(size_t count, size_t loudAt) {
  std::vector<float> peaks(count);
  for (size_t i = 0; i < count; ++i)
    peaks[i] = float((i * 37) % 97) / 100.0f;
  if (loudAt < count)
    peaks[loudAt] = 0.99f;
  return peaks;
}

}  // namespace wavefeed

class WaveformFeed : public PanelLink {
protected:
  static constexpr int kPipe = 3;
  static constexpr int kPieceBytes = 65535;

  void SetUp() override {
    PanelLink::SetUp();
    if (HasFatalFailure())
      return;
    services.pipes = panel.get();
    root = std::make_unique<VelkScriptRoot>(panelMap.get(), &services, &factory);
  }
  void TearDown() override {
    root.reset();
    PanelLink::TearDown();
  }

  /// The engine's end writes one message: the header, then the data in pieces.
  void send(int type, int deck, const QByteArray& data, int pieceBytes = kPieceBytes) {
    QByteArray header(12, '\0');
    qToLittleEndian<qint32>(type, header.data() + 0);
    qToLittleEndian<qint32>(deck, header.data() + 4);
    qToLittleEndian<qint32>(data.size(), header.data() + 8);
    _sendPiece(header);
    for (int offset = 0; offset < data.size(); offset += pieceBytes)
      _sendPiece(data.mid(offset, pieceBytes));
  }
  /// The panel's end hands every whole message received to the context object; their count.
  int deliver() {
    Velk::ReWireMessageHandler* handler = panel->handler(kPipe);
    handler->collectData();
    handler->messageHandler().parseIncoming();
    const QList<QByteArray> messages = handler->messageHandler().takeMessages(-1);
    for (const QByteArray& message : messages)
      root->processWaveformMessage(message.constData(), message.size());
    return messages.size();
  }
  /// Sends one message and delivers it.
  void feed(int type, int deck, const QByteArray& data = QByteArray()) {
    send(type, deck, data);
    ASSERT_EQ(deliver(), 1);
  }
  /// Loads a track onto a deck as the engine does: new track, length, rate, the peaks in messages
  /// of at most peaksPerMessage values, track loaded.
  void loadTrack(int deck, int frames, double rate, const std::vector<float>& peaks, size_t peaksPerMessage) {
    using namespace wavefeed;
    feed(NewTrack, deck, QByteArray(2, '\0'));
    feed(TrackLength, deck, words({frames}));
    feed(SampleRate, deck, float64(rate));
    for (size_t first = 0; first < peaks.size(); first += peaksPerMessage)
      feed(Samples, deck, float32s(peaks, first, std::min(peaksPerMessage, peaks.size() - first)));
    feed(TrackLoaded, deck);
  }
  /// The next message the panel sent to the engine on pipe 3, as its bytes; empty when none.
  QByteArray takeRequest() {
    QByteArray buffer(kRWMaxMessageSize, '\0');
    uint16_t size = 0;
    if (RWDComReadImp(engineHandle, kPipe, &size, buffer.data()) != kRWOK)
      return QByteArray();
    return buffer.left(size);
  }
  /// Bytes the panel sent on pipe 3 that the engine's end has not read.
  uint32_t unreadRequestBytes() {
    uint32_t bytes = 0;
    EXPECT_EQ(RWDComBytesAvailableImp(engineHandle, kPipe, &bytes), kRWOK);
    return bytes;
  }
  Sampler* deck(int index) { return root->getSampler(QString("/Engine/Deck%1/Sampler").arg(index + 1)); }

  FakePanelServices services;
  PanelComponentFactory factory;
  std::unique_ptr<VelkScriptRoot> root;

private:
  void _sendPiece(const QByteArray& piece) {
    engine->handler(kPipe)->sendMessage(piece.constData(), piece.size());
    // The panel's end reads as it goes, so that a long message never fills the pipe.
    panel->handler(kPipe)->collectData();
  }
};
