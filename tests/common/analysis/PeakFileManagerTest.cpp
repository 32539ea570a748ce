// The analysis file: headers of every version, data blocks kept and replaced, the lock file
// against a real second process, stale and undeletable locks, read-only files, and the two faults
// of the replacement (a failed write, an old header rewritten).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "AnalysisFileWriter.h"
#include "common/analysis/PeakFileManager.h"
#include "common/analysis/TrackMetaData.h"
#include "fakes/WarningCapture.h"
#include "support/Watchdog.h"

namespace {

// Gives each test an empty temporary folder in which x.mp3 is just a name and x.vkd beside it is
// the file under test. Tests lay down raw bytes with write, let manager work on them, and look at
// the result through bytes (the whole file) or data (the block behind the header). The folder is
// declared first, so it outlives manager and capture.
class AnalysisFile : public ::testing::Test {
protected:
  juce::File track() const {
    return juce::File(juce::String::fromUTF8(folder.path().toUtf8().constData())).getChildFile("x.mp3");
  }
  QString vkd() const { return folder.path() + "/x.vkd"; }
  QByteArray bytes() const {
    QFile file(vkd());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // A failed assertion leaves just this helper; the test that called it goes on.
  void write(const AnalysisFileWriter& writer) { ASSERT_TRUE(writer.writeTo(juce::File(vkd().toUtf8().constData()))); }
  // Empty when there is no block to read, as for a refused file or a header without data. The
  // version goes in as 11 and comes back as the file's own.
  QByteArray data(int32_t* version = nullptr) {
    juce::MemoryBlock out;
    int32_t v = 11;
    manager.readPeakData(out, track(), v);
    if (version)
      *version = v;
    return QByteArray(static_cast<const char*>(out.getData()), static_cast<int>(out.getSize()));
  }

  QTemporaryDir folder;
  PeakFileManager manager;
  WarningCapture capture;
};

struct HeaderCase {
  const char* name;
  int version;
  bool header;
  int strings;
  int expected;  // readHeader's result
};

TEST_F(AnalysisFile, HeadersOfEveryVersion) {
  const HeaderCase cases[] = {{"v4 deleted", 4, true, 13, 0}, {"v5", 5, true, 9, 5},  {"v6", 6, true, 11, 6},
                              {"v7", 7, true, 13, 7},         {"v9", 9, true, 13, 9}, {"v11", 11, true, 13, 11},
                              {"no header", 11, false, 0, 0}};
  // mid(4) drops the version number in front, so that the bare block can be put behind any header.
  const QByteArray block = AnalysisFileWriter(0).record(99.0).peaks(3).data().mid(4);
  for (const HeaderCase& c : cases) {
    AnalysisFileWriter writer(c.version);
    writer.hasHeader(c.header).strings(c.strings).bytes(block);
    write(writer);
    capture.clear();
    TrackMetaData meta;
    EXPECT_EQ(manager.readHeader(track(), meta, false), c.expected) << c.name;
    // The last string of the version is there and the one after it is empty: for version 5,
    // fields[8] is s8 and fields[9] is blank. With thirteen strings this looks at fields[13], so
    // the array needs an entry past them.
    if (c.expected) {
      EXPECT_EQ(meta.fields[c.strings - 1], QStringLiteral("s%1").arg(c.strings - 1)) << c.name;
      EXPECT_TRUE(meta.fields[c.strings].isEmpty()) << c.name;
    }
    if (c.version <= 4) {
      EXPECT_FALSE(QFile::exists(vkd())) << c.name;
      EXPECT_EQ(capture.warnings(), QStringList{"Incorrect Peak file version number, trying to delete it: " + vkd()});
      continue;
    }
    // The file without a header gets here as well: readHeader returned 0 for it, but its block and
    // version 11 still have to read.
    int32_t version = 0;
    EXPECT_EQ(data(&version), block) << c.name;
    EXPECT_EQ(version, c.version);
    EXPECT_FALSE(QFile::exists(vkd() + ".lck"));
  }
}

TEST_F(AnalysisFile, WriteKeepsTheHeaderAndStoresTheTempoWithOneDecimal) {
  write(AnalysisFileWriter(5).hasHeader(true).strings(9).record(1.0));
  const QByteArray block("new data block");
  // The version 5 header is raised to 11 and keeps its strings apart from the tempo, where 127.96
  // rounds to 128.0. The old record is replaced whole by this block.
  manager.writePeakFile(track(), juce::MemoryBlock(block.constData(), static_cast<size_t>(block.size())), 127.96);
  TrackMetaData meta;
  EXPECT_EQ(manager.readHeader(track(), meta, false), 11);
  EXPECT_EQ(meta.fields[TrackMetaData::Bpm], "128.0");
  EXPECT_EQ(meta.fields[TrackMetaData::Artist], "s0");
  EXPECT_EQ(meta.fields[8], "s8");
  EXPECT_TRUE(meta.fields[9].isEmpty());
  EXPECT_EQ(data(), block);
  EXPECT_FALSE(QFile::exists(vkd() + ".tmp"));
}

TEST_F(AnalysisFile, WriteWithoutHeaderStaysWithoutHeader) {
  write(AnalysisFileWriter(11).hasHeader(false).record(1.0));
  manager.writePeakFile(track(), juce::MemoryBlock("abc", 3), 120.0);
  // Version 11 as a little-endian int32, one zero byte for no header, then the data: 4 + 1 + 3 =
  // 8. The length is given because the zeros would end a C string, and the literal is split
  // because the last hex escape would take a, b and c as further digits.
  EXPECT_EQ(bytes(), QByteArray("\x0b\x00\x00\x00\x00"
                                "abc",
                                8));
}

TEST_F(AnalysisFile, ReadOnlyFileIsNeverOverwritten) {
  write(AnalysisFileWriter(11).hasHeader(false).record(1.0));
  const QByteArray before = bytes();
  // Renaming a temporary file over this one needs write permission on the folder alone, so the
  // manager itself has to respect the missing write bit.
  ASSERT_EQ(::chmod(vkd().toUtf8().constData(), 0444), 0);
  const QString strings[13];
  manager.writePeakFile(track(), juce::MemoryBlock("abc", 3), 120.0);
  manager.rewriteHeader(track(), strings);
  EXPECT_EQ(bytes(), before);
}

TEST_F(AnalysisFile, FailedWriteKeepsTheOldFile) {
  write(AnalysisFileWriter(11).hasHeader(true).strings(13).record(1.0).peaks(4));
  const QByteArray before = bytes();
  // The temporary file cannot be created: a folder of its name is in the way.
  ASSERT_TRUE(QDir().mkpath(vkd() + ".tmp/occupied"));
  manager.writePeakFile(track(), juce::MemoryBlock("abc", 3), 120.0);
  EXPECT_EQ(bytes(), before);
  EXPECT_TRUE(capture.warnings().first().startsWith("Assertion failed(stream.openedOk()) "));
  // The lock has to go on the failing path too, or the next access would meet a leftover one.
  EXPECT_FALSE(QFile::exists(vkd() + ".lck"));
}

TEST_F(AnalysisFile, RewritingAnOldHeaderKeepsItsVersionAndData) {
  const QByteArray block = AnalysisFileWriter(0).record(90.0).peaks(2).data().mid(4);
  write(AnalysisFileWriter(5).hasHeader(true).strings(9).bytes(block));
  QString strings[13];
  for (int i = 0; i < 13; ++i)
    strings[i] = QStringLiteral("n%1").arg(i);
  // All thirteen strings are handed in, but version 5 has room for nine: n8 is stored, n9 to n12
  // are dropped. The version number stays 5 and the block behind the header is kept.
  manager.rewriteHeader(track(), strings);
  TrackMetaData meta;
  EXPECT_EQ(manager.readHeader(track(), meta, false), 5);
  EXPECT_EQ(meta.fields[8], "n8");
  EXPECT_TRUE(meta.fields[9].isEmpty());
  EXPECT_EQ(data(), block);

  // From version 9 the header becomes the current one with all thirteen strings.
  write(AnalysisFileWriter(9).hasHeader(false).bytes(block));
  // This file had no header at all; it gains one, and its version goes from 9 to 11.
  manager.rewriteHeader(track(), strings);
  EXPECT_EQ(manager.readHeader(track(), meta, false), 11);
  EXPECT_EQ(meta.fields[12], "n12");
  EXPECT_EQ(data(), block);
}

TEST_F(AnalysisFile, RewriteWithoutAFileMakesAHeaderOnlyFile) {
  const QString strings[13];
  manager.rewriteHeader(track(), strings);
  TrackMetaData meta;
  EXPECT_EQ(manager.readHeader(track(), meta, false), 11);
  EXPECT_TRUE(data().isEmpty());
}

TEST_F(AnalysisFile, WriterWaitsForASecondProcessHoldingTheLock) {
  write(AnalysisFileWriter(11).hasHeader(false).record(1.0));
  QProcess holder;
  holder.start(VELK_LOCK_HOLDER, {vkd() + ".lck", "500"});
  // The holder prints once it has the lock. Writing before that line arrived could find no lock
  // and finish without waiting.
  ASSERT_TRUE(holder.waitForReadyRead(60000));
  ASSERT_EQ(holder.readAll(), "held\n");
  manager.writePeakFile(track(), juce::MemoryBlock("abc", 3), 120.0);
  EXPECT_TRUE(holder.waitForFinished(60000));
  EXPECT_EQ(holder.exitCode(), 0);
  ASSERT_FALSE(capture.debugLines().isEmpty());
  EXPECT_TRUE(capture.debugLines().first().endsWith(" : Waiting for lock file: " + vkd() + ".lck"));
  EXPECT_EQ(data(), QByteArray("abc"));
  EXPECT_FALSE(QFile::exists(vkd() + ".lck"));
}

TEST_F(AnalysisFile, StaleLockIsRemoved) {
  write(AnalysisFileWriter(11).hasHeader(false).record(1.0));
  // An empty lock file that no process holds: its mere presence must not block the write. It is
  // reported and removed, and the write goes ahead.
  QFile stale(vkd() + ".lck");
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.close();
  manager.writePeakFile(track(), juce::MemoryBlock("abc", 3), 120.0);
  EXPECT_TRUE(capture.warnings().contains("Stale lock file: " + vkd() + ".lck"));
  EXPECT_EQ(data(), QByteArray("abc"));
  EXPECT_FALSE(QFile::exists(vkd() + ".lck"));
}

TEST_F(AnalysisFile, UndeletableLockIsIgnored) {
  write(AnalysisFileWriter(11).hasHeader(false).record(1.0));
  // A folder with something in it cannot be deleted like a file, so the lock path stays occupied.
  // The manager then warns and writes all the same.
  ASSERT_TRUE(QDir().mkpath(vkd() + ".lck/inside"));
  manager.writePeakFile(track(), juce::MemoryBlock("abc", 3), 120.0);
  EXPECT_TRUE(capture.warnings().contains("Unable to delete it, ignoring..."));
  EXPECT_EQ(data(), QByteArray("abc"));
  EXPECT_TRUE(QDir(vkd() + ".lck/inside").exists());
}

TEST_F(AnalysisFile, OverlongHeaderStringsRefuseTheFile) {
  // A header string longer than any this class writes (64 KiB - 1 bytes) makes the file unusable;
  // a 64 MiB one is refused at once instead of being read byte by byte under the file's lock.
  const QByteArray block = AnalysisFileWriter(0).record(99.0).peaks(3).data().mid(4);
  struct Case {
    const char* name;
    int length;  // bytes of the third header string
    bool usable;
  };
  for (const Case& c :
       {Case{"64 KiB - 1", 65535, true}, Case{"64 KiB", 65536, false}, Case{"64 MiB", 64 << 20, false}}) {
    SCOPED_TRACE(c.name);
    AnalysisFileWriter writer(11);
    // Strings end with a zero byte. Two short ones, this long one and the ten below make the
    // thirteen of version 11, so its length is the one reason for refusing.
    writer.hasHeader(true).string("artist").string("title").bytes(QByteArray(c.length, 'x')).bytes(QByteArray(1, '\0'));
    write(writer.strings(10).bytes(block));
    capture.clear();
    TrackMetaData meta;
    // Set beforehand to show that a refusal leaves meta alone: the artist string comes ahead of
    // the overlong one and reads well, but must not reach the caller.
    meta.fields[TrackMetaData::Artist] = QStringLiteral("kept");
    int32_t version = 0;
    QByteArray read;
    TestSupport::withinWatchdog(1000, "reading the header", [&] {
      version = manager.readHeader(track(), meta, false);
      read = data();
    });
    EXPECT_EQ(version, c.usable ? 11 : 0);
    EXPECT_EQ(read, c.usable ? block : QByteArray());
    EXPECT_EQ(meta.fields[TrackMetaData::Artist], c.usable ? QStringLiteral("artist") : QStringLiteral("kept"));
    EXPECT_EQ(meta.fields[TrackMetaData::Album].size(), c.usable ? c.length : 0);
    const QString refusal = QStringLiteral(
                                "The analysis file %1 holds a header string longer than 65535 bytes; "
                                "it is not used")
                                .arg(vkd());
    // Two refusals, one from readHeader and one from data, since each read goes through the header
    // again.
    EXPECT_EQ(capture.warnings(), c.usable ? QStringList() : (QStringList{refusal, refusal}));
    // A new header replaces the refused one; the data block behind it cannot be found any more.
    QString strings[13];
    strings[0] = QStringLiteral("new");
    manager.rewriteHeader(track(), strings);
    EXPECT_EQ(manager.readHeader(track(), meta, false), 11);
    EXPECT_EQ(meta.fields[TrackMetaData::Artist], QStringLiteral("new"));
    EXPECT_EQ(data(), c.usable ? block : QByteArray());
  }
}

TEST_F(AnalysisFile, WrittenHeaderStringsAreCutBetweenCharacters) {
  // Two bytes, then 30000 three-byte characters: cut to the last whole character within 65535
  // bytes, one byte short of them.
  QString strings[13];
  // U+20AC takes three bytes in UTF-8. 2 + 3 * 21844 = 65534; one more would make 65537, over the
  // limit, so 21844 of the 30000 stay.
  strings[8] = QStringLiteral("ab") + QString(30000, QChar(0x20AC));
  strings[9] = QStringLiteral("after");
  manager.rewriteHeader(track(), strings);
  TrackMetaData meta;
  ASSERT_EQ(manager.readHeader(track(), meta, false), 11);
  EXPECT_EQ(meta.fields[8], QStringLiteral("ab") + QString(21844, QChar(0x20AC)));
  // The next string reads whole, so the cut one was still closed by its zero byte.
  EXPECT_EQ(meta.fields[9], QStringLiteral("after"));
  EXPECT_TRUE(capture.warnings().isEmpty());
}

TEST_F(AnalysisFile, WholeFileWritesReplaceTheFileOrKeepTheOldOne) {
  QString strings[13];
  for (int i = 0; i < 13; ++i)
    strings[i] = QStringLiteral("w%1").arg(i);
  write(AnalysisFileWriter(5).hasHeader(true).strings(9).bytes("old block"));
  // Unlike writePeakFile and rewriteHeader, this takes nothing from the old file: version 5, its
  // strings and its block all go.
  ASSERT_TRUE(manager.writeAnalysisFile(track(), strings, juce::MemoryBlock("new", 3)));
  AnalysisFileWriter expected(11);
  expected.hasHeader(true).strings(13, "w").bytes("new");
  EXPECT_EQ(bytes(), expected.data());
  EXPECT_FALSE(QFile::exists(vkd() + ".tmp"));
  EXPECT_FALSE(QFile::exists(vkd() + ".lck"));

  // A folder in the way of the temporary file, and a file without a write bit: false, kept.
  ASSERT_TRUE(QDir().mkpath(vkd() + ".tmp/occupied"));
  EXPECT_FALSE(manager.writeAnalysisFile(track(), strings, juce::MemoryBlock("abc", 3)));
  EXPECT_FALSE(manager.rewriteHeader(track(), strings));
  EXPECT_EQ(bytes(), expected.data());
  // Cleared so that the refusals below come from the write bit and not from the folder.
  ASSERT_TRUE(QDir(vkd() + ".tmp").removeRecursively());
  ASSERT_EQ(::chmod(vkd().toUtf8().constData(), 0444), 0);
  EXPECT_FALSE(manager.writeAnalysisFile(track(), strings, juce::MemoryBlock("abc", 3)));
  EXPECT_FALSE(manager.rewriteHeader(track(), strings, PeakFileManager::HeaderRules::Browser));
  EXPECT_EQ(bytes(), expected.data());
  ASSERT_EQ(::chmod(vkd().toUtf8().constData(), 0644), 0);
  // With the write bit back the rewrite succeeds, so the refusals left nothing behind that blocks
  // the next one.
  EXPECT_TRUE(manager.rewriteHeader(track(), strings));
}

TEST_F(AnalysisFile, TheBrowsersRewriteKeepsEveryVersionAndRefusesWhatDoesNotReadWhole) {
  QString strings[13];
  for (int i = 0; i < 13; ++i)
    strings[i] = QStringLiteral("n%1").arg(i);
  const QByteArray block = AnalysisFileWriter(0).record(90.0).peaks(2).data().mid(4);
  struct Case {
    const char* name;
    QByteArray before;
    QByteArray after;  // empty: refused, the file is left as it was
  };
  // Under these rules version 9 stays 9, where the default rules raise it to 11, and a file
  // without a header is refused instead of being given one. Version 4 is left in place, though
  // readHeader would delete it. Twelve strings followed by "cut" lack the thirteenth's closing
  // zero. In the 64 KiB case the x bytes run on into the first of the thirteen strings, as no zero
  // stands between them.
  const Case cases[] = {
      {"v5", AnalysisFileWriter(5).hasHeader(true).strings(9).bytes(block).data(),
       AnalysisFileWriter(5).hasHeader(true).strings(9, "n").bytes(block).data()},
      {"v9 stays 9", AnalysisFileWriter(9).hasHeader(true).strings(13).bytes(block).data(),
       AnalysisFileWriter(9).hasHeader(true).strings(13, "n").bytes(block).data()},
      {"v12 stays 12", AnalysisFileWriter(12).hasHeader(true).strings(13).data(),
       AnalysisFileWriter(12).hasHeader(true).strings(13, "n").data()},
      {"v4", AnalysisFileWriter(4).hasHeader(true).strings(13).bytes(block).data(), {}},
      {"no header", AnalysisFileWriter(11).hasHeader(false).bytes(block).data(), {}},
      {"cut in the strings", AnalysisFileWriter(11).hasHeader(true).strings(12).bytes("cut").data(), {}},
      {"a string of 64 KiB",
       AnalysisFileWriter(11).hasHeader(true).bytes(QByteArray(65536, 'x')).strings(13).data(),
       {}},
      {"cut in the version", QByteArray("\x0b\x00", 2), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile file(vkd());
    // Truncate, or the tail of a longer case before would stay behind a shorter one.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(c.before), c.before.size());
    file.close();
    EXPECT_EQ(manager.rewriteHeader(track(), strings, PeakFileManager::HeaderRules::Browser), !c.after.isEmpty());
    EXPECT_EQ(bytes(), c.after.isEmpty() ? c.before : c.after);
    EXPECT_FALSE(QFile::exists(vkd() + ".tmp"));
    EXPECT_FALSE(QFile::exists(vkd() + ".lck"));
  }
  // Without a file, one of the header alone.
  ASSERT_TRUE(QFile::remove(vkd()));
  EXPECT_TRUE(manager.rewriteHeader(track(), strings, PeakFileManager::HeaderRules::Browser));
  EXPECT_EQ(bytes(), AnalysisFileWriter(11).hasHeader(true).strings(13, "n").data());
}

}  // namespace
