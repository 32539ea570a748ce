// The plug-in host program: runs one VST 2 effect for the engine, in a process of its own.

#include "vsthost/App.h"

#include <QApplication>

#include <cstdlib>
#include <exception>

#include <sys/resource.h>

namespace {

// The program's own diagnostics have no reader: the engine shows only what the program writes to
// its error stream on purpose.
void discardMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

int main(int argc, char** argv) {
  try {
    qInstallMessageHandler(discardMessages);
    // A plug-in that crashes takes this process down and nothing else: no core dump left behind.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // A host without a display still runs its plug-ins.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
      qputenv("QT_QPA_PLATFORM", "offscreen");

    int result = 0;
    {
      QApplication application(argc, argv);
      QApplication::setQuitOnLastWindowClosed(false);
      auto* app = new Velk::App;
      result = app->exec();
      delete app;
    }
    return result;
  } catch (...) {
    return -1;
  }
}
