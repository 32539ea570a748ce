// Scenarios of the receiving transport: bytes fed in pieces as a pipe delivers them, parsed, and
// taken as messages; framing errors checked by their exact warning text.

#include "common/state/messaging/MessageHandler.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QtEndian>
#include <algorithm>
#include <chrono>
#include <climits>
#include <mutex>
#include <random>
#include <thread>

using Velk::MessageHandler;
using Velk::MessageHandlerRegularProtocol;
using Velk::MessageHandlerWaveformProtocol;

namespace MessageHandlerTestLocal {

// Compared as a whole, function signature included, so a change to the signature or the wording
// has to be repeated here. %1 takes the rejected length word.
const QString kRegularWarning =
    "virtual bool __thiscall Velk::MessageHandlerRegularProtocol::take(class QIODevice *,class QByteArray &) "
    "Received invalid message size in regular protocol: %1";
const QString kWaveformWarning =
    "virtual bool __thiscall Velk::MessageHandlerWaveformProtocol::take(class QIODevice *,class QByteArray &) "
    "Received invalid message size in waveform protocol: %1";

QByteArray int32Bytes(qint32 value) {
  QByteArray bytes(4, Qt::Uninitialized);
  qToLittleEndian(value, bytes.data());
  return bytes;
}

// The length word counts the payload without itself; an empty payload gives a frame of four zero
// bytes.
QByteArray regularFrame(const QByteArray& payload) {
  return int32Bytes(payload.size()) + payload;
}

// A 12-byte header of three words, then the data. The third word counts the data alone, not the
// header.
QByteArray waveformFrame(qint32 first, qint32 second, const QByteArray& data) {
  return int32Bytes(first) + int32Bytes(second) + int32Bytes(data.size()) + data;
}

// i * 31 repeats every 256 bytes when cut to a char; i / 251 shifts each repetition. With seed 0,
// byte 0 is 0 and byte 256 is 1, so data displaced by 256 bytes does not compare equal. The seed
// sets payloads of the same size apart.
QByteArray pattern(int size, int seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i)
    bytes[i] = char(i * 31 + i / 251 + seed);
  return bytes;
}

// writeToBuffer() is called with the handler's lock held exclusively, as a pipe reader would. The
// lock is gone on return, so a parse that follows on the same thread does not run under it.
void feed(MessageHandler& handler, const QByteArray& bytes) {
  std::unique_lock<std::shared_mutex> locker(handler.lock());
  handler.writeToBuffer(bytes.constData(), bytes.size());
}

// The -1 takes all queued messages. An empty result means that no frame has been completed since
// the last take.
QList<QByteArray> parseAndTake(MessageHandler& handler) {
  handler.parseIncoming();
  return handler.takeMessages(-1);
}

// Collects the texts of Qt warnings while it lives.
class WarningLog {
public:
  // Qt has one message handler per process, so a log also catches warnings from other handlers and
  // other threads. Only one log may live at a time, since _current is shared and the destructor
  // clears it.
  WarningLog() {
    std::lock_guard<std::mutex> guard(_mutex);
    _current = this;
    _previous = qInstallMessageHandler(&WarningLog::_handle);
  }
  ~WarningLog() {
    std::lock_guard<std::mutex> guard(_mutex);
    qInstallMessageHandler(_previous);
    // A _handle() call that was waiting for the mutex finds null here and drops its text instead
    // of writing to a destroyed log.
    _current = nullptr;
  }
  // Empties the log, so each call returns the warnings since the previous one. Tests that loop
  // over cases rely on this to tell the cases apart.
  QStringList take() {
    std::lock_guard<std::mutex> guard(_mutex);
    QStringList texts;
    texts.swap(_texts);
    return texts;
  }

private:
  // Static because Qt takes a plain function pointer; the instance is reached through _current.
  // Messages of other types are swallowed, not passed on to the previous handler. The mutex is not
  // recursive, so nothing may log through Qt while holding it.
  static void _handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
    std::lock_guard<std::mutex> guard(_mutex);
    if (type == QtWarningMsg && _current)
      _current->_texts << text;
  }

  // Guards _current and the texts of the current log, as warnings may come from any thread.
  static inline std::mutex _mutex;
  static inline WarningLog* _current = nullptr;
  QtMessageHandler _previous = nullptr;
  QStringList _texts;
};

