// The pipe traffic meter: counts per path, publishes smoothed rates once per interval on a counted
// message, and shows them in the debug window's table.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTableView>

#include "app/panel/PipeDebugWindow.h"
#include "app/panel/PipeMeterModel.h"
#include "app/panel/PropertyPipeMeter.h"
#include "common/state/State.h"

namespace {

// The tests set the clock by hand through now, in milliseconds, so intervals end exactly where a
// test says and nothing sleeps.
class PipeMeterTest : public ::testing::Test {
protected:
  void SetUp() override {
    meter.setClock([this] { return now; });
  }
  State bytes(int size) { return State(StateType::ByteArray, size); }
  // The count of the interval published last. The path must have been counted before, because
  // history() is empty for an unknown one and last() needs an entry.
  int last(const QString& path, int series) { return meter.history(path, series).last(); }

  qint64 now = 0;
  PropertyPipeMeter meter;
};

TEST_F(PipeMeterTest, ThreeSetsClosingAnIntervalGiveSmoothedRatesAndHistory) {
  meter.countState("/Other", bytes(4));  // the first message publishes at once and starts the clock
  now = 10;
  meter.countSet("/Path", bytes(10));
  now = 20;
  meter.countSet("/Path", bytes(10));
  EXPECT_EQ(meter.data(1, 2).toInt(), 0);  // a new row shows 0 until a publication
  // 1010 ms after the first message the interval is over, and the message that ends it still
  // counts in it: 3 messages and 30 bytes. The table truncates the smoothed 2.25 and 22.5 to 2 and
  // 22.
  now = 1010;
  meter.countSet("/Path", bytes(10));

  EXPECT_EQ(meter.data(1, 0).toString(), "/Path");
  EXPECT_EQ(meter.data(1, 2).toInt(), 2);   // 0.75 x 3
  EXPECT_EQ(meter.data(1, 1).toInt(), 22);  // 0.75 x 30
  // The history keeps the plain counts of the interval, not the smoothed rates of the table:
  // messages in the first four series, bytes in the last four.
  const int expected[PropertyPipeMeter::SeriesCount] = {3, 0, 0, 3, 30, 0, 0, 30};
  for (int series = 0; series < PropertyPipeMeter::SeriesCount; ++series) {
    EXPECT_EQ(last("/Path", series), expected[series]) << "series " << series;
    EXPECT_EQ(meter.history("/Path", series).size(), PropertyPipeMeter::kHistoryLength);
  }
}

TEST_F(PipeMeterTest, AnIdlePathDecaysByAQuarterPerPublication) {
  meter.countState("/Other", bytes(1));
  // These sets fall into the interval that the first message opened. It closes with 30 bytes, so
  // the rate starts at 22.5 and then falls to about 5.6, 1.4 and 0.35, shown as 5, 1 and 0.
  for (int i = 0; i < 3; ++i)
    meter.countSet("/Path", bytes(10));
  now = 1000;
  meter.countState("/Other", bytes(1));
  ASSERT_EQ(meter.data(1, 1).toInt(), 22);
  std::vector<int> rates;
  for (int interval = 2; interval <= 4; ++interval) {
    now = interval * 1000;
    // Time alone publishes nothing; a message on another path is needed to make the idle one
    // decay.
    meter.countState("/Other", bytes(1));
    rates.push_back(meter.data(1, 1).toInt());
  }
  EXPECT_EQ(rates, (std::vector<int>{5, 1, 0}));
}

TEST_F(PipeMeterTest, KindsCountApartAndRowsKeepArrivalOrder) {
  QSignalSpy added(&meter, &PropertyPipeMeter::numEntriesChanged);
  QSignalSpy published(&meter, &PropertyPipeMeter::dataUpdated);
  meter.countSetViaTranslator("/B", bytes(4));
  meter.countState("/A", bytes(8));
  meter.countSet("/A", bytes(2));
  // Three messages but two paths, so two rows.
  EXPECT_EQ(added.count(), 2);
  EXPECT_EQ(published.count(), 1);  // only the first; the interval has not ended
  now = 1000;
  meter.countState("/A", bytes(8));
  EXPECT_EQ(published.count(), 2);
  EXPECT_EQ(meter.data(0, 0).toString(), "/B");
  EXPECT_EQ(meter.data(1, 0).toString(), "/A");
  EXPECT_EQ(last("/A", PropertyPipeMeter::StateMessages), 2);
  EXPECT_EQ(last("/A", PropertyPipeMeter::SetMessages), 1);
  EXPECT_EQ(last("/A", PropertyPipeMeter::StateBytes), 16);
  // The message on /B was the meter's first and was published at once, so it stands alone in the
  // entry before the last.
  const QVector<int> b = meter.history("/B", PropertyPipeMeter::ViaTranslatorMessages);
  EXPECT_EQ(b.at(b.size() - 2), 1);  // the first interval
  EXPECT_EQ(b.last(), 0);            // nothing in the second
}

TEST_F(PipeMeterTest, TableCellsOutsideTheTable) {
  meter.countSet("/A", bytes(2));
  EXPECT_TRUE(meter.data(1, 0).toString().isNull());
  EXPECT_TRUE(meter.data(-1, 0).toString().isNull());
  EXPECT_FALSE(meter.data(0, 3).isValid());
  EXPECT_TRUE(meter.history("/Unknown", 0).isEmpty());
}

TEST_F(PipeMeterTest, TheWindowShowsTheRowsAfterAPublication) {
  PipeDebugWindow window(&meter, nullptr, nullptr);
  EXPECT_EQ(window.objectName(), "PipeDebugWindow");
  EXPECT_EQ(window.model()->columnCount(), 3);
  meter.countSet("/A", bytes(4));
  // The first message has already published; running the events lets the window catch up before
  // its rows are read.
  QCoreApplication::processEvents();
  EXPECT_EQ(window.tableView()->model()->rowCount(), 1);
  EXPECT_EQ(window.model()->data(window.model()->index(0, 0)).toString(), "/A");
  EXPECT_FALSE(window.model()->data(window.model()->index(0, 0), Qt::EditRole).isValid());
}

// Each constructor ends the process when it gets no meter, and the text it leaves on the error
// output tells which one it was.
TEST(PipeMeterDeathTest, TheModelAndTheWindowNeedAMeter) {
  EXPECT_DEATH(PipeMeterModel(nullptr, nullptr), "PipeMeterModel::Dependency injection FAIL");
  EXPECT_DEATH(PipeDebugWindow(nullptr, nullptr, nullptr), "PipeDebugWindow::Dependency injection FAIL");
}

}  // namespace
