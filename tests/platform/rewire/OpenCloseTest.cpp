// Opening and closing the sides of the system: counted opens, what the last close cleans up, and
// a runtime folder that is not private.

#include "ReWireTestSupport.h"
#include "support/PipeEcho.h"

#include <sys/stat.h>

namespace ReWireTest {
namespace {

using OpenCloseTest = ReWireEnvironment;

// The arguments are well formed and the pointers valid, so the missing open is what the calls must
// report, for the panel and the device side alike.
TEST_F(OpenCloseTest, PanelCallsNeedAnOpenPanelSide) {
  int32_t value = 0;
  EXPECT_EQ(RWPClose(), kRWNotOpen);
  EXPECT_EQ(RWPRegisterDevice(VELK_TEST_DEVICE), kRWNotOpen);
  EXPECT_EQ(RWPUnregisterDevice(VELK_TEST_DEVICE), kRWNotOpen);
  EXPECT_EQ(RWIsReWireMixerAppRunning(&value), kRWNotOpen);
  EXPECT_EQ(RWPLoadDevice("VelkTest"), kRWNotOpen);
  EXPECT_EQ(RWPComConnect("VelkTest", &value), kRWNotOpen);
  EXPECT_EQ(RWDComCreateImp("VelkTest", 4, kEnginePipes, &value), kRWNotOpen);
  EXPECT_EQ(RWDCloseImp(), kRWNotOpen);
}

TEST_F(OpenCloseTest, OpensAreCountedAndTheLastCloseEndsThePorts) {
  ASSERT_EQ(RWDOpenImp(), kRWOK);
  // Device and panel side are each opened twice, so each needs two closes before its handles end.
  ASSERT_EQ(RWDOpenImp(), kRWOK);
  ASSERT_EQ(RWPOpen(), kRWOK);
  ASSERT_EQ(RWPOpen(), kRWOK);
  int32_t device = 0;
  int32_t panel = 0;
  ASSERT_EQ(RWDComCreateImp("Counted", 4, kEnginePipes, &device), kRWOK);
  ASSERT_EQ(RWPComConnect("Counted", &panel), kRWOK);

  // One close per side takes the counts from 2 to 1, and the port must stay connected.
  ASSERT_EQ(RWPClose(), kRWOK);
  ASSERT_EQ(RWDCloseImp(), kRWOK);
  EXPECT_EQ(RWDComCheckConnectionImp(device), kRWConnected);

  // The panel's second close ends its handle. The device side is still open once and keeps its own
  // handle, which now reports a panel that went in good order, not a stale port.
  ASSERT_EQ(RWPClose(), kRWOK);
  EXPECT_EQ(RWPComCheckConnection(panel), kRWInvalidArgument);
  EXPECT_EQ(RWDComCheckConnectionImp(device), kRWNotConnected);  // left, not lost
  ASSERT_EQ(RWDCloseImp(), kRWOK);
  EXPECT_EQ(RWDComCheckConnectionImp(device), kRWInvalidArgument);
  // The device's last close must also remove the port's file, so stat has to fail here.
  struct stat info;
  EXPECT_NE(stat(portFile("Counted").c_str(), &info), 0) << "the port outlived its device side";
  EXPECT_EQ(RWDCloseImp(), kRWNotOpen);
}

TEST_F(OpenCloseTest, RuntimeFolderOthersCouldReachIsRefused) {
  // One open and close creates the runtime folder, which stays afterwards for the mode check.
  ASSERT_EQ(RWPOpen(), kRWOK);
  ASSERT_EQ(RWPClose(), kRWOK);
  struct stat info;
  ASSERT_EQ(stat(runtimeFolder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // Mode 0755 lets other users list and enter the folder, and panel, device and mixer must all
  // refuse it.
  ASSERT_EQ(chmod(runtimeFolder().c_str(), 0755), 0);
  EXPECT_EQ(RWPOpen(), kRWNotPrivate);
  EXPECT_EQ(RWDOpenImp(), kRWNotPrivate);
  EXPECT_EQ(RWM2Open(44100, 8192), kRWNotPrivate);
  // rmdir removes just an empty folder, so this also shows that the refused opens left nothing
  // behind. It frees the path for the symlink.
  ASSERT_EQ(rmdir(runtimeFolder().c_str()), 0);
  // Someone's symlink where the folder should be.
  ASSERT_EQ(symlink(scratchFolder().c_str(), runtimeFolder().c_str()), 0);
  EXPECT_EQ(RWPOpen(), kRWNotPrivate);
}

}  // namespace
}  // namespace ReWireTest
