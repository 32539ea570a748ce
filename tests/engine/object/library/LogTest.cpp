// The engine log of a real engine object in a host process of its own (the log belongs to its
// process): with "EngineDebugOutput" on, "VelkEngine.log" appears in the log folder and every line
// ends in "\r\n"; unless the host handed the device a message handler of its own, which then gets
// the engine's messages while no engine log is written.
#include <QFile>
#include <QStringList>
#include <mutex>

#include "EngineObjectTestSupport.h"

namespace EngineObjectTest {
namespace {

TEST_F(EngineObjectTest, WithDebugOutputOnTheEngineWritesItsLogWithCrLfLines) {
  setSetting("EngineDebugOutput", true);
  ReWireTest::PeerProcess host({"host", VELK_ENGINE_LIBRARY, "engine"});
  ASSERT_EQ(host.readLine(), "open 1");
  ASSERT_EQ(host.readLine(), "application 1 Corvane Velk");
  {
    PanelSession panel;
    ASSERT_TRUE(panel.waitForStartup());
  }
  EXPECT_EQ(host.finish(), 0);

  QFile log(dataFolder() + "/Logs/VelkEngine.log");
  ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << qPrintable(log.fileName());
  const QByteArray text = log.readAll();
  const QList<QByteArray> lines = text.split('\n');
  ASSERT_GT(lines.size(), 3);
  EXPECT_TRUE(lines.last().isEmpty()) << "the last line is ended too";
  for (int i = 0; i + 1 < lines.size(); ++i)
    EXPECT_TRUE(lines[i].endsWith('\r')) << "line " << i << ": " << lines[i].constData();
  EXPECT_TRUE(text.contains("Constants file loaded from " + QFile::encodeName(applicationFolder()) +
                            "/Constants/Constants.txt successfully !\r\n"));
}

std::mutex& hostLinesLock() {
  static std::mutex lock;
  return lock;
}
QStringList& hostLines() {
  static QStringList lines;
  return lines;
}
// The host's handler (the main program's debug window's, which logs into a file of its own).
void hostHandler(QtMsgType, const QMessageLogContext&, const QString& text) {
  std::lock_guard<std::mutex> guard(hostLinesLock());
  hostLines() << text;
}

TEST_F(EngineObjectTest, AHandlerTheHostHandedOverBeforeTheEngineExistedGetsItsMessagesAndNoLogIsWritten) {
  setSetting("EngineDebugOutput", true);
  {
    std::lock_guard<std::mutex> guard(hostLinesLock());
    hostLines().clear();
  }
  ASSERT_EQ(open(), kRWOK);
  library().setDebugOutput(&hostHandler);  // as the main program does once the device is open
  {
    PanelSession panel;
    ASSERT_TRUE(panel.waitForStartup());
  }
  {
    std::lock_guard<std::mutex> guard(hostLinesLock());
    EXPECT_TRUE(hostLines().contains("Constants file loaded from " + applicationFolder() +
                                     "/Constants/Constants.txt successfully !"))
        << hostLines().join('\n').toStdString();
    EXPECT_FALSE(hostLines().contains("Installed a Message Handler Successfully!"))
        << "handed over before the engine existed: taken, not greeted";
  }
  EXPECT_FALSE(QFile::exists(dataFolder() + "/Logs/VelkEngine.log"));
}

}  // namespace
}  // namespace EngineObjectTest
