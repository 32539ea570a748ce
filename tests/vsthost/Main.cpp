// The plug-in host tests run as the program does: a QApplication on the main thread, its images
// registered. Settings go to a folder of this run, never to the user's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char** argv) {
  QTemporaryDir configHome;
  qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  Q_INIT_RESOURCE(vsthost);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  Q_CLEANUP_RESOURCE(vsthost);
  return result;
}
