// The engine library in a host process that has no Qt application object, as a foreign ReWire
// mixer loads it: the device makes its own application object for its thread and settings.

#include <sys/stat.h>

#include "DeviceTestSupport.h"

namespace DeviceTest {
namespace {

using ForeignHostTest = DeviceTest;

TEST_F(ForeignHostTest, DeviceBringsItsOwnApplicationObject) {
  const QString folder = stubFolder();
  setApplicationPath(folder);
  // The host reads its settings through XDG_CONFIG_HOME, which this test points at its folder.
  ReWireTest::PeerProcess host({"host", VELK_ENGINE_LIBRARY});
  EXPECT_EQ(host.readLine(), "open 1");
  EXPECT_EQ(host.readLine(), "application 1 Corvane Velk");

  host.writeLine("launch");
  EXPECT_EQ(host.readLine(), "launch 1");
  ASSERT_TRUE(waitFor([&] { return launchedStubs(folder).size() == 1; }));
  const pid_t stub = launchedStubs(folder)[0];
  EXPECT_EQ(stubArguments(folder, stub), QStringList{});

  // A panel connects to the host's device, which has no engine object to make. While it is
  // connected the device may not close; once it has left, the port goes and the device may.
  auto panel = connectPanel();
  panel->writeLine("check");
  EXPECT_EQ(panel->readLine(), "check 111");
  host.writeLine("closeok");
  EXPECT_EQ(host.readLine(), "closeok 0");
  EXPECT_EQ(panel->finish(), 0);
  host.writeLine("closeok");
  EXPECT_EQ(host.readLine(), "closeok 1");
  struct stat info;
  EXPECT_NE(stat(portFile("Velk").c_str(), &info), 0) << "the port was destroyed";

  host.writeLine("close");
  EXPECT_EQ(host.readLine(), "closed");
  EXPECT_EQ(host.finish(), 0);
  EXPECT_TRUE(waitFor([&] { return !processRuns(stub); }));
}

}  // namespace
}  // namespace DeviceTest
