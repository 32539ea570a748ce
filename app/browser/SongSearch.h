#pragma once
// The song list's search: the words of a search or an ignore term, each matched anywhere inside a
// song field, ignoring case, with the wildcards '?', '*' and "[...]" keeping their meaning. A song
// passes when every search word occurs in some searched field and no ignore word in any.
//
// A wildcard word's pattern, "*word*" with each run of '*' as one, is at most kMaxWildcardPattern
// units long: a longer one matches no text (no tag or file name holds such a word), so that
// neither compiling it nor testing each row with it can take long.
//
// A word without wildcard characters is found as a substring, each UTF-16 unit lower-cased as a
// case-insensitive QRegExp does it; that gives the answers of the wildcard pattern "*word*" at a
// fraction of its cost. Other words use that QRegExp pattern itself ('*' also crosses a '/'). A
// list's rows are tested on their FoldedSongTexts, lower-cased once: a plain word is then looked up
// in the span of all searched fields at once, which a word, holding no space, cannot straddle.
//
// Threads: a SongSearch is a value; each thread tests with its own copy (QRegExp keeps the state of
// its last match, so one instance is never shared between threads).

#include "app/browser/FoldedSongTexts.h"
#include "app/library/Song.h"

#include <QRegExp>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>
#include <utility>
#include <vector>

/// One word of a term.
class SearchWord {
public:
  /// The longest wildcard pattern, "*word*" once its runs of '*' are one, that is matched at all.
  static constexpr int kMaxWildcardPattern = 100;

  explicit SearchWord(const QString& word);
  /// Whether the word occurs anywhere in text.
  bool matches(QStringView text) const;
  /// Whether a word without wildcards (and, as every word of a term, without spaces) occurs in
  /// folded, a text folded as FoldedSongTexts folds.
  bool matchesFolded(QStringView folded) const;
  bool isWildcard() const { return _wildcard; }

private:
  bool _wildcard;
  QString _lowerWord;
  QRegExp _pattern;
  // A wildcard pattern over kMaxWildcardPattern: the word matches nothing.
  bool _tooLong = false;
};

class SongSearch {
public:
  /// The words of term, split at spaces (empty parts skipped), in order.
  static QVector<SearchWord> buildSearchPatterns(const QString& term);

  SongSearch() = default;
  /// fields are SongsTable field numbers (16: the file name), searched in this order. The words
  /// are copied, not shared with the lists given.
  SongSearch(QVector<SearchWord> searchWords, QVector<SearchWord> ignoreWords, QVector<int> fields);
  /// A copy with words of its own: the word lists' implicit sharing would hand each copy the same
  /// QRegExp, whose match state two threads would then write at once.
  SongSearch(const SongSearch& other);
  SongSearch& operator=(const SongSearch& other);
  SongSearch(SongSearch&&) = default;
  SongSearch& operator=(SongSearch&&) = default;

  /// The test of the song's fields. With no searched field, search words match no song and ignore
  /// words exclude none.
  bool matches(const Song& song) const;
  /// Whether words with wildcards are among the words: they read the songs themselves.
  bool readsSongs() const;
  /// The same test of a row of a part of folded texts; words with wildcards read song, the row's
  /// song, which may be null when readsSongs() is false.
  bool matches(const FoldedSongTexts::Part& texts, int row, const Song* song) const;

private:
  /// Gives the word lists their own elements.
  void _ownWords();
  /// The test, with found telling whether a word occurs in some searched field.
  template <class Found>
  bool _test(Found found) const;

  QVector<SearchWord> _search;
  QVector<SearchWord> _ignore;
  QVector<int> _fields;
  // The slots of the searched fields in FoldedSongTexts, as runs of neighbours (first, last).
  std::vector<std::pair<int, int>> _slotRuns;
};
