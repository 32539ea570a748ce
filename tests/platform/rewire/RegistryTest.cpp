// The device registry: registering device libraries by path under the names they report, with
// every edit under a lock, and nothing lost or trusted that should not be.

#include "ReWireTestSupport.h"

#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace ReWireTest {
namespace {

// Each test starts with an empty configuration folder and both ReWire sides open. The tests call
// the registration functions and then compare the result codes and the raw text of the registry
// file, whose records are tab-separated lines ending in the library's path.
class RegistryTest : public OpenReWire {
protected:
  std::string registryFile() const { return configFolder() + "/ReWireDevices.txt"; }

  // Gives an empty string when the file does not exist, so a failed comparison shows up as missing
  // text.
  std::string registryText() const {
    std::ifstream file(registryFile());
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // A copy of the test device at another path (a second library of the same name).
  std::string copyOfTestDevice(const std::string& fileName) const {
    const std::string path = scratchFolder() + "/" + fileName;
    std::ifstream source(VELK_TEST_DEVICE, std::ios::binary);
    std::ofstream target(path, std::ios::binary);
    // Both streams close as the function returns, so the caller gets a fully written library that
    // can be loaded at once.
    target << source.rdbuf();
    return path;
  }
};

TEST_F(RegistryTest, RegistersLibrariesUnderTheNameTheyReport) {
  ASSERT_EQ(RWPRegisterDevice(VELK_TEST_DEVICE), kRWOK);
  EXPECT_NE(registryText().find(std::string("VelkTest\t7\t") + VELK_TEST_DEVICE + "\n"), std::string::npos)
      << registryText();
  struct stat info;
  ASSERT_EQ(stat(registryFile().c_str(), &info), 0);
  // The mask picks the permission bits of group and others: 0600 leaves 0, while 0644 would leave
  // 044 and fail.
  EXPECT_EQ(info.st_mode & 0077, 0u);

  // The same library again, or another library of the same name.
  EXPECT_EQ(RWPRegisterDevice(VELK_TEST_DEVICE), kRWAlreadyRegistered);
  // Names must be unique, while removal goes by path: the copy is refused for its name, and its
  // own path was never recorded.
  const std::string copy = copyOfTestDevice("copy.so");
  EXPECT_EQ(RWPRegisterDevice(copy.c_str()), kRWAlreadyRegistered);
  EXPECT_EQ(RWPUnregisterDevice(copy.c_str()), kRWNotRegistered);

  // What the main program does at every start: unregister, then register.
  EXPECT_EQ(RWPUnregisterDevice(VELK_TEST_DEVICE), kRWOK);
  EXPECT_EQ(RWPUnregisterDevice(VELK_TEST_DEVICE), kRWNotRegistered);
  EXPECT_EQ(RWPRegisterDevice(VELK_TEST_DEVICE), kRWOK);

  // A second name is a second device.
  setenv("VELK_TEST_DEVICE_NAME", "Second Device", 1);
  // The very file refused above is accepted now, since only the name it reports has changed.
  // TearDown restores the variable.
  EXPECT_EQ(RWPRegisterDevice(copy.c_str()), kRWOK);
  EXPECT_NE(registryText().find("Second Device\t7\t" + copy), std::string::npos);
}

TEST_F(RegistryTest, RefusesWhatIsNoDeviceLibraryAndKeepsTheRegistry) {
  ASSERT_EQ(RWPRegisterDevice(VELK_TEST_DEVICE), kRWOK);
  const std::string before = registryText();
  const std::string textFile = scratchFolder() + "/notes.so";
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // loop tries to load it.
  std::ofstream(textFile) << "not a library\n";
  const std::string longName(kRWMaxPathSize, 'a');
  struct Case {
    const char* what;
    const char* path;
    const char* deviceName;  // what the test device reports, when it is loaded
    int32_t expected;
  };
  // The invalid-argument cases fail on the path itself, the library errors on what the file is or
  // reports. The long name has 35 bytes; a tab inside a name would break the record into the wrong
  // fields.
  const Case cases[] = {
      {"no path", nullptr, nullptr, kRWInvalidArgument},
      {"relative path", "lib/libVelkEngine.so", nullptr, kRWInvalidArgument},
      {"newline in path", "/tmp/evil\n/lib.so", nullptr, kRWInvalidArgument},
      {"path too long", longName.c_str(), nullptr, kRWInvalidArgument},
      {"missing file", "/nonexistent/libVelkEngine.so", nullptr, kRWLibraryError},
      {"not a library", textFile.c_str(), nullptr, kRWLibraryError},
      {"library without every entry point", VELK_INCOMPLETE_TEST_DEVICE, nullptr, kRWLibraryError},
      {"name too long for a record", VELK_TEST_DEVICE, "A device name of more than 31 bytes", kRWLibraryError},
      {"name with a tab", VELK_TEST_DEVICE, "Tab\tName", kRWLibraryError},
  };
  for (const Case& c : cases) {
    // The name is set for a single registration and cleared right after, so that it cannot leak
    // into the next case.
    if (c.deviceName != nullptr)
      setenv("VELK_TEST_DEVICE_NAME", c.deviceName, 1);
    EXPECT_EQ(RWPRegisterDevice(c.path), c.expected) << c.what;
    unsetenv("VELK_TEST_DEVICE_NAME");
  }
  EXPECT_EQ(RWPUnregisterDevice(nullptr), kRWInvalidArgument);
  EXPECT_EQ(RWPUnregisterDevice("relative.so"), kRWInvalidArgument);
  // Comparing the whole text shows that no refused call added, dropped or rewrote a line.
  EXPECT_EQ(registryText(), before);
}

TEST_F(RegistryTest, KeepsLinesItDoesNotUnderstand) {
  // The folder is made by hand because no registration has run yet, and with 0700 because a folder
  // that others can write to is refused.
  ASSERT_EQ(mkdir(configFolder().c_str(), 0700), 0);
  std::ofstream(registryFile()) << "# written by hand\n"
                                << "Old Device\tnot a number\t/opt/old.so\n"
                                << "Other\t3\t/opt/other.so\n";
  ASSERT_EQ(RWPRegisterDevice(VELK_TEST_DEVICE), kRWOK);
  // Nothing here creates /opt/other.so, so removal has to work from the recorded path without
  // loading the library. The comment and the malformed line must stay in place, with the new
  // record after them.
  ASSERT_EQ(RWPUnregisterDevice("/opt/other.so"), kRWOK);
  EXPECT_EQ(registryText(), std::string("# written by hand\n") + "Old Device\tnot a number\t/opt/old.so\n" +
                                "VelkTest\t7\t" + VELK_TEST_DEVICE + "\n");
}

// Every peer is started before the first answer is awaited, so their edits can overlap. If two of
// them read the same old text and both wrote it back, one name would be missing at the end. The
// peers inherit this test's XDG folders through the environment, and all register the same path
// under different names.
TEST_F(RegistryTest, RegistrationsFromManyProcessesAtOnceAllLand) {
  constexpr int kProcesses = 8;
  std::vector<std::unique_ptr<PeerProcess>> peers;
  for (int i = 0; i < kProcesses; ++i)
    peers.push_back(
        std::make_unique<PeerProcess>(std::vector<std::string>{"register", VELK_TEST_DEVICE},
                                      std::vector<std::string>{"VELK_TEST_DEVICE_NAME=Device " + std::to_string(i)}));
  // Waiting for each answer also ensures that all edits are finished before the file is read.
  for (auto& peer : peers)
    EXPECT_EQ(peer->readLine(), "registered 1");
  const std::string text = registryText();
  for (int i = 0; i < kProcesses; ++i)
    EXPECT_NE(text.find("Device " + std::to_string(i) + "\t7\t"), std::string::npos) << text;
}

TEST_F(RegistryTest, ARegistryOthersCanEditIsNotTrusted) {
  ASSERT_EQ(RWPRegisterDevice(VELK_TEST_DEVICE), kRWOK);
  ASSERT_EQ(chmod(registryFile().c_str(), 0666), 0);
  // Whatever it names would be loaded into our processes.
  EXPECT_EQ(RWPLoadDevice("VelkTest"), kRWNotPrivate);
  // A name not yet registered, so that the refusal cannot be mistaken for a duplicate.
  setenv("VELK_TEST_DEVICE_NAME", "Another", 1);
  EXPECT_EQ(RWPRegisterDevice(VELK_TEST_DEVICE), kRWNotPrivate);
  // The file is made private again first, which leaves the folder's mode as the only reason for
  // the next two refusals.
  ASSERT_EQ(chmod(registryFile().c_str(), 0600), 0);
  ASSERT_EQ(chmod(configFolder().c_str(), 0777), 0);
  EXPECT_EQ(RWPRegisterDevice(VELK_TEST_DEVICE), kRWNotPrivate);
  EXPECT_EQ(RWPUnregisterDevice(VELK_TEST_DEVICE), kRWNotPrivate);
}

// The registry's folder is trusted only when nobody else can change it or the folders above it,
// up to the user's home: anyone who can swap a folder on the way can swap the registry.
TEST_F(RegistryTest, AConfigurationFolderOthersCouldSwapIsNotTrusted) {
  ASSERT_EQ(RWPRegisterDevice(VELK_TEST_DEVICE), kRWOK);
  // Cuts at the last slash, so "<root>/config/Corvane" becomes "<root>/config".
  const std::string parent = configFolder().substr(0, configFolder().rfind('/'));
  // Lies in the same temporary tree as the registry, so rename can move the folder there and back
  // without crossing file systems.
  const std::string moved = scratchFolder() + "/Corvane";
  // Each case pairs a change with its exact undo, both returning whether they worked. The lambdas
  // refer to the locals above, which outlive the loop.
  const struct {
    const char* label;
    std::function<bool()> spoil;
    std::function<bool()> mend;
  } cases[] = {
      {"group-writable folder", [&] { return chmod(configFolder().c_str(), 0775) == 0; },
       [&] { return chmod(configFolder().c_str(), 0700) == 0; }},
      {"folder of another user", [&] { return chown(configFolder().c_str(), 65534, 65534) == 0; },
       [&] { return chown(configFolder().c_str(), getuid(), getgid()) == 0; }},
      {"symbolic link",
       [&] {
         return rename(configFolder().c_str(), moved.c_str()) == 0 &&
                symlink(moved.c_str(), configFolder().c_str()) == 0;
       },
       [&] { return unlink(configFolder().c_str()) == 0 && rename(moved.c_str(), configFolder().c_str()) == 0; }},
      {"world-writable parent", [&] { return chmod(parent.c_str(), 0777) == 0; },
       [&] { return chmod(parent.c_str(), 0700) == 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Giving the folder to another user normally needs root, so a case that cannot be set up is
    // reported and passed over instead of failing.
    if (!c.spoil()) {
      std::cout << "[   SKIP   ] " << c.label << ": cannot be made here\n";
      continue;
    }
    EXPECT_EQ(RWPRegisterDevice(VELK_TEST_DEVICE), kRWNotPrivate);
    EXPECT_EQ(RWPUnregisterDevice(VELK_TEST_DEVICE), kRWNotPrivate);
    // Must succeed, or the next case would start from a folder that is already spoiled and prove
    // nothing.
    ASSERT_TRUE(c.mend());
    // This answer shows two things: access is back, and the record from the start of the test
    // survived the refused calls.
    EXPECT_EQ(RWPRegisterDevice(VELK_TEST_DEVICE), kRWAlreadyRegistered) << "the registry is read again";
  }
}

}  // namespace
}  // namespace ReWireTest
