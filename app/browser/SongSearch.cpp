#include "app/browser/SongSearch.h"

#include "app/library/SongsTable.h"

namespace {

QChar lower(QChar c) {
  if (c.unicode() < 0x80)
    return c.unicode() >= 'A' && c.unicode() <= 'Z' ? QChar(c.unicode() + ('a' - 'A')) : c;
  return c.toLower();
}

QString lowerEachUnit(const QString& text) {
  QString lowered(text.size(), Qt::Uninitialized);
  for (int i = 0; i < text.size(); ++i)
    lowered[i] = lower(text.at(i));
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

bool SearchWord::matches(const QString& text) const {
  if (_wildcard)
    return _pattern.exactMatch(text);
  const int length = _lowerWord.size();
  const QChar* word = _lowerWord.constData();
  const QChar* units = text.constData();
  for (int start = 0; start + length <= text.size(); ++start) {
    int i = 0;
    while (i < length && lower(units[start + i]) == word[i])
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
  // Each field is read where a word needs it, the stored ones without a copy; only a field that is
  // made afresh (the file name) is made, once.
  QString made;
  int madeField = -1;
  const auto textOf = [&](int field) -> const QString& {
    if (const QString* text = SongsTable::songText(song, field))
      return *text;
    if (madeField != field) {
      made = SongsTable::songGetValue(song, field);
      madeField = field;
    }
    return made;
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
