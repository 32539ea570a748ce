// The browser tests run as the panel does: a QApplication on the main thread, with models and
// message boxes in real windows on the X server that xvfb-run gives them. Qt
// Quick draws the message boxes in software unless QT_QUICK_BACKEND says otherwise: the GL driver
// of Xvfb draws on threads of its own, which the sanitizers do not see into.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
    qputenv("QT_QUICK_BACKEND", "software");
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
