// A stand-in for the main program, built as "Velk", which the engine launches as its panel. It
// records its process id and arguments in "launched-<pid>" beside itself (written whole, then
// renamed), and runs until a file "quit" appears beside it, or for at most a minute so that a
// failed test leaves nothing behind.

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  char self[PATH_MAX] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
    return 1;
  std::string folder(self);
  folder.erase(folder.rfind('/'));

  const std::string record = folder + "/launched-" + std::to_string(getpid());
  if (FILE* file = std::fopen((record + ".part").c_str(), "w")) {
    std::fprintf(file, "%d\n", int(getpid()));
    for (int i = 1; i < argc; ++i)
      std::fprintf(file, "%s\n", argv[i]);
    std::fclose(file);
    std::rename((record + ".part").c_str(), record.c_str());
  }

  const std::string quit = folder + "/quit";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  struct stat info;
  while (stat(quit.c_str(), &info) != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return 0;
}
