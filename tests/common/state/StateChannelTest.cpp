/*
 * Pins down the messages a StateMap exchanges over its pipe: their bytes on the way out, and how
 * the receiving side takes them apart. Outgoing tests call the map's write functions and compare
 * the recorded frames with bytes assembled by hand from little-endian words. Incoming tests hand a
 * body straight to processMessage(), or put framed bytes into a pipe and deliver them from its
 * handler to a receiving map. Receivers built without a writer send nothing back that could
 * disturb the counts.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "StateTestSupport.h"
#include "fakes/LoopbackPipe.h"
#include "fakes/WarningCapture.h"

namespace {

const char* const kSignature = "int __thiscall StateChannel::processMessageHandler(class Velk::MessageHandler *,int)";

// Copies the value's four bytes in memory order, so the host must be little-endian for the
// expected frames to match: le(16) gives 10 00 00 00.
QByteArray le(int32_t value) {
  return QByteArray(reinterpret_cast<const char*>(&value), 4);
}

// A regular-protocol frame around a message body.
QByteArray framed(const QByteArray& body) {
  return le(body.size()) + body;
}

// A state message body (without the length word).
QByteArray stateBody(int type, const QByteArray& path, int stateType, const QByteArray& data) {
  // Path and data are both preceded by their byte count, so the path needs no NUL. For /Good with
  // the data ok and its NUL the body is 4 + 4 + 5 + 4 + 4 + 3 = 24 bytes, and framed() puts 24 in
  // front, not 28.
  return le(type) + le(path.size()) + path + le(stateType) + le(data.size()) + data;
}

TEST(StateFrames, AreByteExact) {
  LoopbackPipe pipe;
  MapWithFactory map(&pipe);
  map->writeRequest("/Ping");
  ASSERT_EQ(pipe.frames.size(), 1);
  // 0d is 13: four bytes of type, four of path length and the five of /Ping. With the length word
  // itself the frame has 17.
  EXPECT_EQ(pipe.frames[0].toHex(), QByteArray("0d00000003000000050000002f50696e67"));
  EXPECT_EQ(pipe.frames[0].size(), 17);

  map->writeState("", State(StateType::ByteArray, 0));
  EXPECT_EQ(pipe.frames[1], le(16) + le(4) + le(0) + le(14) + le(0));

  map->writeSet("/a", text("b"));
  EXPECT_EQ(pipe.frames[2], le(8 + 2 + 8 + 2) + le(1) + le(2) + "/a" + le(7) + le(2) + QByteArray("b\0", 2));
}

TEST(StateFrames, WithoutAWriterOnlyASetIsAppliedLocallyThroughTheFilters) {
  MapWithFactory map(nullptr);
  Property* p = map->getProperty("/P");
  map->writeSet("/P", text("set"));
  EXPECT_EQ(textOf(p), "set");
  map->writeState("/P", text("state"));
  map->writeSetViaTranslator("/P", State(TranslatorCommand::IntegerStep, 4));
  map->writeRequest("/P");
  EXPECT_EQ(textOf(p), "set");

  ilx::RefPtr<ScriptedFilter> refuse(new ScriptedFilter(false));
  p->addFilter(refuse.get());
  map->writeSet("/P", text("refused"));
  EXPECT_EQ(textOf(p), "set");
}

TEST(StateFrames, RequestIsAnsweredOnlyWhenThePathHasAState) {
  LoopbackPipe pipe;
  MapWithFactory map(&pipe);
  map->getProperty("/Known")->setStateRaw(text("v"));
  // The lookup of /Known has already sent a request of its own, which must not be counted as the
  // answer.
  pipe.frames.clear();
  map->processMessage(le(3) + le(6) + "/Known");
  ASSERT_EQ(pipe.frames.size(), 1);
  EXPECT_EQ(pipe.frames[0], framed(stateBody(4, "/Known", 7, QByteArray("v\0", 2))));

  pipe.frames.clear();
  map->processMessage(le(3) + le(8) + "/Unknown");
  ASSERT_EQ(pipe.frames.size(), 1);  // only its own request for the new path, no answer
  EXPECT_EQ(pipe.frames[0].mid(4, 4), le(3));
}

TEST(StateFrames, BatchesAreLimitedPerCall) {
  LoopbackPipe sender;
  MapWithFactory source(&sender);
  MapWithFactory receiver(nullptr);
  for (int i = 0; i < 25; ++i)
    source->writeState(("/P" + std::to_string(i)).c_str(), text("v"));
  // Cuts the buffered bytes into messages, which processMessageHandler() then hands on. With 25
  // waiting and at most 10 a call, the calls yield 10, 10, 5 and, on the empty queue, 0.
  sender.handler().parseIncoming();
  std::vector<int> counts;
  for (int call = 0; call < 4; ++call)
    counts.push_back(receiver->processMessageHandler(&sender.handler(), 10));
  EXPECT_EQ(counts, (std::vector<int>{10, 10, 5, 0}));
  EXPECT_EQ(receiver->paths().size(), 25u);
}

TEST(StateFrames, FrameSplitInThreePiecesIsDeliveredOnce) {
  LoopbackPipe pipe;
  MapWithFactory receiver(nullptr);
  const QByteArray frame = framed(stateBody(4, "/Split", 7, QByteArray("whole\0", 6)));
  // The frame has 32 bytes. The first cut falls inside the length word, the second after 14 bytes,
  // two characters into the path, and the last piece brings the other 18.
  const int pieces[] = {3, 11, frame.size() - 14};
  int offset = 0;
  int delivered = 0;
  for (int length : pieces) {
    {
      std::unique_lock<std::shared_mutex> guard(pipe.handler().lock());
      pipe.handler().writeToBuffer(frame.constData() + offset, length);
    }
    offset += length;
    delivered += pipe.pump(*receiver.map);
  }
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(textOf(receiver->getProperty("/Split")), "whole");
}

// Malformed messages are dropped with their warning, and the next good frame still arrives.
TEST(StateFrames, MalformedMessagesAreDroppedWithTheirWarning) {
  const QByteArray good = framed(stateBody(4, "/Good", 7, QByteArray("ok\0", 3)));
  const struct {
    const char* name;
    QByteArray bytes;  // as written to the pipe
    QString warning;   // empty: dropped silently
  } cases[] = {
      {"three bytes", framed("abc"), QString("%1 Error reading message type").arg(kSignature)},
      {"type 7", framed(le(7) + le(0)), QString()},
      {"path length 65536", framed(le(4) + le(65536) + "xx"),
       QString("%1 Error reading path length: 4").arg(kSignature)},
      {"negative path length", framed(le(1) + le(-1)), QString("%1 Error reading path length: 1").arg(kSignature)},
      {"short path", framed(le(4) + le(10) + "/P"), QString("%1 Error reading path").arg(kSignature)},
      {"no state type", framed(le(4) + le(2) + "/P"), QString("%1 Error reading State::_type").arg(kSignature)},
      {"size 1048577", framed(le(4) + le(2) + "/P" + le(7) + le(1048577)),
       QString("%1 Error reading State::_size").arg(kSignature)},
      {"size -1", framed(le(4) + le(2) + "/P" + le(7) + le(-1)),
       QString("%1 Error reading State::_size").arg(kSignature)},
      {"short data", framed(le(4) + le(2) + "/P" + le(7) + le(8) + "abc"),
       QString("%1 Error reading State::_data").arg(kSignature)},
      {"regular length 65537", le(65537),
       "virtual bool __thiscall Velk::MessageHandlerRegularProtocol::take(class QIODevice *,class QByteArray &) "
       "Received invalid message size in regular protocol: 65537"},
      {"regular length -5", le(-5),
       "virtual bool __thiscall Velk::MessageHandlerRegularProtocol::take(class QIODevice *,class QByteArray &) "
       "Received invalid message size in regular protocol: -5"},
  };
  for (const auto& c : cases) {
    LoopbackPipe pipe;
    MapWithFactory receiver(nullptr);
    WarningCapture capture;
    // Bad and good bytes are queued together, so the reader has to find the start of the next
    // frame by itself. After an invalid length word it must resume right behind those four bytes.
    pipe.write(c.bytes.constData(), c.bytes.size());
    pipe.write(good.constData(), good.size());
    pipe.pump(*receiver.map);
    const QStringList expected = c.warning.isEmpty() ? QStringList() : QStringList{c.warning};
    EXPECT_EQ(capture.warnings(), expected) << c.name;
    EXPECT_EQ(textOf(receiver->getProperty("/Good")), "ok") << c.name;
    EXPECT_FALSE(receiver->hasProperty("/P")) << c.name;
  }
}

TEST(StateFrames, StateOfExactlyTheReaderLimitIsRead) {
  MapWithFactory receiver(nullptr);
  const QByteArray data(1048576, 'x');
  // Passed as a bare body, since the regular framing already refuses a length of 65537. One byte
  // more of data is the refused size 1048577 in the table above.
  receiver->processMessage(stateBody(4, "/Big", 14, data));
  EXPECT_EQ(receiver->getProperty("/Big")->state().size(), 1048576);
}

}  // namespace
