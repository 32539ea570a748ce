// Test servers as test programs running side by side get them: the machine holds at most eight
// JACK servers at once, and a test program must not take another's server for its own.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

TEST(JackServer, TestProgramsSideBySideEachGetAServerOfTheirOwn) {
  // More programs than the machine's table of servers holds, started at once: each gets a server
  // of its own and its client is served (the last ones when the first have ended).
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
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    programs.push_back(pid);
  }
  int served = 0;
  for (int i = 0; i < kPrograms; ++i) {
    int status = 0;
    if (programs[static_cast<size_t>(i)] > 0)
      waitpid(programs[static_cast<size_t>(i)], &status, 0);
    std::ifstream in(folder / std::to_string(i));
    std::string name;
    std::getline(in, name);
    const bool ok = programs[static_cast<size_t>(i)] > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    served += ok;
    EXPECT_EQ(name.rfind("velk-test-", 0), 0u) << "program " << i << " printed: " << name;
  }
  std::filesystem::remove_all(folder);
  EXPECT_EQ(served, kPrograms);
}

}  // namespace
