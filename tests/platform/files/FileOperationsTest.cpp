// File work on names that are no valid UTF-8, in a real folder: each operation reaches the file
// the name's bytes name and leaves no twin under other bytes behind, a copy never replaces a file,
// and a folder is no file to copy.

#include "platform/files/FileOperations.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/files/FolderListing.h"
#include "platform/files/NativeNames.h"
#include "support/RawNames.h"

namespace {

using TestSupport::rawPath;

TEST(FileOperations, NamesOfAnyBytesAreMadeCopiedMovedAndRemovedAsTheyAre) {
  TestSupport::RawFolder raw;
  ASSERT_TRUE(raw.isValid());
  const QByteArray folder = rawPath(raw.path(), "Caf\xE9/\xFF sub");
  const auto name = [&](const QByteArray& file) { return Velk::decodeFileName(folder + '/' + file); };

  ASSERT_TRUE(Velk::makeFolders(Velk::decodeFileName(folder)));
  EXPECT_TRUE(Velk::makeFolders(Velk::decodeFileName(folder)));  // there already
  EXPECT_EQ(Velk::listFolder(raw.path(), Velk::FolderEntries::Folders), QStringList({Velk::decodeFileName("Caf\xE9")}));

  ASSERT_TRUE(Velk::createFile(name("a\xE9.wav")));
  EXPECT_FALSE(Velk::createFile(name("a\xE9.wav")));
  EXPECT_EQ(errno, EEXIST);
  ASSERT_TRUE(TestSupport::writeRawFile(folder + "/source\xE9.wav", "sound"));
  ASSERT_TRUE(Velk::copyFile(name("source\xE9.wav"), name("b\xE9.wav")));
  EXPECT_EQ(TestSupport::readRawFile(folder + "/b\xE9.wav"), "sound");
  EXPECT_FALSE(Velk::copyFile(name("source\xE9.wav"), name("a\xE9.wav")));  // never replaced
  EXPECT_EQ(TestSupport::readRawFile(folder + "/a\xE9.wav"), "");
  EXPECT_FALSE(Velk::copyFile(Velk::decodeFileName(folder), name("c\xE9.wav")));
  EXPECT_FALSE(Velk::pathExists(name("c\xE9.wav")));

  ASSERT_TRUE(Velk::renameFile(name("b\xE9.wav"), name("a\xE9.wav")));  // replaces in one step
  EXPECT_EQ(TestSupport::readRawFile(folder + "/a\xE9.wav"), "sound");
  EXPECT_FALSE(Velk::pathExists(name("b\xE9.wav")));
  EXPECT_EQ(Velk::canonicalPath(Velk::decodeFileName(folder + "/../\xFF sub/./a\xE9.wav")), name("a\xE9.wav"));
  EXPECT_EQ(Velk::canonicalPath(name("b\xE9.wav")), QString());

  ASSERT_TRUE(Velk::removeFile(name("a\xE9.wav")));
  ASSERT_TRUE(Velk::removeFile(name("source\xE9.wav")));
  EXPECT_FALSE(Velk::removeFile(name("a\xE9.wav")));
  EXPECT_TRUE(Velk::listFolder(Velk::decodeFileName(folder), Velk::FolderEntries::Files).isEmpty());
}

}  // namespace
