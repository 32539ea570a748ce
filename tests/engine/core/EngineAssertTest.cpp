// The engine's check: what a failed condition logs, that the caller goes on, and the report of a
// failure while logging.
#include "common/assert/EngineAssert.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <stdexcept>

#include "fakes/WarningCapture.h"

namespace {

// Exercises the engine's failure reporting and the reading of a tracer's process id from a status
// text. The check tests look at what reached the Qt log through WarningCapture. The
// logging-failure test puts a throwing handler in front of that capture and calls
// engineAssertFailed directly. The id reader runs over a table of texts, one test per row.
TEST(EngineAssert, FailedCheckLogsExpressionFileAndLineThenGoesOn) {
  WarningCapture capture;
  int reached = 0;
  const int one = 1;
  // The following line takes its own number minus one as the line of this check, so nothing, not
  // even a comment, may come between the two.
  VELK_ASSERT(one == 2);
  const int line = __LINE__ - 1;
  ++reached;
  ASSERT_EQ(capture.warnings().size(), 1);
  const QString text = capture.warnings().first();
  EXPECT_TRUE(text.startsWith("Assertion failed(one == 2) ")) << text.toStdString();
  EXPECT_TRUE(text.endsWith(QString("EngineAssertTest.cpp(%1)").arg(line))) << text.toStdString();
  EXPECT_EQ(reached, 1);
}

TEST(EngineAssert, PassingCheckLogsNothingAndEvaluatesOnce) {
  WarningCapture capture;
  int evaluations = 0;
  VELK_ASSERT(++evaluations == 1);
  EXPECT_EQ(evaluations, 1);
  EXPECT_TRUE(capture.warnings().isEmpty());
}

// A log handler that fails on assertion reports, as an out-of-memory in the logger would.
QtMessageHandler gForward = nullptr;
void throwOnAssertionReport(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.startsWith("Assertion failed("))
    throw std::runtime_error("log handler failed");
  gForward(type, context, text);
}

TEST(EngineAssert, FailureWhileReportingIsReportedAndSwallowed) {
  WarningCapture capture;
  // Installed after the capture, so gForward holds the handler active until now, and the second
  // message, which lacks the assertion prefix, is passed on to it.
  gForward = qInstallMessageHandler(&throwOnAssertionReport);
  EXPECT_NO_THROW(Velk::engineAssertFailed("x != 0", "File.cpp", 12));
  qInstallMessageHandler(gForward);
  EXPECT_EQ(capture.warnings(), QStringList{"Exception thrown in an assertion"});
}

struct TracerCase {
  const char* name;
  const char* status;
  int pid;
};

void PrintTo(const TracerCase& c, std::ostream* out) {
  *out << c.name;
}

class TracerPid : public ::testing::TestWithParam<TracerCase> {};

TEST_P(TracerPid, ReadsTheTracerLine) {
  // A text without a TracerPid line, or an empty one, gives 0, just like a process that isn't
  // traced.
  EXPECT_EQ(Velk::tracerPid(QByteArray(GetParam().status)), GetParam().pid);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TracerPid,
    ::testing::Values(TracerCase{"NotTraced", "Name:\tvelk\nState:\tR (running)\nTracerPid:\t0\nUid:\t1000\n", 0},
                      TracerCase{"Traced", "Name:\tvelk\nTracerPid:\t4711\nUid:\t1000\n", 4711},
                      TracerCase{"LastLineWithoutNewline", "Name:\tvelk\nTracerPid:\t52", 52},
                      TracerCase{"NoTracerLine", "Name:\tvelk\nPid:\t99\n", 0}, TracerCase{"Empty", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
