// The message calls from several threads of one process, as the engine makes them: the audio
// thread sends on pipe 1 while the engine thread reads, and the engine thread destroys the port
// (when it rebuilds a stale one) while the audio thread is still sending.

#include "ReWireTestSupport.h"
#include "support/PipeEcho.h"

#include <atomic>
#include <thread>

namespace ReWireTest {
namespace {

using ThreadTest = OpenReWire;

TEST_F(ThreadTest, AudioThreadSendsWhileAnotherThreadReads) {
  int32_t device = 0;
  int32_t panel = 0;
  ASSERT_EQ(RWDComCreateImp("Threads", 4, kEnginePipes, &device), kRWOK);
  ASSERT_EQ(RWPComConnect("Threads", &panel), kRWOK);
  constexpr uint32_t kMessages = 20000;
  std::atomic<bool> stopped{false};
  std::thread audio([device, &stopped] {
    for (uint32_t sequence = 0; sequence < kMessages;) {
      const auto message = patternMessage(sequence, variedSize(sequence, 3000));
      const int32_t result = RWDComSendImp(device, 1, int32_t(message.size()), message.data());
      if (result == kRWOK)
        ++sequence;
      else if (result != kRWPipeFull)
        break;
    }
    stopped.store(true);
  });
  std::vector<uint8_t> buffer(kRWMaxMessageSize);
  uint32_t received = 0;
  bool intact = true;
  while (received < kMessages && intact) {
    // Read the stopped flag first: when it is set, everything the sender sent is readable.
    const bool senderDone = stopped.load();
    uint16_t size = 0;
    const int32_t result = RWPComReadImp(panel, 1, &size, buffer.data());
    if (result == kRWNoMoreMessages) {
      if (senderDone)
        break;
      std::this_thread::yield();
      continue;
    }
    intact = result == kRWOK && size == variedSize(received, 3000) && isPatternMessage(buffer.data(), size, received);
    ++received;
  }
  audio.join();
  EXPECT_TRUE(intact) << "message " << received - 1;
  EXPECT_EQ(received, kMessages);
}

TEST_F(ThreadTest, PortDestroyedWhileTheAudioThreadSends) {
  for (int round = 0; round < 50; ++round) {
    int32_t device = 0;
    int32_t panel = 0;
    ASSERT_EQ(RWDComCreateImp("Threads", 4, kEnginePipes, &device), kRWOK);
    ASSERT_EQ(RWPComConnect("Threads", &panel), kRWOK);
    std::atomic<int> sent{0};
    std::atomic<int32_t> last{kRWOK};
    std::thread audio([device, &sent, &last] {
      const char message[64] = {};
      for (;;) {
        const int32_t result = RWDComSendImp(device, 1, sizeof message, message);
        if (result == kRWOK)
          sent.fetch_add(1, std::memory_order_relaxed);
        else if (result != kRWPipeFull) {
          last.store(result);
          return;
        }
      }
    });
    // Keep the pipe moving, then pull the port from under the sender.
    char buffer[kRWMaxMessageSize];
    uint16_t size = 0;
    while (sent.load(std::memory_order_relaxed) < 100)
      RWPComReadImp(panel, 1, &size, buffer);
    ASSERT_EQ(RWDComDestroyImp(device), kRWOK);
    audio.join();
    EXPECT_EQ(last.load(), kRWInvalidArgument);
    EXPECT_EQ(RWPComCheckConnection(panel), kRWPortStale);
    ASSERT_EQ(RWPComDisconnect(panel), kRWOK);
  }
}

}  // namespace
}  // namespace ReWireTest
