// The shell tests run as the program does: a QApplication on the main thread (under xvfb-run) and
// the audio toolkit's message loop on its own thread.
#include <QApplication>
#include <cstdio>
#include <gtest/gtest.h>

#include "app/shell/JuceMessageThread.h"

namespace {
// The shell logs every step of a device change; the test output keeps warnings and worse.
void withoutDebugLines(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtDebugMsg)
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, text).toLocal8Bit().constData());
}
}  // namespace

int main(int argc, char** argv) {
  qInstallMessageHandler(&withoutDebugLines);
  Velk::JuceMessageThread audioLibrary;
  QApplication application(argc, argv);
  QCoreApplication::setOrganizationName("Corvane");
  QCoreApplication::setApplicationName("Velk");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
