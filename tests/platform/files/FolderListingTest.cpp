// Folder listings on a real folder the test fills from raw bytes: files and folders whose names are
// no valid UTF-8 are listed, a valid name with characters of the kept block beside its Latin-1 twin
// is listed apart from it, each listed name opens its own file, and the filters behave as the
// browser's name filters always did (case-insensitive wildcards, no hidden entries, files through
// links but no folders through links, no pipes).

#include "platform/files/FolderListing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "platform/files/NativeNames.h"
#include "support/RawNames.h"

namespace {

using TestSupport::rawPath;

QStringList sorted(QStringList list) {
  std::sort(list.begin(), list.end());
  return list;
}

class FolderListingTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(temporary.isValid());
    root = temporary.path();
    for (const QByteArray& name : {QByteArray("Caf\xE9.wav"), QByteArray("X\xEE\xBF\xA9.WAV"), QByteArray("X\xE9.wav"),
                                   QByteArray("plain.mp3"), QByteArray("cover.jpg"), QByteArray(".hidden.wav")})
      ASSERT_TRUE(TestSupport::writeRawFile(rawPath(root, name), name));
    for (const QByteArray& name : {QByteArray("Dossier \xE9t\xE9"), QByteArray("Songs"), QByteArray(".stash")})
      ASSERT_TRUE(TestSupport::makeRawFolder(rawPath(root, name)));
    ASSERT_TRUE(TestSupport::writeRawFile(rawPath(root, "Dossier \xE9t\xE9/inner.wav"), "inner"));
    ASSERT_EQ(::symlink(rawPath(root, "Caf\xE9.wav").constData(), rawPath(root, "link.wav").constData()), 0);
    ASSERT_EQ(::symlink(rawPath(root, "Songs").constData(), rawPath(root, "linked folder").constData()), 0);
    ASSERT_EQ(::symlink(rawPath(root, "gone").constData(), rawPath(root, "broken.wav").constData()), 0);
    ASSERT_EQ(::mkfifo(rawPath(root, "pipe.wav").constData(), 0600), 0);
  }

  TestSupport::RawFolder temporary;
  QString root;
};

TEST_F(FolderListingTest, NamesThatAreNoValidUtf8AreListedAndOpen) {
  const QStringList wav{"*.wav"};
  const QStringList files = Velk::listFolder(root, Velk::FolderEntries::Files, wav);
  const QStringList expected{Velk::decodeFileName("Caf\xE9.wav"), Velk::decodeFileName("X\xEE\xBF\xA9.WAV"),
                             Velk::decodeFileName("X\xE9.wav"), "link.wav"};
  EXPECT_EQ(sorted(files), sorted(expected));
  // Each listed name, joined to its folder, opens its own file.
  for (const QString& name : files) {
    SCOPED_TRACE(name.toStdString());
    const QByteArray native = Velk::encodeFileName(root + '/' + name);
    const QByteArray content = TestSupport::readRawFile(native);
    EXPECT_EQ(content, name == "link.wav" ? QByteArray("Caf\xE9.wav") : native.mid(native.lastIndexOf('/') + 1));
  }

  const QStringList folders = Velk::listFolder(root, Velk::FolderEntries::Folders);
  EXPECT_EQ(sorted(folders), sorted({Velk::decodeFileName("Dossier \xE9t\xE9"), "Songs"}));
  // Hidden entries when asked for, but never the folder itself or its parent.
  EXPECT_EQ(sorted(Velk::listFolder(root, Velk::FolderEntries::Files, wav, Velk::HiddenEntries::Listed)),
            sorted(expected + QStringList{".hidden.wav"}));
  EXPECT_EQ(sorted(Velk::listFolder(root, Velk::FolderEntries::Folders, {}, Velk::HiddenEntries::Listed)),
            sorted({Velk::decodeFileName("Dossier \xE9t\xE9"), "Songs", ".stash"}));
  // Into a folder whose name is no valid UTF-8.
  const QString dossier = root + '/' + Velk::decodeFileName("Dossier \xE9t\xE9");
  EXPECT_EQ(Velk::listFolder(dossier, Velk::FolderEntries::Files, wav), QStringList{"inner.wav"});
  EXPECT_EQ(Velk::shownFileName(Velk::decodeFileName("Dossier \xE9t\xE9")),
            QString("Dossier ") + QChar(QChar::ReplacementCharacter) + "t" + QChar(QChar::ReplacementCharacter));
}

TEST_F(FolderListingTest, FiltersMatchWildcardsWithoutCase) {
  struct FilterCase {
    QStringList filters;
    QStringList names;
  };
  const std::vector<FilterCase> cases{
      {{"*.mp3"}, {"plain.mp3"}},
      {{"*.MP3", "*.JPG"}, {"plain.mp3", "cover.jpg"}},
      {{"x*.wav"}, {Velk::decodeFileName("X\xEE\xBF\xA9.WAV"), Velk::decodeFileName("X\xE9.wav")}},
      {{"CAF?.WAV"}, {Velk::decodeFileName("Caf\xE9.wav")}},
      {{"*.ogg"}, {}},
      {{},
       {Velk::decodeFileName("Caf\xE9.wav"), Velk::decodeFileName("X\xEE\xBF\xA9.WAV"),
        Velk::decodeFileName("X\xE9.wav"), "plain.mp3", "cover.jpg", "link.wav"}},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.filters.join(' ').toStdString());
    EXPECT_EQ(sorted(Velk::listFolder(root, Velk::FolderEntries::Files, c.filters)), sorted(c.names));
  }
}

TEST_F(FolderListingTest, AFolderThatCannotBeReadListsNothing) {
  EXPECT_TRUE(Velk::listFolder(root + "/missing", Velk::FolderEntries::Files).isEmpty());
  EXPECT_TRUE(Velk::listFolder(root + "/plain.mp3", Velk::FolderEntries::Folders).isEmpty());
}

}  // namespace
