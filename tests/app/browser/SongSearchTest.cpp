// The search words: a word without wildcards answers as the wildcard pattern "*word*" of a
// case-insensitive QRegExp does, for ASCII and other letters; wildcard words use that pattern.
#include "app/browser/SongSearch.h"

#include <gtest/gtest.h>

namespace {

TEST(SongSearchTest, PlainWordsAnswerAsTheWildcardPattern) {
  const QStringList words = {QStringLiteral("MIX"),      QStringLiteral("mix"),     QStringLiteral("ÉCOLE"),
                             QStringLiteral("école"),    QStringLiteral("STRASSE"), QStringLiteral("straße"),
                             QStringLiteral("ΣΟΦΙΑ"),    QStringLiteral("σοφια"),   QStringLiteral("ς"),
                             QStringLiteral("İstanbul"), QStringLiteral("a\\b"),    QStringLiteral("x]"),
                             QStringLiteral("ǅ"),        QStringLiteral("Ⅻ"),       QStringLiteral("ﬃ")};
  const QStringList texts = {
      QStringLiteral("Remix 2010"), QStringLiteral("l'école de nuit"), QStringLiteral("L'ÉCOLE"),
      QStringLiteral("Straße"),     QStringLiteral("STRASSE 9"),       QStringLiteral("Σοφία σοφια ΣΟΦΙΑΣ"),
      QStringLiteral("istanbul"),   QStringLiteral("a\\b/x]"),         QStringLiteral("ǆ ǅ Ǆ"),
      QStringLiteral("ⅻ"),          QStringLiteral("FFI ﬃ"),           QString()};
  for (const QString& word : words) {
    const QRegExp pattern(QLatin1Char('*') + word + QLatin1Char('*'), Qt::CaseInsensitive, QRegExp::Wildcard);
    const SearchWord search(word);
    for (const QString& text : texts)
      EXPECT_EQ(search.matches(text), pattern.exactMatch(text)) << word.toStdString() << " in " << text.toStdString();
  }
}

TEST(SongSearchTest, EveryUnitFoldsAsThePatternFoldsIt) {
  // Each UTF-16 unit as a word, against itself in every case it has.
  int differing = 0;
  for (uint unit = 1; unit < 0x10000; ++unit) {
    const QChar c{ushort(unit)};
    const QRegExp pattern(QLatin1Char('*') + c + QLatin1Char('*'), Qt::CaseInsensitive, QRegExp::Wildcard);
    const SearchWord search{QString(c)};
    for (const QChar text : {c.toUpper(), c.toLower(), c.toTitleCase()}) {
      if (search.matches(QString(text)) != pattern.exactMatch(QString(text)) && ++differing <= 10)
        ADD_FAILURE() << "U+" << std::hex << unit << " in U+" << text.unicode();
    }
  }
  EXPECT_EQ(differing, 0);
}

TEST(SongSearchTest, WildcardsKeepTheirMeaning) {
  struct Case {
    const char* word;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"b?at", "Beat It", true}, {"b?at", "bat", false},      {"*a*b", "/music/a/x/b.mp3", true},
      {"a*b", "ab", true},       {"[bc]at", "the Cat", true}, {"[bc]at", "that", false},
  };
  for (const Case& test : cases)
    EXPECT_EQ(SearchWord(QString::fromUtf8(test.word)).matches(QString::fromUtf8(test.text)), test.matches)
        << test.word << " in " << test.text;
}

TEST(SongSearchTest, TermsSplitAtSpaces) {
  EXPECT_EQ(SongSearch::buildSearchPatterns(QStringLiteral("  one  two ")).size(), 2);
  EXPECT_TRUE(SongSearch::buildSearchPatterns(QStringLiteral("   ")).isEmpty());
}

}  // namespace