// The log is already installed when the constructor body runs, so warnings from setProtocol() are
// caught too. It is destroyed before the handler.
class RegularProtocol : public ::testing::Test {
protected:
  RegularProtocol() { handler.setProtocol(new MessageHandlerRegularProtocol); }
  MessageHandler handler;
  WarningLog log;
};

class WaveformProtocol : public ::testing::Test {
protected:
  WaveformProtocol() { handler.setProtocol(new MessageHandlerWaveformProtocol); }
  MessageHandler handler;
  WarningLog log;
};

// ---------------------------------------------------------------------------------------------
// Regular protocol: framing across pieces

TEST_F(RegularProtocol, FrameCutAnywhereIntoThreePiecesIsDeliveredOnceAfterItsLastByte) {
  const QByteArray payload = "split payload";
  const QByteArray frame = regularFrame(payload);
  // The frame has 4 + 13 = 17 bytes, so the loops try 120 pairs of cuts, including both cuts
  // inside the length word. The bounds keep all three pieces non-empty.
  for (int first = 1; first < frame.size() - 1; ++first) {
    for (int second = first + 1; second < frame.size(); ++second) {
      SCOPED_TRACE(testing::Message() << "cuts at " << first << " and " << second);
      MessageHandler local;
      local.setProtocol(new MessageHandlerRegularProtocol);
      feed(local, frame.left(first));
      EXPECT_TRUE(parseAndTake(local).isEmpty());
      feed(local, frame.mid(first, second - first));
      EXPECT_TRUE(parseAndTake(local).isEmpty());
      feed(local, frame.mid(second));
      EXPECT_EQ(parseAndTake(local), QList<QByteArray>{payload});
      // A second parse without new bytes must not deliver the frame again.
      EXPECT_TRUE(parseAndTake(local).isEmpty());
    }
  }
  // The fixture's log covers the local handlers as well, so this checks all pairs of cuts at once.
  EXPECT_TRUE(log.take().isEmpty());
}

TEST_F(RegularProtocol, StreamInPiecesOfAnySizeDeliversEachFrameOnceInOrder) {
  const QList<QByteArray> payloads = {"first", "", pattern(300, 1), "x", pattern(70, 2)};
  QByteArray stream;
  QList<int> frameEnds;
  for (const QByteArray& payload : payloads) {
    stream += regularFrame(payload);
    // Stream offsets just behind each frame: 9, 13, 317, 322 and 396.
    frameEnds << stream.size();
  }
  for (int pieceSize : {1, 2, 3, 5, 7, 13, 64, 100, 4096}) {
    SCOPED_TRACE(testing::Message() << "pieces of " << pieceSize);
    MessageHandler local;
    local.setProtocol(new MessageHandlerRegularProtocol);
    QList<QByteArray> received;
    for (int offset = 0; offset < stream.size(); offset += pieceSize) {
      feed(local, stream.mid(offset, pieceSize));
      received += parseAndTake(local);
      const int fed = qMin(offset + pieceSize, stream.size());
      // A message is due as soon as the last byte of its frame has been fed. With pieces of 7, 14
      // bytes have arrived after the second piece; the ends 9 and 13 are reached, so two messages
      // are expected.
      const int complete = int(std::count_if(frameEnds.begin(), frameEnds.end(), [&](int end) { return end <= fed; }));
      ASSERT_EQ(received.size(), complete) << "after " << fed << " bytes";
    }
    EXPECT_EQ(received, payloads);
  }
}

