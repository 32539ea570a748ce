// The shell tests run as the program does: a QApplication on the main thread (under xvfb-run) and
// the audio toolkit's message loop on its own thread.
#include <gtest/gtest.h>
#include <QApplication>
#include <cstdio>

#include <sched.h>
#include <sys/mount.h>

#include "app/shell/JuceMessageThread.h"

namespace {

// The shell logs every step of a device change; the test output keeps warnings and worse.
void withoutDebugLines(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtDebugMsg)
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, text).toLocal8Bit().constData());
}

// JACK servers keep their registry, metadata, sockets and semaphores in /dev/shm, shared by every
// JACK server of the machine: another program's server ending while this program's starts can
// break it. Where the system allows it (root with mount rights, as on the build machines), this
// program and its children (the JACK servers, the Velk processes) get a /dev/shm of their own;
// elsewhere they share the machine's. Done before any thread starts.
void isolateSharedMemory() {
  if (unshare(CLONE_NEWNS) != 0)
    return;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return;
  mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777");
}

}  // namespace

int main(int argc, char** argv) {
  isolateSharedMemory();
  qInstallMessageHandler(&withoutDebugLines);
  Velk::JuceMessageThread audioLibrary;
  QApplication application(argc, argv);
  QCoreApplication::setOrganizationName("Corvane");
  QCoreApplication::setApplicationName("Velk");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
