// Test servers as test programs running side by side get them: the machine holds at most eight
// JACK servers at once, and a test program must not take another's server for its own.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

TEST(JackServer, TestProgramsSideBySideEachGetAServerOfTheirOwn) {
  // More programs than the machine's table of servers holds, started at once: each gets a server
  // (the last ones when the first end), under a name no other running program has.
  constexpr int kPrograms = 12;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("velk-test-jack-users-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::vector<pid_t> programs;
  for (int i = 0; i < kPrograms; ++i) {
    const std::string output = (folder / std::to_string(i)).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = VELK_JACK_SERVER_USER;
    std::string hold = "1500";
    char* argv[] = {program.data(), hold.data(), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    if (pid > 0)
      programs.push_back(pid);
  }
  int served = 0;
  for (pid_t pid : programs) {
    int status = 0;
    waitpid(pid, &status, 0);
    served += WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  std::multiset<std::string> names;
  for (int i = 0; i < kPrograms; ++i) {
    std::ifstream in(folder / std::to_string(i));
    std::string name;
    std::getline(in, name);
    names.insert(name);
  }
  std::filesystem::remove_all(folder);
  EXPECT_EQ(served, kPrograms);
  for (const std::string& name : names)
    EXPECT_EQ(name.rfind("velk-test-", 0), 0u) << name;
}

}  // namespace
