// The panel's waveform requests as the engine reads them from pipe 3 of a real ReWire port: each
// one message of a length word and a little-endian record, and nothing at all without pipe 3.

#include <gtest/gtest.h>

#include <functional>

#include "PipeLinkEnd.h"
#include "WaveformFeed.h"

namespace {

class WaveformRequestTest : public WaveformFeed {};

struct RequestCase {
  const char* name;
  std::function<void(WaveformRequestWriter*)> send;
  const char* bytes;  // hex, blanks between words
};

TEST_F(WaveformRequestTest, EachRequestIsOneMessageOfExactBytes) {
  const RequestCase cases[] = {
      {"set a beat anchor", [](WaveformRequestWriter* w) { w->setBeatAnchor(1, 123456, true); },
       "14000000 14000000 01000000 01000000 40E20100 01000000"},
      {"remove a beat anchor", [](WaveformRequestWriter* w) { w->setBeatAnchor(1, 123456, false); },
       "14000000 14000000 01000000 01000000 40E20100 00000000"},
      {"move a beat anchor", [](WaveformRequestWriter* w) { w->moveBeatAnchor(3, 1000, 2000); },
       "14000000 14000000 03000000 02000000 E8030000 D0070000"},
      {"shift the beat grid back", [](WaveformRequestWriter* w) { w->shiftBeatGrid(2, -256); },
       "10000000 10000000 02000000 00000000 00FFFFFF"},
      {"the track has no anchors", [](WaveformRequestWriter* w) { w->setTrackHasAnchors(1, 0); },
       "10000000 10000000 01000000 03000000 00000000"},
      {"the mouse holds the waveform", [](WaveformRequestWriter* w) { w->setMouseScratchTouch(0, 1); },
       "10000000 10000000 00000000 04000000 01000000"},
      {"scratch by half", [](WaveformRequestWriter* w) { w->mouseScratchOrNudge(0, 0.5f); },
       "10000000 10000000 00000000 05000000 0000003F"},
  };
  WaveformRequestWriter* writer = root->waveformRequestWriter();
  ASSERT_NE(writer, nullptr);
  for (const RequestCase& each : cases) {
    SCOPED_TRACE(each.name);
    each.send(writer);
    EXPECT_EQ(takeRequest().toHex(' ').toUpper(), QByteArray::fromHex(each.bytes).toHex(' ').toUpper());
    EXPECT_EQ(takeRequest(), QByteArray()) << "one message per request";
  }
}

TEST_F(WaveformRequestTest, APanelWithoutPipeThreeSendsNothing) {
  // A panel of three pipes.
  PipeLinkEnd end;
  Velk::ReWireMessageHandlerManager three(Velk::ReWireMessageHandler::PanelSide, &end);
  for (int pipe = 0; pipe < 3; ++pipe)
    three.createHandler(pipe);
  three.setConnectionHandle(panelHandle);
  WaveformRequestWriter(&three).setBeatAnchor(1, 123456, true);
  EXPECT_EQ(unreadRequestBytes(), 0u);
  for (int pipe = 0; pipe < 3; ++pipe)
    three.removeHandler(pipe);  // the manager leaves its handlers to its owner

  // An offline panel has no pipes.
  FakePanelServices offline;
  std::unique_ptr<WaveformRequestWriter> unlinked(factory.createWaveformRequestWriter(&offline));
  unlinked->setTrackHasAnchors(0, 1);
  EXPECT_EQ(unreadRequestBytes(), 0u);

  // A panel that ends removes its pipes while the writer still exists.
  panel->removeHandler(kPipe);
  root->waveformRequestWriter()->mouseScratchOrNudge(0, 0.5f);
  EXPECT_EQ(unreadRequestBytes(), 0u);
}

}  // namespace
