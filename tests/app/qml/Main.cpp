// The QML item tests run as the panel does: a QApplication on the main thread, under xvfb-run, with
// the skin's types registered once before any QML is loaded.
#include <gtest/gtest.h>
#include <QApplication>

#include "app/shell/panel/RegisterQmlTypes.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  registerQmlTypes();
  return RUN_ALL_TESTS();
}
