// Files that try to make the decoders reach elsewhere: a playlist, and playlist or concatenation
// texts named ".mp3", each naming a loopback listener and a FIFO. None gives a reader, the
// listener sees no connection, and the FIFO is never opened (opening it would block until a
// writer came, so the attempt would not return).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <thread>

#include "engine/sources/FormatReaders.h"
#include "platform/decode/DecodingServices.h"
#include "platform/readers/VelkFormatReader.h"
#include "support/WaitUntil.h"

namespace {

class Listener {
public:
  Listener() {
    _socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(_socket, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(_socket, 4) == 0 &&
        ::getsockname(_socket, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      port = ntohs(address.sin_port);
  }
  ~Listener() { ::close(_socket); }
  bool connected() const {
    const int client = ::accept(_socket, nullptr, nullptr);
    if (client < 0)
      return false;
    ::close(client);
    return true;
  }
  int port = 0;

private:
  int _socket = -1;
};

TEST(HostileFiles, PlaylistsAndConcatenationsOpenNothingTheyName) {
  QTemporaryDir folder;
  Listener listener;
  ASSERT_NE(listener.port, 0);
  const QByteArray fifo = (folder.path() + "/fifo").toUtf8();
  ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
  const QByteArray url = "http://127.0.0.1:" + QByteArray::number(listener.port) + "/a.mp3";
  struct Hostile {
    const char* name;
    QByteArray text;
  };
  const Hostile files[] = {
      {"list.m3u", "#EXTM3U\n" + url + "\n" + fifo + "\n"},
      {"hls.mp3",
       "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + url + "\n#EXTINF:10,\n" + fifo + "\n#EXT-X-ENDLIST\n"},
      {"concat.mp3", "ffconcat version 1.0\nfile '" + fifo + "'\nfile '" + url + "'\n"},
      {"url.mp3", url + "\n"},
  };
  Velk::DecodingServices::createInstance();
  for (const Hostile& hostile : files) {
    SCOPED_TRACE(hostile.name);
    QFile out(folder.path() + "/" + hostile.name);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(hostile.text);
    out.close();
    std::atomic<bool> done{false};
    std::atomic<bool> refused{false};
    const juce::File file(juce::String::fromUTF8(out.fileName().toUtf8().constData()));
    std::thread attempt([&] {
      std::unique_ptr<VelkFormatReader> reader(createFormatReader(file));
      refused = reader == nullptr;
      done = true;
    });
    const bool returned = TestSupport::waitFor([&] { return done.load(); }, 60000);
    if (!returned) {
      // The FIFO was opened: a writer lets the attempt end so that the test can report it.
      const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0)
        ::close(writer);
    }
    attempt.join();
    EXPECT_TRUE(returned) << "the FIFO was opened";
    EXPECT_TRUE(refused);
    EXPECT_FALSE(listener.connected());
  }
  Velk::DecodingServices::destroyInstance();
}

}  // namespace
