// Holds a lock file as a second process would: creates it exclusively, says "held" on stdout,
// keeps it for the given milliseconds and removes it. Arguments: lock file path, milliseconds.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 3)
    return 2;
  const int fd = ::open(argv[1], O_CREAT | O_EXCL | O_WRONLY, 0600);
  if (fd < 0)
    return 1;
  ::close(fd);
  std::printf("held\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
  ::unlink(argv[1]);
  return 0;
}
