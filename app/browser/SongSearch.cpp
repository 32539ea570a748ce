#include "app/browser/SongSearch.h"

#include "app/library/SongsTable.h"

#include <vector>

namespace {

/// Each UTF-16 unit lower-cased as QChar::toLower does it, which is how a case-insensitive QRegExp
/// compares: one load per unit instead of a look-up through the character tables.
const ushort* lowerUnits() {
  static const std::vector<ushort> table = [] {
    std::vector<ushort> lowered(0x10000);
    for (uint unit = 0; unit < 0x10000; ++unit)
      lowered[unit] = QChar(ushort(unit)).toLower().unicode();
    return lowered;
  }();
  return table.data();
}

QString lowerEachUnit(const QString& text) {
  const ushort* lower = lowerUnits();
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

}  // namespace

SearchWord::SearchWord(const QString& word)
    : _wildcard(isWildcardWord(word)),
      _lowerWord(lowerEachUnit(word)),
      _pattern(_wildcard ? QRegExp(QLatin1Char('*') + word + QLatin1Char('*'), Qt::CaseInsensitive, QRegExp::Wildcard)
                         : QRegExp()) {}

bool SearchWord::matches(QStringView text) const {
  if (_wildcard)
    return _pattern.exactMatch(text.toString());
  const qsizetype length = _lowerWord.size();
  if (length == 0)
    return true;
  const ushort* lower = lowerUnits();
  const ushort* word = _lowerWord.utf16();
  const char16_t* units = text.utf16();
  const ushort first = word[0];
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

QVector<SearchWord> SongSearch::buildSearchPatterns(const QString& term) {
  QVector<SearchWord> words;
  for (const QString& word : term.split(QLatin1Char(' '), Qt::SkipEmptyParts))
    words.append(SearchWord(word));
  return words;
}

SongSearch::SongSearch(QVector<SearchWord> searchWords, QVector<SearchWord> ignoreWords, QVector<int> fields)
    : _search(std::move(searchWords)), _ignore(std::move(ignoreWords)), _fields(std::move(fields)) {}

bool SongSearch::matches(const Song& song) const {
  if (_search.isEmpty() && _ignore.isEmpty())
    return true;
  // Each field is read where a word needs it, without a copy: the file name is the path's end.
  const auto textOf = [&song](int field) -> QStringView {
    if (const QString* text = SongsTable::songText(song, field))
      return *text;
    return field == SongsTable::Path ? SongsTable::fileNameOf(song) : QStringView();
  };
  for (const SearchWord& word : _search) {
    bool found = false;
    for (const int field : _fields) {
      if ((found = word.matches(textOf(field))))
        break;
    }
    if (!found)
      return false;
  }
  for (const SearchWord& word : _ignore) {
    for (const int field : _fields) {
      if (word.matches(textOf(field)))
        return false;
    }
  }
  return true;
}