// With a check installed, the messages that fail it never queue: a parse drops them and writes one
// warning with their count.
TEST_F(RegularProtocol, MessagesThatFailTheCheckAreDroppedAtTheParseWithOneWarning) {
  handler.setMessageCheck([](const QByteArray& message) { return message.startsWith("ok"); });
  QByteArray bytes;
  for (int i = 0; i < 1000; ++i)
    bytes += regularFrame(i % 2 == 0 ? "" : "bad");
  feed(handler, bytes + regularFrame("ok 1") + regularFrame("") + regularFrame("ok 2"));
  EXPECT_EQ(parseAndTake(handler), (QList<QByteArray>{"ok 1", "ok 2"}));
  // 500 empty and 500 "bad" messages from the loop, plus the empty one between "ok 1" and "ok 2",
  // make 1001.
  EXPECT_EQ(log.take(), QStringList{"void __thiscall Velk::MessageHandler::parseIncoming(void) Dropped 1001 empty "
                                    "or malformed message(s)"});
  feed(handler, regularFrame("ok 3"));
  EXPECT_EQ(parseAndTake(handler), QList<QByteArray>{"ok 3"});
  EXPECT_TRUE(log.take().isEmpty()) << "no warning without a dropped message";
}

TEST_F(RegularProtocol, SeveralFramesInOnePieceAreAllDeliveredByOneParse) {
  const QByteArray big = pattern(MessageHandlerRegularProtocol::MaxMessageSize, 3);
  const QByteArray tail = regularFrame("tail");
  // The last 6 bytes are the length word of the tail frame and "ta", so the parse has to stop
  // inside a payload and keep what it has.
  feed(handler, regularFrame("one") + regularFrame("") + regularFrame(big) + regularFrame("four") + tail.left(6));
  const QList<QByteArray> messages = parseAndTake(handler);
  ASSERT_EQ(messages.size(), 4);
  EXPECT_EQ(messages[0], "one");
  // An empty message is delivered as an empty array, not a null one, which keeps it distinct from
  // no message.
  EXPECT_FALSE(messages[1].isNull());
  EXPECT_TRUE(messages[1].isEmpty());
  EXPECT_EQ(messages[2], big);
  EXPECT_EQ(messages[3], "four");

  feed(handler, tail.mid(6));
  EXPECT_EQ(parseAndTake(handler), QList<QByteArray>{"tail"});
}

// ---------------------------------------------------------------------------------------------
// Regular protocol: the length word

TEST_F(RegularProtocol, LengthWordsUpTo65536AreAcceptedAndOthersSkippedWithAWarning) {
  struct Case {
    qint32 length;
    bool accepted;
  };
  // 65536 is the last accepted length and 65537 the first rejected one. The low 16 bits of -65536
  // are all zero, so a check on those bits alone would take it for an empty message.
  const Case cases[] = {
      {0, true},        {1, true},        {65535, true}, {65536, true},   {65537, false},
      {1 << 20, false}, {INT_MAX, false}, {-1, false},   {-65536, false}, {INT_MIN, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "length word " << c.length);
    MessageHandler local;
    local.setProtocol(new MessageHandlerRegularProtocol);
    const QByteArray payload = c.accepted ? pattern(c.length, 4) : QByteArray();
    // A rejected word costs only its own four bytes: the next four are read as a new length word.
    feed(local, int32Bytes(c.length) + payload + regularFrame("next"));
    const QList<QByteArray> messages = parseAndTake(local);
    // Taken in each round, so that a warning is charged to the length word that caused it.
    const QStringList warnings = log.take();
    if (c.accepted) {
      ASSERT_EQ(messages.size(), 2);
      EXPECT_FALSE(messages[0].isNull());
      EXPECT_EQ(messages[0], payload);
      EXPECT_TRUE(warnings.isEmpty());
    } else {
      EXPECT_EQ(warnings, QStringList{kRegularWarning.arg(c.length)});
    }
    EXPECT_EQ(messages.last(), "next");
  }
}

