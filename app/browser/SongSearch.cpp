/*
 * Compiles search terms into words and tests songs against them. buildSearchPatterns splits a
 * term, the constructor turns the searched fields into runs of slots, and both matches overloads
 * pass their own way of finding a word to _test, which holds the pass rule. Plain words compare
 * lower-cased units; wildcard words go through QRegExp and need the song itself.
 */
#include "app/browser/SongSearch.h"

#include "app/library/SongsTable.h"

#include <algorithm>

namespace {

// Maps unit for unit, so the result has the length of the text and fills the uninitialized string
// completely.
QString lowerEachUnit(const QString& text) {
  const ushort* lower = FoldedSongTexts::lowerUnits();
  QString lowered(text.size(), Qt::Uninitialized);
  for (int i = 0; i < text.size(); ++i)
    lowered[i] = QChar(lower[text.at(i).unicode()]);
  return lowered;
}

bool isWildcardWord(const QString& word) {
  for (const QChar c : word) {
    // '\\' and ']' are not wildcards, but the pattern does not take them literally either.
    if (c == QLatin1Char('?') || c == QLatin1Char('*') || c == QLatin1Char('[') || c == QLatin1Char('\\') ||
        c == QLatin1Char(']'))
      return true;
  }
  return false;
}

/// The pattern "*word*" with each run of '*' as one '*', which matches the same texts: the pattern's
/// compiling grows with the cube of a run's length (5,000 in a row took over a minute).
QString wildcardPattern(const QString& word) {
  // "a**b" becomes "*a*b*", and "**" becomes a single "*".
  QString pattern;
  pattern.reserve(word.size() + 2);
  pattern += QLatin1Char('*');
  for (const QChar c : word) {
    if (c != QLatin1Char('*') || !pattern.endsWith(QLatin1Char('*')))
      pattern += c;
  }
  if (!pattern.endsWith(QLatin1Char('*')))
    pattern += QLatin1Char('*');
  return pattern;
}

}  // namespace

SearchWord::SearchWord(const QString& word) : _wildcard(isWildcardWord(word)), _lowerWord(lowerEachUnit(word)) {
  if (!_wildcard)
    return;
  const QString pattern = wildcardPattern(word);
  // A wildcard word of 98 units without '*' gains two and is just matched at 100; one of 99 is too
  // long.
  _tooLong = pattern.size() > kMaxWildcardPattern;
  if (!_tooLong)
    _pattern = QRegExp(pattern, Qt::CaseInsensitive, QRegExp::Wildcard);
}

bool SearchWord::matches(QStringView text) const {
  // Must come before the wildcard test, as _pattern was never set for such a word.
  if (_tooLong)
    return false;
  if (_wildcard)
    return _pattern.exactMatch(text.toString());
  const qsizetype length = _lowerWord.size();
  // An empty word occurs in any text; returning here also keeps word[0] from being read.
  if (length == 0)
    return true;
  const ushort* lower = FoldedSongTexts::lowerUnits();
  const ushort* word = _lowerWord.utf16();
  const char16_t* units = text.utf16();
  const ushort first = word[0];
  // In a text shorter than the word, last is negative and the loop does not run. Otherwise start +
  // i stays below the text's size.
  for (qsizetype start = 0, last = text.size() - length; start <= last; ++start) {
    if (lower[units[start]] != first)
      continue;
    qsizetype i = 1;
    while (i < length && lower[units[start + i]] == word[i])
      ++i;
    if (i == length)
      return true;
  }
  return false;
}

bool SearchWord::matchesFolded(QStringView folded) const {
  return folded.indexOf(QStringView(_lowerWord)) >= 0;
}

QVector<SearchWord> SongSearch::buildSearchPatterns(const QString& term) {
  QVector<SearchWord> words;
  for (const QString& word : term.split(QLatin1Char(' '), Qt::SkipEmptyParts))
    words.append(SearchWord(word));
  return words;
}

SongSearch::SongSearch(QVector<SearchWord> searchWords, QVector<SearchWord> ignoreWords, QVector<int> fields)
    : _search(std::move(searchWords)), _ignore(std::move(ignoreWords)), _fields(std::move(fields)) {
  _ownWords();
  // The searched slots in runs of neighbours, each scanned as one span of the folded texts.
  bool searched[FoldedSongTexts::kSlots] = {};
  for (const int field : qAsConst(_fields)) {
    const int slot = FoldedSongTexts::slotOf(field);
    if (slot >= 0)
      searched[slot] = true;
  }
  for (int slot = 0; slot < FoldedSongTexts::kSlots; ++slot) {
    if (!searched[slot])
      continue;
    // Searched slots 0, 1 and 3 give the runs (0, 1) and (3, 3). The order of _fields and
    // duplicates in it make no difference.
    if (!_slotRuns.empty() && _slotRuns.back().second == slot - 1)
      _slotRuns.back().second = slot;
    else
      _slotRuns.push_back({slot, slot});
  }
}

SongSearch::SongSearch(const SongSearch& other)
    : _search(other._search), _ignore(other._ignore), _fields(other._fields), _slotRuns(other._slotRuns) {
  _ownWords();
}

SongSearch& SongSearch::operator=(const SongSearch& other) {
  _search = other._search;
  _ignore = other._ignore;
  _fields = other._fields;
  _slotRuns = other._slotRuns;
  // The assignments above share the lists again, so they must be separated after them.
  _ownWords();
  return *this;
}

void SongSearch::_ownWords() {
  _search.detach();
  _ignore.detach();
}

namespace {

/// The text of a searched field, without a copy: the file name is the path's end.
QStringView textOf(const Song& song, int field) {
  // The view points into the song's own text, so the song must outlive it.
  if (const QString* text = SongsTable::songText(song, field))
    return *text;
  return field == SongsTable::Path ? SongsTable::fileNameOf(song) : QStringView();
}

}  // namespace

template <class Found>
bool SongSearch::_test(Found found) const {
  if (_search.isEmpty() && _ignore.isEmpty())
    return true;
  // Ignore words are looked up only once all the search words were found.
  return std::all_of(_search.begin(), _search.end(), found) && std::none_of(_ignore.begin(), _ignore.end(), found);
}

bool SongSearch::matches(const Song& song) const {
  return _test([&](const SearchWord& word) {
    return std::any_of(_fields.begin(), _fields.end(), [&](int field) { return word.matches(textOf(song, field)); });
  });
}

// Tells a caller whether it must supply songs for the test on folded texts.
bool SongSearch::readsSongs() const {
  const auto wildcard = [](const SearchWord& word) { return word.isWildcard(); };
  return std::any_of(_search.begin(), _search.end(), wildcard) || std::any_of(_ignore.begin(), _ignore.end(), wildcard);
}

bool SongSearch::matches(const FoldedSongTexts::Part& texts, int row, const Song* song) const {
  return _test([&](const SearchWord& word) {
    // A span joins neighbouring fields, where "a*b" could begin in one and end in the next, so
    // wildcard words are tested field by field.
    if (word.isWildcard())
      return std::any_of(_fields.begin(), _fields.end(), [&](int field) { return word.matches(textOf(*song, field)); });
    return std::any_of(_slotRuns.begin(), _slotRuns.end(), [&](const std::pair<int, int>& run) {
      return word.matchesFolded(texts.span(row, run.first, run.second));
    });
  });
}
