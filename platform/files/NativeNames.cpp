#include "platform/files/NativeNames.h"

#include <sys/stat.h>

#include <QStringView>

namespace {

constexpr char16_t kKeptBase = 0xEF00;
constexpr char32_t kFirstKept = 0xEF80;
constexpr char32_t kLastKept = 0xEFFF;

bool isKept(char32_t code) {
  return code >= kFirstKept && code <= kLastKept;
}

/// The length of the valid UTF-8 sequence at p (1 to 4 bytes, shortest form, no surrogate, at most
/// U+10FFFF) with its code point; 0 when p starts none.
int validSequence(const unsigned char* p, const unsigned char* end, char32_t& code) {
  const unsigned char lead = p[0];
  int length = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
    least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
    least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
    least = 0x10000;
  } else {
    return 0;
  }
  if (end - p < length)
    return 0;
  for (int i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80)
      return 0;
    code = (code << 6) | (p[i] & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return length;
}

enum class Form { Kept, Shown };

QString decode(const QByteArray& native, Form form) {
  QString text;
  text.reserve(native.size());
  const auto* p = reinterpret_cast<const unsigned char*>(native.constData());
  const unsigned char* const end = p + native.size();
  while (p < end) {
    char32_t code = 0;
    const int length = validSequence(p, end, code);
    if (length > 0 && (form == Form::Shown || !isKept(code))) {
      if (QChar::requiresSurrogates(code)) {
        text.append(QChar(QChar::highSurrogate(code)));
        text.append(QChar(QChar::lowSurrogate(code)));
      } else {
        text.append(QChar(static_cast<char16_t>(code)));
      }
      p += length;
      continue;
    }
    // An invalid byte, or the bytes of a valid character of the kept block: one character each.
    for (const unsigned char* last = p + (length > 0 ? length : 1); p < last; ++p)
      text.append(form == Form::Kept ? QChar(static_cast<char16_t>(kKeptBase + *p)) : QChar::ReplacementCharacter);
  }
  return text;
}

/// The bytes of a decoded name: kept characters as their bytes, the rest as UTF-8. Kept characters
/// are never surrogates, so the runs between them split no pair.
QByteArray keptBytes(const QString& name, bool* hasKept) {
  QByteArray bytes;
  bytes.reserve(name.size());
  int runStart = 0;
  for (int i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !isKept(name.at(i).unicode()))
      continue;
    bytes.append(QStringView(name).mid(runStart, i - runStart).toUtf8());
    if (i < name.size()) {
      bytes.append(static_cast<char>(name.at(i).unicode() - kKeptBase));
      *hasKept = true;
    }
    runStart = i + 1;
  }
  return bytes;
}

bool exists(const QByteArray& native) {
  struct stat info {};
  return ::lstat(native.constData(), &info) == 0;
}

}  // namespace

namespace Velk {

QString decodeFileName(const QByteArray& native) {
  return decode(native, Form::Kept);
}

QByteArray encodeFileName(const QString& name) {
  bool hasKept = false;
  QByteArray kept = keptBytes(name, &hasKept);
  if (!hasKept || exists(kept))
    return kept;
  QByteArray plain = name.toUtf8();
  return exists(plain) ? plain : kept;
}

QString shownFileName(const QString& name) {
  bool hasKept = false;
  const QByteArray bytes = keptBytes(name, &hasKept);
  return hasKept ? decode(bytes, Form::Shown) : name;
}

QUrl fileUrl(const QString& path) {
  const QByteArray native = encodeFileName(path);
  if (native == path.toUtf8())
    return QUrl::fromLocalFile(path);
  return QUrl::fromEncoded("file://" + native.toPercentEncoding("/"), QUrl::StrictMode);
}

QString localFileOf(const QUrl& url) {
  if (!url.isLocalFile())
    return QString();
  // A host (file://host/path) is taken to be this machine, as in playlists: the path names the file.
  return decodeFileName(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

bool isRegularFile(const QString& name) {
  struct stat info {};
  return !name.isEmpty() && ::stat(encodeFileName(name).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isFolder(const QString& name) {
  struct stat info {};
  return !name.isEmpty() && ::stat(encodeFileName(name).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace Velk
