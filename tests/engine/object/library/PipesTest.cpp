// What the panel sends on pipes 2 and 3 reaching the real engine object: keyboard records of 20
// bytes for the controller devices (a shorter one refused with its warning, the ones after it still
// delivered) and waveform requests for the waveform node.
#include <mutex>

#include "EngineObjectTestSupport.h"
#include "common/state/translators/ControllerStateHeader.h"

namespace EngineObjectTest {
namespace {

std::mutex& capturedLock() {
  static std::mutex lock;
  return lock;
}
QStringList& captured() {
  static QStringList lines;
  return lines;
}
void capture(QtMsgType, const QMessageLogContext&, const QString& text) {
  std::lock_guard<std::mutex> guard(capturedLock());
  captured() << text;
}
int capturedCount(const QString& text) {
  std::lock_guard<std::mutex> guard(capturedLock());
  return captured().count(text);
}

// A record of size bytes behind its length word, as the panel's keyboard handler frames it.
QByteArray framed(char first, int size) {
  QByteArray record(size, first);
  for (int i = 0; i < size; ++i)
    record[i] = static_cast<char>(first + i);
  const int32_t length = size;
  return QByteArray(reinterpret_cast<const char*>(&length), 4) + record;
}

TEST_F(EngineObjectTest, KeyboardRecordsOfTwentyBytesReachTheControllerDevicesInOrder) {
  ASSERT_EQ(open(), kRWOK);
  PanelSession panel;
  ASSERT_TRUE(panel.waitForStartup());
  {
    std::lock_guard<std::mutex> guard(capturedLock());
    captured().clear();
  }
  library().setDebugOutput(&capture);
  EXPECT_EQ(capturedCount("Installed a Message Handler Successfully!"), 1);

  panel.send(2, framed(0x10, 20));
  panel.send(2, framed(0x40, 19));
  panel.send(2, framed(0x70, 20));
  ASSERT_TRUE(::DeviceTest::waitFor([&] { return components->log.count("cdh.processKeyEvent") == 2; }));
  EXPECT_EQ(components->log.starting("cdh.processKeyEvent"),
            (std::vector<std::string>{"cdh.processKeyEvent " + framed(0x10, 20).mid(4).toHex(' ').toStdString(),
                                      "cdh.processKeyEvent " + framed(0x70, 20).mid(4).toHex(' ').toStdString()}));
  EXPECT_EQ(capturedCount("void __thiscall VelkEngine::processData(int) Invalid keyboard event"), 1);
}

TEST_F(EngineObjectTest, WaveformRequestsReachTheWaveformNodeInOrder) {
  ASSERT_EQ(open(), kRWOK);
  PanelSession panel;
  ASSERT_TRUE(panel.waitForStartup());
  panel.send(3, framed(0x01, 12));
  panel.send(3, framed(0x21, 40));
  ASSERT_TRUE(::DeviceTest::waitFor([&] { return components->log.count("waveform.processMessage") == 2; }));
  EXPECT_EQ(components->log.starting("waveform.processMessage"),
            (std::vector<std::string>{"waveform.processMessage " + framed(0x01, 12).mid(4).toHex(' ').toStdString(),
                                      "waveform.processMessage " + framed(0x21, 40).mid(4).toHex(' ').toStdString()}));
}

}  // namespace
}  // namespace EngineObjectTest
