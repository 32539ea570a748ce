// Mount points from mountinfo text: which field, which lines, and the kernel's escapes.
#include "platform/mounts/MountTable.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Runs mountinfo text through mountPoints and compares the resulting paths, then checks that
// readMountInfo returns a file's full content or reports failure, and last joins reading and
// parsing on this process's own mounts.
TEST(MountTable, MountPointsAreTheFifthFieldUnescaped) {
  struct Case {
    const char* name;
    QByteArray text;
    QStringList points;
  };
  // An escape is a backslash with three octal digits: \040 is 4 * 8 = 32, a blank. \9zz and \04 do
  // not qualify and stay as written. Two blanks in a row enclose an empty field, so that line
  // yields no path instead of taking rw for one.
  const Case cases[] = {
      {"one line", "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n", {"/"}},
      {"no final line feed", "22 1 8:1 / /boot rw - ext4 /dev/sda1 rw", {"/boot"}},
      {"several lines in order", "1 0 0:1 / /a rw\n2 0 0:2 / /b rw\n3 0 0:3 / /c rw\n", {"/a", "/b", "/c"}},
      {"blank, tab, line feed and backslash",
       "1 0 0:1 / /media/u/MY\\040STICK\\011x\\012y\\134z rw\n",
       {QStringLiteral("/media/u/MY STICK\tx\ny\\z")}},
      {"an escape at the end", "1 0 0:1 / /media/X\\040 rw\n", {"/media/X "}},
      {"a backslash that is no escape", "1 0 0:1 / /media/a\\9zz\\04 rw\n", {"/media/a\\9zz\\04"}},
      {"UTF-8", "1 0 0:1 / /media/u/Pl\xc3\xa4tten rw\n", {QStringLiteral("/media/u/Pl\u00e4tten")}},
      {"lines too short", "1 0 0:1 /\n\n1 0 0:1 / \n", {}},
      {"an empty fifth field", "1 0 0:1 /  rw\n", {}},
      {"a line of exactly five fields", "1 0 0:1 / /e\n", {"/e"}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Velk::mountPoints(c.text), c.points) << c.name;
}

TEST(MountTable, ReadingAFileWholeOrFailing) {
  QTemporaryDir folder;
  const QString path = folder.filePath("mountinfo");
  QByteArray text;
  // The temporary folder exists but the file does not yet, so the read must fail.
  EXPECT_FALSE(Velk::readMountInfo(path, text));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // 16 bytes repeated 1000 times make 16000, so a read that stops after a small first block shows
  // up.
  const QByteArray written = QByteArray("1 0 0:1 / /a rw\n").repeated(1000);
  ASSERT_EQ(file.write(written), written.size());
  // Closing flushes QFile's buffer; without it the read below could find less than was written.
  file.close();
  EXPECT_TRUE(Velk::readMountInfo(path, text));
  EXPECT_EQ(text, written);
}

TEST(MountTable, ThisProcessHasARoot) {
  EXPECT_TRUE(Velk::mountPoints(Velk::processMountInfo()).contains(QStringLiteral("/")));
}

}  // namespace
