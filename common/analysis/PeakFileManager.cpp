#include "common/analysis/PeakFileManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <juce_core/juce_core.h>

#include <QFile>
#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "common/analysis/LockedFile.h"
#include "common/analysis/TrackMetaData.h"
#include "common/assert/EngineAssert.h"
#include "platform/files/JuceFileNames.h"
#include "platform/files/NativeFileInputStream.h"
#include "platform/files/NativeFileOutputStream.h"

namespace {

constexpr int kReadBuffer = 65535;
constexpr int kWriteBuffer = 32768;

std::unique_ptr<PeakFileManager> gInstance;

QString pathOf(const juce::File& file) {
  return QString::fromUtf8(file.getFullPathName().toRawUTF8());
}

/// Header strings a file of this version holds (when it has a header).
int stringsOf(int32_t version) {
  return version == 5 ? 9 : version == 6 ? 11 : 13;
}

/// The version a rewritten header keeps: files older than 9 keep theirs (their data block is read
/// by their own rules), newer ones become the current version.
int32_t rewrittenVersion(int32_t version) {
  return version >= 5 && version < 9 ? version : PeakFileManager::kVersion;
}

/// Version 4 or lower: logged, deleted.
void rejectOld(const juce::File& file) {
  qWarning("Incorrect Peak file version number, trying to delete it: %s", qUtf8Printable(Velk::shownFileName(file)));
  if (::unlink(Velk::nativePath(file).constData()) != 0)
    qDebug("%s(%d) : Unable to delete peak file", __FILE__, __LINE__);
}

bool exists(const juce::File& file) {
  struct stat info;
  return ::stat(Velk::nativePath(file).constData(), &info) == 0;
}

bool isReadOnly(const juce::File& file) {
  struct stat info;
  return ::stat(Velk::nativePath(file).constData(), &info) == 0 && (info.st_mode & 0222) == 0;
}

constexpr int kLongestHeaderString = PeakFileManager::kLongestHeaderString;

void writeString(juce::OutputStream& out, const QString& text) {
  QByteArray utf8 = text.toUtf8();
  if (utf8.size() > kLongestHeaderString) {
    // Cut before a character's lead byte, never inside a character.
    int end = kLongestHeaderString;
    while (end > 0 && (static_cast<uint8_t>(utf8[end]) & 0xC0) == 0x80)
      --end;
    utf8.truncate(end);
  }
  out.write(utf8.constData(), static_cast<size_t>(utf8.size()));
  out.writeByte(0);
}

/// Reads the header strings of a file of version (its has-header byte read and 1) into fields, or
/// past them when fields is null. False, logged, when one is longer than kLongestHeaderString: the
/// file is not used. A file that ends inside the strings gives empty ones, as it always did.
bool readHeaderStrings(juce::InputStream& in, int32_t version, QString* fields, const juce::File& file) {
  QByteArray text;
  for (int i = 0; i < stringsOf(version); ++i) {
    text.clear();
    for (char c = in.readByte(); c != 0; c = in.readByte()) {
      if (text.size() == kLongestHeaderString) {
        qWarning("The analysis file %s holds a header string longer than %d bytes; it is not used",
                 qUtf8Printable(Velk::shownFileName(file)), kLongestHeaderString);
        return false;
      }
      text.append(c);
    }
    if (fields)
      fields[i] = QString::fromUtf8(text);
  }
  return true;
}

/// Writes "<file>.tmp" with write and renames it over the file; the old file stays when any step
/// fails (false).
template <class Write>
bool replaceFile(const juce::File& file, Write write) {
  const juce::File temporary(file.getFullPathName() + ".tmp");
  const QByteArray temporaryPath = Velk::nativePath(temporary);
  ::unlink(temporaryPath.constData());
  bool written = false;
  {
    Velk::NativeFileOutputStream stream(temporary, kWriteBuffer);
    VELK_ASSERT(stream.openedOk());
    if (!stream.openedOk())
      return false;
    write(stream);
    stream.flush();
    written = stream.getStatus().wasOk();
  }
  if (!written || std::rename(temporaryPath.constData(), Velk::nativePath(file).constData()) != 0) {
    qWarning("Unable to write the analysis file %s; the old file is kept", qUtf8Printable(Velk::shownFileName(file)));
    ::unlink(temporaryPath.constData());
    return false;
  }
  return true;
}

/// Reads what the browser's rewrite keeps of an existing file: its version (5 or higher), and its
/// data block behind a header whose has-header byte is 1 and whose strings each end before the end
/// of the file. False, logged, for anything else: the file is then left alone.
bool readForBrowserRewrite(const juce::File& file, int32_t& version, juce::MemoryBlock& data) {
  const QByteArray path = Velk::shownFileName(file).toUtf8();
  Velk::NativeFileInputStream raw(file);
  if (!raw.openedOk()) {
    qDebug("cannot open file: %s", path.constData());
    return false;
  }
  juce::BufferedInputStream in(raw, kReadBuffer);
  if (in.getNumBytesRemaining() < 4) {
    qDebug("cant read file %s version", path.constData());
    return false;
  }
  version = in.readInt();
  qDebug("vkd file version %d", version);
  if (version < 5) {
    qDebug("invalid VKD file version: %d", version);
    return false;
  }
  if (in.isExhausted()) {
    qDebug("cant read file %s metainfo flag", path.constData());
    return false;
  }
  if (in.readByte() != 1)
    return false;
  for (int i = 0; i < stringsOf(version); ++i) {
    int length = 0;
    for (;;) {
      if (in.isExhausted() || length > kLongestHeaderString) {
        qDebug("cant read file %s at %lld", path.constData(), static_cast<long long>(in.getPosition()));
        return false;
      }
      if (in.readByte() == 0)
        break;
      ++length;
    }
  }
  const int64_t needed = in.getNumBytesRemaining();
  const int64_t read = static_cast<int64_t>(in.readIntoMemoryBlock(data));
  if (read != needed) {
    qDebug("error reading binary data. readed: %lld needed: %lld", static_cast<long long>(read),
           static_cast<long long>(needed));
    return false;
  }
  return true;
}

}  // namespace