TEST_F(RegularProtocol, RejectedLengthWordAtTheEndOfAPieceIsDroppedAndTheNextPieceStartsAFrame) {
  // The rejected word is the last thing received. It has to be dropped without waiting for more
  // bytes, and none of its four may stay behind to shift the next frame.
  feed(handler, regularFrame("before") + int32Bytes(-7));
  EXPECT_EQ(parseAndTake(handler), QList<QByteArray>{"before"});
  EXPECT_EQ(log.take(), QStringList{kRegularWarning.arg(-7)});
  feed(handler, regularFrame("after"));
  EXPECT_EQ(parseAndTake(handler), QList<QByteArray>{"after"});
}

// ---------------------------------------------------------------------------------------------
// Waveform protocol

TEST_F(WaveformProtocol, MessageIsTheWholeFrameHeaderIncluded) {
  // The first two words are free values: the -3 must not be mistaken for a size and draws no
  // warning.
  const QByteArray empty = waveformFrame(7, -3, QByteArray());
  const QByteArray full = waveformFrame(1, 2, pattern(5000, 5));
  feed(handler, empty + full);
  const QList<QByteArray> messages = parseAndTake(handler);
  ASSERT_EQ(messages.size(), 2);
  EXPECT_EQ(messages[0].size(), 12);
  EXPECT_EQ(messages[0], empty);
  EXPECT_EQ(messages[1], full);
  EXPECT_TRUE(log.take().isEmpty());
}

TEST_F(WaveformProtocol, FrameInPiecesIsDeliveredOnceAfterItsLastByte) {
  // No upper bound of its own: data larger than a regular frame and larger than a chunk.
  const QByteArray frame = waveformFrame(4, 5, pattern(100000, 6));
  // The cuts fall inside the second header word, right behind the header, after one data byte,
  // beyond 65536 bytes, and before the last byte.
  for (int cut : {5, 12, 13, 70000, frame.size() - 1}) {
    SCOPED_TRACE(testing::Message() << "first piece " << cut);
    MessageHandler local;
    local.setProtocol(new MessageHandlerWaveformProtocol);
    feed(local, frame.left(cut));
    EXPECT_TRUE(parseAndTake(local).isEmpty());
    feed(local, frame.mid(cut));
    EXPECT_EQ(parseAndTake(local), QList<QByteArray>{frame});
  }
}

TEST_F(WaveformProtocol, SizeTooLargeOrNegativeSkipsTheHeaderWithAWarning) {
  const qint32 sizes[] = {-1, INT_MIN, MessageHandlerWaveformProtocol::MaxDataSize + 1, INT_MAX};
  const QByteArray next = waveformFrame(8, 9, "abc");
  for (qint32 size : sizes) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    MessageHandler local;
    local.setProtocol(new MessageHandlerWaveformProtocol);
    // The whole 12-byte header is skipped, not just the size word. Skipping 4 bytes would read the
    // next header out of step.
    feed(local, int32Bytes(1) + int32Bytes(2) + int32Bytes(size) + next);
    EXPECT_EQ(parseAndTake(local), QList<QByteArray>{next});
    EXPECT_EQ(log.take(), QStringList{kWaveformWarning.arg(size)});
  }
}

TEST_F(WaveformProtocol, LargestSizeWaitsForItsData) {
  // The limit itself is accepted: no warning appears and the handler waits for the rest. Three
  // data bytes are enough to show this without building a frame of the full size.
  feed(handler, int32Bytes(1) + int32Bytes(2) + int32Bytes(MessageHandlerWaveformProtocol::MaxDataSize) + "abc");
  EXPECT_TRUE(parseAndTake(handler).isEmpty());
  EXPECT_TRUE(log.take().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Taking messages

TEST(MessageHandlerTake, TakesTheFirstMessagesAndLeavesTheRestInOrder) {
  struct Case {
    int max;
    int taken;
  };
  // A negative max takes everything, zero takes nothing, and a max above the number held takes
  // what there is.
  const Case cases[] = {{-1, 3}, {0, 0}, {1, 1}, {2, 2}, {3, 3}, {5, 3}};
  const QList<QByteArray> held = {"a", "b", "c"};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "max " << c.max);
    MessageHandler handler;
    handler.setProtocol(new MessageHandlerRegularProtocol);
    for (const QByteArray& message : held)
      feed(handler, regularFrame(message));
    handler.parseIncoming();
    EXPECT_EQ(handler.takeMessages(c.max), held.mid(0, c.taken));
    // The rest must still be queued in order: after a max of 2 this returns "c", after -1 an empty
    // list.
    EXPECT_EQ(handler.takeMessages(-1), held.mid(c.taken));
  }
}

