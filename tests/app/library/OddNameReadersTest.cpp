// The tag readers on files whose names are no valid UTF-8 (a Latin-1 name) or hold characters of
// the block that keeps such bytes: each reader opens the file by the name the folder listing gives
// (and the valid one also by its plain UTF-8 text) and reads its length; the decoding reader also
// its size and its samples.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "TagReaderFixtures.h"
#include "app/library/FMODReaderImpl.h"
#include "app/library/TagLibReaderImpl.h"
#include "platform/files/NativeNames.h"
#include "support/RawNames.h"

namespace {

struct ReaderKind {
  const char* what;
  std::function<std::unique_ptr<AbstractReader>()> make;
  bool decodes;
};

TEST(OddNameReadersTest, ReadersOpenFilesWhoseNamesAreNoValidUtf8) {
  TestSupport::RawFolder folder;
  ASSERT_TRUE(folder.isValid());
  const QString source = folder.filePath("source.wav");
  ASSERT_TRUE(
      TagReaderFixtures::wav16(source, 88200, 1, [](int, int frame) { return 0.3f * std::sin(frame * 0.06f); }));
  const QByteArray latin1 = TestSupport::rawPath(folder.path(), "Caf\xE9.wav");
  const QByteArray keptBlock = TestSupport::rawPath(folder.path(), "Loop \xEE\xBF\xA9.wav");
  for (const QByteArray& path : {latin1, keptBlock})
    ASSERT_TRUE(TestSupport::copyToRaw(source, path));
  const QStringList names{Velk::decodeFileName(latin1), Velk::decodeFileName(keptBlock), QString::fromUtf8(keptBlock)};
  ASSERT_NE(names.at(1), names.at(2));

  const std::vector<ReaderKind> readers{
      {"TagLib", [] { return std::make_unique<TagLibReaderImpl>(); }, false},
      {"decoding kit", [] { return std::make_unique<FMODReaderImpl>(); }, true},
  };
  for (const ReaderKind& kind : readers) {
    for (const QString& name : names) {
      SCOPED_TRACE(std::string(kind.what) + " on " + name.toStdString());
      const std::unique_ptr<AbstractReader> reader = kind.make();
      ASSERT_TRUE(reader->open(name));
      EXPECT_EQ(reader->tag(7), "2000");
      EXPECT_EQ(reader->tag(11), "WAV");
      if (!kind.decodes)
        continue;
      EXPECT_EQ(reader->tag(12), FMODReaderImpl::bitrateText(QFileInfo(source).size(), 2000));
      ASSERT_TRUE(reader->openForDecoding());
      EXPECT_EQ(reader->lengthFrames(), 88200);
      std::vector<float> left(1024), right(1024);
      EXPECT_GT(reader->readData(left.data(), right.data(), 1024 * 2), 0);
      EXPECT_NE(*std::max_element(left.begin(), left.end()), 0.0f);
    }
  }
}

}  // namespace
