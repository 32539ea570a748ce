// The engine log of a real engine object in a host process of its own (the log belongs to its
// process): with "EngineDebugOutput" on, "VelkEngine.log" appears in the log folder and every line
// ends in "\r\n".
#include <QFile>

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

}  // namespace
}  // namespace EngineObjectTest
