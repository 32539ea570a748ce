// The panel tests run as the panel does: a QApplication on the main thread, under xvfb-run. HOME is
// a folder of the run's own: the Default skin's browser opens its song database there when a test
// names no database folder.
#include <gtest/gtest.h>
#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Death tests start the program again for the one test, instead of forking a Qt program.
  ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
