// The search words: a word without wildcards answers as the wildcard pattern "*word*" of a
// case-insensitive QRegExp does, for ASCII and other letters; wildcard words use that pattern.
#include "app/browser/SongSearch.h"

#include "app/library/SongsTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/Watchdog.h"

namespace {

// The expected answers come from QRegExp itself and are not written out, so the plain search has
// to agree with it even where case rules are odd: sharp s against "SS", final sigma, the dotted
// capital I, digraphs with a title case, Roman numerals and ligatures.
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
    // exactMatch wants the whole text to fit, so the stars at both ends are what turns the pattern
    // into "contains the word".
    const QRegExp pattern(QLatin1Char('*') + word + QLatin1Char('*'), Qt::CaseInsensitive, QRegExp::Wildcard);
    const SearchWord search(word);
    for (const QString& text : texts)
      EXPECT_EQ(search.matches(text), pattern.exactMatch(text)) << word.toStdString() << " in " << text.toStdString();
  }
}

TEST(SongSearchTest, EveryUnitFoldsAsThePatternFoldsIt) {
  // Each UTF-16 unit as a word, against itself in every case it has.
  int differing = 0;
  // Covers every unit but the null one, surrogate halves and the wildcard characters included.
  for (uint unit = 1; unit < 0x10000; ++unit) {
    const QChar c{ushort(unit)};
    const QRegExp pattern(QLatin1Char('*') + c + QLatin1Char('*'), Qt::CaseInsensitive, QRegExp::Wildcard);
    const SearchWord search{QString(c)};
    for (const QChar text : {c.toUpper(), c.toLower(), c.toTitleCase()}) {
      // The count goes up on each mismatch but a failure is printed for the first ten alone, so a
      // broken folding does not flood the log; the check after the loop still gives the total.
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
  // A word may match anywhere in the text: "b?at" finds "Beat" in "Beat It". The '?' stands for
  // exactly one character, so "bat" is too short, and "that" has neither b nor c before its "at".
  const Case cases[] = {
      {"b?at", "Beat It", true}, {"b?at", "bat", false},      {"*a*b", "/music/a/x/b.mp3", true},
      {"a*b", "ab", true},       {"[bc]at", "the Cat", true}, {"[bc]at", "that", false},
  };
  for (const Case& test : cases)
    EXPECT_EQ(SearchWord(QString::fromUtf8(test.word)).matches(QString::fromUtf8(test.text)), test.matches)
        << test.word << " in " << test.text;
}

TEST(SongSearchTest, RunsOfStarsAreOneAndOverlongPatternsMatchNothing) {
  struct Case {
    const char* what;
    QString word;
    QString text;
    bool matches;
  };
  const QString stars(5000, '*');
  // All '?', as these cannot be merged the way stars are; each one counts towards the bound.
  const QString longest(SearchWord::kMaxWildcardPattern - 2, '?');  // "*" + word + "*": the bound
  // In the two cases over the bound the text is long enough for the pattern, so the false comes
  // from the limit and not from the text. Runs of stars shrink to one before the length is
  // measured: "mix" between two runs of 5,000 stays far below it.
  const Case cases[] = {
      {"only stars", stars, "Remix 2010", true},
      {"only stars, empty text", stars, "", true},
      {"a run between letters", "a" + stars + "b", "a long way to b", true},
      {"a run between letters, out of order", "a" + stars + "b", "b before a", false},
      {"runs at both ends", "**mix**", "Remix", true},
      {"a class and a run", "[rs]" + stars + "x", "Remix", true},
      {"at the bound", longest, QString(longest.size(), 'x'), true},
      {"over the bound", longest + "?", QString(longest.size() + 1, 'x'), false},
      {"far over the bound", QString(3000, '?'), QString(4000, 'x'), false},
      {"stars do not count to the bound", stars + "mix" + stars, "Remix", true},
  };
  // A run of 5,000 '*' took over a minute to compile; the watchdog only bounds a hang.
  TestSupport::withinWatchdog(30000, "wildcard words with runs of '*'", [&] {
    for (const Case& c : cases) {
      const SearchWord word(c.word);
      // A word over the bound still counts as a wildcard word; it just matches nothing.
      EXPECT_TRUE(word.isWildcard()) << c.what;
      EXPECT_EQ(word.matches(c.text), c.matches) << c.what;
    }
  });
}

TEST(SongSearchTest, CopiesTestOnThreadsOfTheirOwn) {
  // A wildcard word keeps the state of its last match: each thread's copy must have words of its
  // own, not the ones the word lists share implicitly (the heap was corrupted, or answers mixed).
  const SongSearch search(SongSearch::buildSearchPatterns(QStringLiteral("t?tle* [0-9]*")),
                          SongSearch::buildSearchPatterns(QStringLiteral("*x?z")), {SongsTable::Title});
  // The songs differ in their title alone, which is the one field the search is given.
  const auto songOf = [](const QString& title) {
    Song song(QStringLiteral("/FileSystem/"), QStringLiteral("/music/a.mp3"));
    song.setTitle(title);
    return song;
  };
  const Song songs[] = {songOf(QStringLiteral("Title 12")), songOf(QStringLiteral("Tutle")),
                        songOf(QStringLiteral("title 7 xyz")), songOf(QStringLiteral("Some other title 3"))};
  // Both words of the first list must match and the word of the second must not. "Title 12"
  // passes; "Tutle" has no digit; "title 7 xyz" is thrown out by "xyz", which fits "x?z"; "Some
  // other title 3" passes.
  const bool expected[] = {true, false, false, true};
  std::atomic<int> wrong{0};
  TestSupport::withinWatchdog(60000, "wildcard searches on four threads", [&] {
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
      threads.emplace_back([&, thread] {
        // Copied inside the thread, so the copying also runs at the same time as on the other
        // threads.
        const SongSearch own = search;
        for (int round = 0; round < 20000; ++round) {
          // The start is shifted by the thread's number, so in the same round the four threads
          // test four different songs and a shared match state would show as a wrong answer.
          const int at = (round + thread) % 4;
          wrong += own.matches(songs[at]) != expected[at];
        }
      });
    }
    for (std::thread& thread : threads)
      thread.join();
  });
  EXPECT_EQ(wrong, 0);
}

// Spaces in a row, in front or at the end make no empty words, so a term of spaces alone gives no
// words at all.
TEST(SongSearchTest, TermsSplitAtSpaces) {
  EXPECT_EQ(SongSearch::buildSearchPatterns(QStringLiteral("  one  two ")).size(), 2);
  EXPECT_TRUE(SongSearch::buildSearchPatterns(QStringLiteral("   ")).isEmpty());
}

}  // namespace
