// The panel tests run as the panel does: a QApplication on the main thread, under xvfb-run.
#include <gtest/gtest.h>
#include <QApplication>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Death tests start the program again for the one test, instead of forking a Qt program.
  ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
