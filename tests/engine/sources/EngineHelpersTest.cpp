// The engine helpers: decibels to gain, the denormal check's clear-on-read, the error type, and an
// engine assertion that only logs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/assert/EngineAssert.h"
#include "engine/core/Decibels.h"
#include "engine/core/DenormalCheck.h"
#include "engine/core/VelkException.h"
#include "fakes/WarningCapture.h"

namespace {

struct GainCase {
  double dB;
  double gain;
};

TEST(EngineHelpers, DecibelsToGain) {
  // The gain is 10^(dB / 20): -6.0206 dB gives 0.5 and 20 dB gives 10. Minus infinity must give
  // exactly silence, not a NaN.
  const GainCase cases[] = {{0.0, 1.0}, {-6.0206, 0.5}, {20.0, 10.0}, {-std::numeric_limits<double>::infinity(), 0.0}};
  for (const GainCase& c : cases)
    EXPECT_NEAR(Velk::decibelsToGain(c.dB), c.gain, 1e-5) << c.dB;
}

TEST(EngineHelpers, DenormalFlagIsReportedOnceThenCleared) {
  // Clears a flag that earlier code on this thread may have left, so that the next check speaks
  // only for the product below.
  Velk::checkDenormalFlag();
  // Volatile keeps the multiplication at run time; folded by the compiler, it would not raise the
  // processor's flag.
  volatile float tiny = std::numeric_limits<float>::denorm_min();
  volatile float product = tiny * 0.5f;  // a denormal operand
  (void)product;
  EXPECT_TRUE(Velk::checkDenormalFlag());
  EXPECT_FALSE(Velk::checkDenormalFlag());
  volatile float normal = 1.5f * 2.0f;
  (void)normal;
  EXPECT_FALSE(Velk::checkDenormalFlag());
}

TEST(EngineHelpers, ExceptionCarriesTheMessage) {
  try {
    // The non-ASCII letters show that the message reaches what() as UTF-8.
    throw Velk::VelkException(QStringLiteral("chunk mhbd too short: größe"));
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "chunk mhbd too short: größe");
  }
}

TEST(EngineHelpers, FailedAssertionOnlyLogs) {
  WarningCapture capture;
  int after = 0;
  const int frames = 3;
  // The condition is false, since frames is 3. Execution must go on to the next line, and the log
  // quotes the condition's text.
  VELK_ASSERT(frames == 2);
  ++after;
  EXPECT_EQ(after, 1);
  ASSERT_EQ(capture.warnings().size(), 1);
  EXPECT_TRUE(capture.warnings().first().startsWith("Assertion failed(frames == 2) "));
}

}  // namespace
