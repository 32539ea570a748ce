// The second process of the inter-process tests. It attaches to objects that the test created and
// reports each step on its stdout, one line at a time:
//   lock <name>                 attach the lock, print "attached", lock it, print "locked", wait for
//                               a line on stdin, unlock, print "unlocked"
//   wake <name> <n>             attach the semaphore, wake it n times, print "woken"
//   wait <name> <ms>            attach the semaphore, print "waiting", lock(ms), print "signalled"
//                               or "timeout"
//   ring-write <mapping> <mapping size> <offset> <count> <slot size> <lock> <value>
//                               attach the ring, write value into the first word of a slot taken
//                               for writing, publish it, print "written"
//   ring-read <mapping> <mapping size> <offset> <count> <slot size> <lock>
//                               attach the ring, print the first word of the current slot
// Exit code 0 on success, 2 on a usage error, 3 when an object cannot be attached or used.

#include "platform/ipc/NamedLock.h"
#include "platform/ipc/NamedSemaphore.h"
#include "platform/ipc/SharedMemoryHandler.h"
#include "platform/ipc/SharedMemoryMapping.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

int lockCommand(const char* name) {
  std::unique_ptr<Velk::NamedLock> lock(Velk::NamedLock::attach(QString::fromUtf8(name)));
  if (!lock)
    return 3;
  say("attached");
  if (!lock->lock(1000))
    return 3;
  say("locked");
  char line[64];
  (void)std::fgets(line, sizeof line, stdin);
  lock->unlock();
  say("unlocked");
  return 0;
}

int wakeCommand(const char* name, int times) {
  std::unique_ptr<Velk::NamedSemaphore> semaphore(Velk::NamedSemaphore::attach(QString::fromUtf8(name)));
  if (!semaphore)
    return 3;
  for (int i = 0; i < times; ++i)
    semaphore->wake();
  say("woken");
  return 0;
}

int waitCommand(const char* name, int timeoutMs) {
  std::unique_ptr<Velk::NamedSemaphore> semaphore(Velk::NamedSemaphore::attach(QString::fromUtf8(name)));
  if (!semaphore)
    return 3;
  say("waiting");
  say(semaphore->lock(timeoutMs) ? "signalled" : "timeout");
  return 0;
}

int ringCommand(bool write, char** argv) {
  const auto mapping = Velk::SharedMemoryMapping::attach(QString::fromUtf8(argv[0]), std::stoul(argv[1]));
  if (!mapping)
    return 3;
  void* ring = static_cast<char*>(mapping->data()) + std::stoul(argv[2]);
  std::unique_ptr<Velk::SharedMemoryHandler> handler(
      Velk::SharedMemoryHandler::attach(std::stoi(argv[3]), std::stoi(argv[4]), ring, QString::fromUtf8(argv[5])));
  if (!handler)
    return 3;
  if (write) {
    void* slot = handler->acquireWrite();
    if (!slot)
      return 3;
    const std::int32_t value = std::stoi(argv[6]);
    std::memcpy(slot, &value, sizeof value);
    handler->publish();
    say("written");
  } else {
    void* slot = handler->acquireRead();
    if (!slot)
      return 3;
    std::int32_t value;
    std::memcpy(&value, slot, sizeof value);
    handler->publish();
    say(std::to_string(value).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "lock" && argc == 3)
    return lockCommand(argv[2]);
  if (command == "wake" && argc == 4)
    return wakeCommand(argv[2], std::stoi(argv[3]));
  if (command == "wait" && argc == 4)
    return waitCommand(argv[2], std::stoi(argv[3]));
  if (command == "ring-write" && argc == 9)
    return ringCommand(true, argv + 2);
  if (command == "ring-read" && argc == 8)
    return ringCommand(false, argv + 2);
  std::fprintf(stderr, "usage: see the head of IpcTestHelper.cpp\n");
  return 2;
}
