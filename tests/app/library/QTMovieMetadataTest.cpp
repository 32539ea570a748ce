// QTMovieMetadata on real files: the items in file order with their key formats, data types and
// 255-byte limits, and the bit rate with its answers for files without sound or that do not open.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "QuickTimeFixtures.h"
#include "app/library/QTMovieMetadata.h"
#include "app/library/QuickTime.h"

namespace {

using QuickTimeFixtures::Files;

std::vector<QTMetadataItem> itemsOf(const char* name) {
  std::vector<QTMetadataItem> items;
  EXPECT_TRUE(QTMovieMetadata().readItems(Files::get().path(name), items)) << name;
  return items;
}

/// The position of the item with key, or -1.
int find(const std::vector<QTMetadataItem>& items, const QByteArray& key) {
  const auto at = std::find_if(items.begin(), items.end(), [&](const QTMetadataItem& item) { return item.key == key; });
  return at == items.end() ? -1 : int(at - items.begin());
}

class QTMovieMetadataTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(Files::get().error().isEmpty()) << qPrintable(Files::get().error()); }
};

TEST_F(QTMovieMetadataTest, ReadsTheItemsWithTheirKeyFormats) {
  const std::vector<QTMetadataItem> items = itemsOf("aac44.m4a");
  const struct {
    const char* key;
    const char* value;
  } expected[] = {{"\251nam", "T"}, {"\251ART", "A"}};
  for (const auto& e : expected) {
    const int at = find(items, e.key);
    ASSERT_GE(at, 0) << e.key;
    EXPECT_EQ(items[at].keyFormat, fourCC("itsk"));
    EXPECT_EQ(items[at].dataType, 1u);
    EXPECT_EQ(items[at].value, QByteArray(e.value));
  }
  // In the file's order: the encoder wrote the title first.
  EXPECT_LT(find(items, "\251nam"), find(items, "\251ART"));
}

TEST_F(QTMovieMetadataTest, FreeformItemLongCommentAndCover) {
  const std::vector<QTMetadataItem> items = itemsOf("tagged.m4a");
  const int freeform = find(items, QuickTimeFixtures::kFreeformKey);
  ASSERT_GE(freeform, 0);
  EXPECT_EQ(items[freeform].keyFormat, fourCC("itlk"));
  EXPECT_EQ(items[freeform].dataType, 1u);
  EXPECT_EQ(items[freeform].value, QByteArray("calm"));

  const int comment = find(items, "\251cmt");
  ASSERT_GE(comment, 0);
  EXPECT_EQ(items[comment].value, QByteArray(QTMovieMetadata::kMaxBytes, 'c'));
  const int cover = find(items, "covr");
  ASSERT_GE(cover, 0);
  EXPECT_EQ(items[cover].dataType, 13u);
  EXPECT_EQ(items[cover].value, QByteArray(QTMovieMetadata::kMaxBytes, 'j'));
  // The items after the long one are read as well.
  EXPECT_LT(comment, int(items.size()) - 1);
  EXPECT_GE(find(items, "\251nam"), 0);
  EXPECT_GE(find(items, "\251ART"), 0);
}

TEST_F(QTMovieMetadataTest, KeyedItemsComeByTheirNames) {
  const std::vector<QTMetadataItem> items = itemsOf("keys.m4a");
  const int at = find(items, "com.apple.quicktime.displayname");
  ASSERT_GE(at, 0);
  EXPECT_EQ(items[at].keyFormat, fourCC("mdta"));
  EXPECT_EQ(items[at].value, QByteArray("K"));
  // Their "ilst" boxes are named by index into the "keys" box, never by a key of their own.
  for (const QTMetadataItem& item : items)
    EXPECT_EQ(item.keyFormat, fourCC("mdta")) << item.key.toHex().constData();
}

TEST_F(QTMovieMetadataTest, FilesThatDoNotOpenHaveNoItems) {
  std::vector<QTMetadataItem> items{{"stale", fourCC("itsk"), 1, "x"}};
  for (const char* name : {"wav.m4a", "missing.m4a"}) {
    EXPECT_FALSE(QTMovieMetadata().readItems(Files::get().path(name), items)) << name;
    EXPECT_TRUE(items.empty()) << name;
  }
  // Raw AAC opens, but has nowhere to keep items.
  EXPECT_TRUE(QTMovieMetadata().readItems(Files::get().path("raw.aac"), items));
  EXPECT_TRUE(items.empty());
}

TEST_F(QTMovieMetadataTest, BitRate) {
  const struct {
    const char* name;
    int32_t expected;
    double tolerance;
  } cases[] = {
      {"aac44.m4a", 128000, 12800},
      {"aac48.m4a", 128000, 12800},
      {"aac96.m4a", 128000, 12800},
      // A cover picture larger than the sound does not count: only the sound does.
      {"tagged.m4a", 128000, 12800},
      {"raw.aac", 128000, 12800},
      {"video.mp4", -1, 0},
      {"wav.m4a", 0, 0},
      {"missing.m4a", 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(QTMovieMetadata().readBitRate(Files::get().path(c.name)), c.expected, c.tolerance) << c.name;
}

}  // namespace
