// Every test runs in a home folder of its own (TemporaryHome.sh in front of its command): never the
// home of the user who runs the tests, and the XDG base folders inside it.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

TEST(TemporaryHomeTest, HomeAndTheXdgFoldersAreTheTestsOwn) {
  const passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  const std::string home = variable("HOME");
  ASSERT_FALSE(home.empty());
  EXPECT_NE(home, user->pw_dir);
  EXPECT_NE(home.find("velk-test-home."), std::string::npos) << home;
  EXPECT_EQ(access(home.c_str(), W_OK), 0) << home;
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
    const std::string folder = variable(name);
    EXPECT_EQ(folder.rfind(home + "/", 0), 0u) << name << "=" << folder;
    EXPECT_EQ(access(folder.c_str(), W_OK), 0) << name << "=" << folder;
  }
}

}  // namespace
