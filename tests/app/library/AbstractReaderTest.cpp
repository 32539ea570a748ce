// The sample converters of the readers: bytes of interleaved little-endian samples to floats in
// [-1, 1), extremes included, and the choice of converter by sample width.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/library/AbstractReader.h"
#include "fakes/WarningCapture.h"

namespace {

// Runs a table of byte buffers through the converter that selectReader picks for a bit width, and
// compares each result exactly. The index counts samples, not bytes: in the 12-bit rows sample 1
// begins in the upper half of byte 1, so 0xF8 and 0x7F give 0x7FF, or 2047 / 2048.
struct ConverterCase {
  int bits;
  std::vector<uint8_t> bytes;
  unsigned index;
  float expected;
};

// Fills in the overrides with empty answers so that the base class can be instantiated. The tests
// use just the inherited selectReader and sampleConverter.
class ConvertingReader : public AbstractReader {
public:
  bool open(const QString&) override { return false; }
  void close() override {}
  QString tag(int) override { return {}; }
  QString tagByName(const QString&, int) override { return {}; }
  QStringList tagNames() override { return {}; }
  bool openForDecoding() override { return false; }
  int readData(float*, float*, int) override { return 0; }
  int channels() override { return 0; }
  int lengthMs() override { return 0; }
  int64_t lengthBytes() override { return 0; }
  int64_t lengthFrames() override { return 0; }
  int bitsPerSample() override { return 0; }
  int sampleRate() override { return 0; }
};

TEST(AbstractReaderTest, ConvertersGiveTheSampleOverFullScale) {
  // The largest 32-bit sample over full scale, 2147483647 / 2147483648, would round to 1.0f as a
  // float and leave the half-open range, so this neighbour below one is expected instead.
  const float belowOne = std::nextafter(1.0f, 0.0f);
  const std::vector<ConverterCase> cases{
      {8, {0x80}, 0, -1.0f},
      {8, {0x00, 0x7F}, 1, 127.0f / 128},
      {8, {0xFF}, 0, -1.0f / 128},
      // Two samples in three bytes: 0x800 and 0x7FF, then 0x001 and 0xFFF.
      {12, {0x00, 0xF8, 0x7F}, 0, -1.0f},
      {12, {0x00, 0xF8, 0x7F}, 1, 2047.0f / 2048},
      {12, {0x00, 0xF8, 0x7F, 0x01, 0xF0, 0xFF}, 2, 1.0f / 2048},
      {12, {0x00, 0xF8, 0x7F, 0x01, 0xF0, 0xFF}, 3, -1.0f / 2048},
      {16, {0x00, 0x80}, 0, -1.0f},
      {16, {0x00, 0x00, 0xFF, 0x7F}, 1, 32767.0f / 32768},
      {16, {0xFF, 0xFF}, 0, -1.0f / 32768},
      {24, {0x00, 0x00, 0x80}, 0, -1.0f},
      {24, {0x00, 0x00, 0x00, 0xFF, 0xFF, 0x7F}, 1, 8388607.0f / 8388608},
      {24, {0xFF, 0xFF, 0xFF}, 0, -1.0f / 8388608},
      {24, {0x00, 0x00, 0x40}, 0, 0.5f},
      {32, {0x00, 0x00, 0x00, 0x80}, 0, -1.0f},
      {32, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}, 1, belowOne},
      {32, {0x00, 0x00, 0x00, 0x40}, 0, 0.5f},
      {32, {0xFF, 0xFF, 0xFF, 0xFF}, 0, float(-1.0 / 2147483648.0)},
  };
  for (const ConverterCase& c : cases) {
    // A new reader for each row, since a width that is not recognised keeps the previous converter
    // and a reused reader could hide that.
    ConvertingReader reader;
    reader.selectReader(c.bits);
    ASSERT_NE(reader.sampleConverter(), nullptr) << c.bits;
    const float value = reader.sampleConverter()(c.bytes.data(), c.index);
    EXPECT_EQ(value, c.expected) << c.bits << " bits, sample " << c.index;
    EXPECT_GE(value, -1.0f);
    EXPECT_LT(value, 1.0f);
  }
}

TEST(AbstractReaderTest, AnUnknownWidthKeepsTheConverterAndWarns) {
  ConvertingReader reader;
  // A known converter is chosen first, so that keeping it can be told from resetting it to null.
  reader.selectReader(16);
  WarningCapture capture;
  reader.selectReader(20);
  EXPECT_EQ(reader.sampleConverter(), &AbstractReader::sampleFrom16Bit);
  ASSERT_EQ(capture.warnings().size(), 1);
  EXPECT_EQ(capture.warnings()[0], "AbstractReader::selectReader  unknow bitPerSample size  20");
}

}  // namespace