PeakFileManager* PeakFileManager::instance() {
  return gInstance.get();
}

void PeakFileManager::createInstance() {
  gInstance = std::make_unique<PeakFileManager>();
}

void PeakFileManager::destroyInstance() {
  gInstance.reset();
}

juce::File PeakFileManager::analysisFileOf(const juce::File& track) {
  return track.withFileExtension(".vkd");
}

int32_t PeakFileManager::readHeader(const juce::File& track, TrackMetaData& meta, bool alreadyLocked) {
  const juce::File file = analysisFileOf(track);
  if (!Velk::isRegularFile(file))
    return 0;
  LockedFile lock(pathOf(file), alreadyLocked);
  int32_t version = 0;
  {
    Velk::NativeFileInputStream raw(file);
    if (!raw.openedOk())
      return 0;
    juce::BufferedInputStream in(raw, kReadBuffer);
    version = in.readInt();
    if (version > 4) {
      if (in.readByte() != 1)
        return 0;
      QString fields[TrackMetaData::kHeaderFields];
      if (!readHeaderStrings(in, version, fields, file))
        return 0;
      std::copy(fields, fields + stringsOf(version), meta.fields);
      return version;
    }
  }
  rejectOld(file);
  return 0;
}

void PeakFileManager::readPeakData(juce::MemoryBlock& out, const juce::File& track, int32_t& version) {
  out.reset();
  const juce::File file = analysisFileOf(track);
  if (!Velk::isRegularFile(file))
    return;
  LockedFile lock(pathOf(file), false);
  {
    Velk::NativeFileInputStream raw(file);
    if (!raw.openedOk())
      return;
    juce::BufferedInputStream in(raw, kReadBuffer);
    const int32_t stored = in.readInt();
    if (stored > 4) {
      if (in.readByte() == 1 && !readHeaderStrings(in, stored, nullptr, file))
        return;
      version = stored;
      in.readIntoMemoryBlock(out);
      return;
    }
    version = stored;
  }
  rejectOld(file);
}

void PeakFileManager::writePeakFile(const juce::File& track, const juce::MemoryBlock& data, double bpm) {
  const juce::File file = analysisFileOf(track);
  LockedFile lock(pathOf(file), false);
  if (isReadOnly(file))
    return;
  TrackMetaData meta;
  const int32_t version = readHeader(track, meta, true);
  meta.fields[TrackMetaData::Bpm] = QString::number(bpm, 'f', 1);
  replaceFile(file, [&](juce::OutputStream& out) {
    out.writeInt(kVersion);
    out.writeByte(version != 0 ? 1 : 0);
    if (version != 0)
      for (int i = 0; i < TrackMetaData::kHeaderFields; ++i)
        writeString(out, meta.fields[i]);
    if (!data.isEmpty())
      out.write(data.getData(), data.getSize());
  });
}

bool PeakFileManager::rewriteHeader(const juce::File& track, const QString strings[13], HeaderRules rules) {
  const juce::File file = analysisFileOf(track);
  LockedFile lock(pathOf(file), false);
  if (isReadOnly(file))
    return false;
  int32_t version = kVersion;
  juce::MemoryBlock data;
  if (rules == HeaderRules::Browser && exists(file)) {
    if (!readForBrowserRewrite(file, version, data))
      return false;
  } else if (Velk::isRegularFile(file)) {
    Velk::NativeFileInputStream raw(file);
    if (raw.openedOk()) {
      juce::BufferedInputStream in(raw, kReadBuffer);
      const int32_t old = in.readInt();
      // A refused header leaves no way to find the data block: the file is made anew.
      if (old > 4 && (in.readByte() != 1 || readHeaderStrings(in, old, nullptr, file))) {
        version = rewrittenVersion(old);
        in.readIntoMemoryBlock(data);
      }
    }
  }
  return replaceFile(file, [&](juce::OutputStream& out) {
    out.writeInt(version);
    out.writeByte(1);
    for (int i = 0; i < stringsOf(version); ++i)
      writeString(out, strings[i]);
    if (!data.isEmpty())
      out.write(data.getData(), data.getSize());
  });
}

bool PeakFileManager::writeAnalysisFile(const juce::File& track, const QString strings[13],
                                        const juce::MemoryBlock& data) {
  const juce::File file = analysisFileOf(track);
  LockedFile lock(pathOf(file), false);
  if (isReadOnly(file))
    return false;
  return replaceFile(file, [&](juce::OutputStream& out) {
    out.writeInt(kVersion);
    out.writeByte(1);
    for (int i = 0; i < TrackMetaData::kHeaderFields; ++i)
      writeString(out, strings[i]);
    if (!data.isEmpty())
      out.write(data.getData(), data.getSize());
  });
}