TEST(MessageHandlerTake, BytesWaitUntilAProtocolIsInstalled) {
  MessageHandler handler;
  feed(handler, regularFrame("early"));
  // A parse without a protocol must leave the bytes where they are; the same bytes are delivered
  // below once a protocol is set.
  EXPECT_TRUE(parseAndTake(handler).isEmpty());
  handler.setProtocol(new MessageHandlerRegularProtocol);
  EXPECT_EQ(parseAndTake(handler), QList<QByteArray>{"early"});
}

// ---------------------------------------------------------------------------------------------
// Threads: a pipe reader appends while the owner parses and takes

TEST(MessageHandlerThreads, PiecesAppendedUnderTheLockArriveAsWholeMessagesInOrder) {
  constexpr int kMessages = 20000;
  // The index in front makes each payload unique, so a lost, repeated or swapped message is
  // noticed. The pattern behind it has 0 to 96 bytes, which gives frames of 8 to 104 bytes; a
  // piece of up to 300 may hold several frames or part of one.
  auto payloadOf = [](int index) { return int32Bytes(index) + pattern(index % 97, index); };
  QByteArray stream;
  for (int i = 0; i < kMessages; ++i)
    stream += regularFrame(payloadOf(i));

  MessageHandler handler;
  handler.setProtocol(new MessageHandlerRegularProtocol);
  // Captures the stream and the handler by reference, so it has to be joined before either goes
  // out of scope.
  std::thread pipeReader([&] {
    std::mt19937 random(1);
    std::uniform_int_distribution<int> pieceSize(1, 300);
    for (int offset = 0; offset < stream.size();) {
      const int size = qMin(pieceSize(random), stream.size() - offset);
      {
        // Held for the append alone and released before the yield below, so the parsing thread can
        // get in between pieces.
        std::unique_lock<std::shared_mutex> locker(handler.lock());
        handler.writeToBuffer(stream.constData() + offset, size);
      }
      offset += size;
      if (random() % 16 == 0)
        std::this_thread::yield();
    }
  });

  // A generator of its own, as the reader thread uses its generator at the same time. The constant
  // seeds repeat the sizes from run to run, though not the interleaving of the threads.
  std::mt19937 random(2);
  const int batchSizes[] = {-1, 0, 1, 3, 10};
  // Ends the loop if a message never arrives; the check of next after the join then reports how
  // far it got.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int next = 0;
  while (next < kMessages && std::chrono::steady_clock::now() < deadline) {
    handler.parseIncoming();
    for (const QByteArray& message : handler.takeMessages(batchSizes[random() % 5])) {
      if (message != payloadOf(next)) {
        ADD_FAILURE() << "message " << next << " arrived wrong or out of order";
        // Ends the outer loop as well. The failure is already recorded, and the check after the
        // join stays quiet. Leaving by return instead would destroy a thread that is still
        // joinable, which terminates the program.
        next = kMessages;
        break;
      }
      ++next;
    }
  }
  pipeReader.join();
  EXPECT_EQ(next, kMessages);
  // With the reader finished, one more parse shows that nothing is left over or delivered twice.
  handler.parseIncoming();
  EXPECT_TRUE(handler.takeMessages(-1).isEmpty());
}

}  // namespace MessageHandlerTestLocal
