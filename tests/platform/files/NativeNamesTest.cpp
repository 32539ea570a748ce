// Native names to text and back: every byte string comes back whole through the text, the text
// survives UTF-8 (as the song database and the engine's state strings hold it), and the shown form
// marks each byte that is no valid UTF-8. Then the names on a real folder: a valid name that holds
// the kept block's characters opens its own file, also as plain UTF-8 text from elsewhere.

#include "platform/files/NativeNames.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/RawNames.h"

namespace {

struct NameCase {
  const char* what;
  QByteArray native;
  QString text;   // decodeFileName's answer
  QString shown;  // shownFileName's answer
};

QString utf16(std::initializer_list<char16_t> units) {
  QString text;
  for (char16_t unit : units)
    text.append(QChar(unit));
  return text;
}

TEST(NativeNamesTest, EveryByteStringComesBackWholeAndShowsItsOddBytes) {
  const QChar fffd = QChar::ReplacementCharacter;
  const std::vector<NameCase> cases{
      {"plain ASCII", "/music/song.mp3", "/music/song.mp3", "/music/song.mp3"},
      {"valid UTF-8", "Caf\xC3\xA9.mp3", QString::fromUtf8("Caf\xC3\xA9.mp3"), QString::fromUtf8("Caf\xC3\xA9.mp3")},
      {"four-byte UTF-8", "\xF0\x9F\x8E\xB5.wav", QString::fromUtf8("\xF0\x9F\x8E\xB5.wav"),
       QString::fromUtf8("\xF0\x9F\x8E\xB5.wav")},
      {"a Latin-1 byte", "Caf\xE9.mp3", "Caf" + utf16({0xEFE9}) + ".mp3", "Caf" + QString(fffd) + ".mp3"},
      {"a folder and a file in Latin-1", "/m\xFCsic/\xE9t\xE9.wav",
       "/m" + utf16({0xEFFC}) + "sic/" + utf16({0xEFE9}) + "t" + utf16({0xEFE9}) + ".wav",
       "/m" + QString(fffd) + "sic/" + QString(fffd) + "t" + QString(fffd) + ".wav"},
      {"a sequence cut short", "a\xC3", "a" + utf16({0xEFC3}), "a" + QString(fffd)},
      {"a lead byte before ASCII", "\xE2(x", utf16({0xEFE2}) + "(x", QString(fffd) + "(x"},
      {"an overlong slash", "\xC0\xAF", utf16({0xEFC0, 0xEFAF}), QString(fffd) + fffd},
      {"an encoded surrogate", "\xED\xA0\x80", utf16({0xEFED, 0xEFA0, 0xEF80}), QString(fffd) + fffd + fffd},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", utf16({0xEFF4, 0xEF90, 0xEF80, 0xEF80}),
       QString(fffd) + fffd + fffd + fffd},
      {"a stray continuation byte", "x\x80y", "x" + utf16({0xEF80}) + "y", "x" + QString(fffd) + "y"},
      // A valid name with a character of the kept block keeps that character's bytes, so that it
      // cannot be taken for the Latin-1 name of "a Latin-1 byte"; it is shown as itself.
      {"a valid kept-block character", "Caf\xEE\xBF\xA9.mp3", "Caf" + utf16({0xEFEE, 0xEFBF, 0xEFA9}) + ".mp3",
       "Caf" + utf16({0xEFE9}) + ".mp3"},
      {"the block's first character", "\xEE\xBE\x80", utf16({0xEFEE, 0xEFBE, 0xEF80}), utf16({0xEF80})},
      {"a private-use character outside the block", "\xEE\x80\x80", utf16({0xE000}), utf16({0xE000})},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    const QString text = Velk::decodeFileName(c.native);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(Velk::encodeFileName(text), c.native);
    EXPECT_EQ(Velk::shownFileName(text), c.shown);
    // Stored as UTF-8 and read back, the text still names the same bytes.
    EXPECT_EQ(QString::fromUtf8(text.toUtf8()), text);
  }
}

TEST(NativeNamesTest, AValidNameWithKeptBlockCharactersOpensItsOwnFile) {
  TestSupport::RawFolder folder;
  ASSERT_TRUE(folder.isValid());
  const QByteArray valid = TestSupport::rawPath(folder.path(), "X\xEE\xBF\xA9.wav");
  const QByteArray latin1 = TestSupport::rawPath(folder.path(), "X\xE9.wav");
  ASSERT_TRUE(TestSupport::writeRawFile(valid, "valid"));
  ASSERT_TRUE(TestSupport::writeRawFile(latin1, "latin-1"));

  // Decoded, the two names differ and each opens its own file.
  const QString validText = Velk::decodeFileName(valid);
  const QString latin1Text = Velk::decodeFileName(latin1);
  EXPECT_NE(validText, latin1Text);
  EXPECT_EQ(TestSupport::readRawFile(Velk::encodeFileName(validText)), "valid");
  EXPECT_EQ(TestSupport::readRawFile(Velk::encodeFileName(latin1Text)), "latin-1");
  EXPECT_TRUE(Velk::isRegularFile(validText));
  EXPECT_TRUE(Velk::isRegularFile(latin1Text));
  EXPECT_TRUE(Velk::isFolder(Velk::decodeFileName(QFile::encodeName(folder.path()))));
  EXPECT_FALSE(Velk::isFolder(latin1Text));

  // The valid name as plain UTF-8 text (typed, dropped, or stored before) opens its file once no
  // Latin-1 twin is there to take its bytes.
  const QString plain = QString::fromUtf8(valid);
  ASSERT_EQ(::unlink(latin1.constData()), 0);
  EXPECT_EQ(TestSupport::readRawFile(Velk::encodeFileName(plain)), "valid");
  EXPECT_TRUE(Velk::isRegularFile(plain));
}

TEST(NativeNamesTest, AFileUrlCarriesThePathsBytes) {
  const struct {
    const char* what;
    QByteArray native;
    QByteArray encoded;
  } cases[] = {
      {"plain ASCII", "/music/a b.mp3", "file:///music/a%20b.mp3"},
      {"valid UTF-8", "/music/Caf\xC3\xA9.mp3", "file:///music/Caf%C3%A9.mp3"},
      {"Latin-1 bytes", "/m\xFCsic/\xE9t\xE9 #1.wav", "file:///m%FCsic/%E9t%E9%20%231.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QUrl url = Velk::fileUrl(Velk::decodeFileName(c.native));
    EXPECT_TRUE(url.isValid());
    EXPECT_TRUE(url.isLocalFile());
    EXPECT_EQ(url.toEncoded(), c.encoded);
    // A URL dropped on Velk comes as text: its escapes name the same bytes again.
    EXPECT_EQ(Velk::encodeFileName(Velk::localFileOf(QUrl::fromEncoded(c.encoded))), c.native);
    EXPECT_EQ(Velk::encodeFileName(Velk::localFileOf(QUrl(QString::fromLatin1(c.encoded)))), c.native);
  }
}

TEST(NativeNamesTest, AUrlThatNamesNoLocalFileGivesNoPath) {
  for (const char* text : {"http://host/a.mp3", "", "mailto:dj@host", "relative/a.mp3"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(Velk::localFileOf(QUrl(QString::fromLatin1(text))).isEmpty());
  }
}

}  // namespace
