// The metadata cache: records from analysis-file headers of each age or from the tags, headers
// rewritten or left alone, files on an iPod and audio CD tracks, setField, and loader threads
// asking at once.
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <thread>
#include <vector>

#include "ITunesDbBuilder.h"
#include "TagFixtures.h"
#include "common/analysis/AnalysisFileWriter.h"
#include "common/analysis/PeakFileManager.h"
#include "common/analysis/TrackMetaData.h"
#include "engine/sources/metadata/IPodDatabase.h"
#include "engine/sources/metadata/MetaDataCache.h"
#include "engine/sources/metadata/MetadataReader.h"
#include "fakes/WarningCapture.h"

namespace MetaDataCacheTestLocal {

using Field = TrackMetaData::Field;

/// The real manager, counting what the cache asks of it.
class CountingPeakFiles : public PeakFileManager {
public:
  // Counts the call before forwarding it, so an attempt on a track without an analysis file counts
  // too. The result and the filled fields are the real manager's.
  int32_t readHeader(const juce::File& track, TrackMetaData& meta, bool alreadyLocked) override {
    ++reads;
    return PeakFileManager::readHeader(track, meta, alreadyLocked);
  }
  bool rewriteHeader(const juce::File& track, const QString strings[13], HeaderRules rules) override {
    ++rewrites;
    return PeakFileManager::rewriteHeader(track, strings, rules);
  }
  // Atomic because the thread test lets several loaders reach the cache, and through it these
  // counters, at the same time.
  std::atomic<int> reads{0};
  std::atomic<int> rewrites{0};
};

class Cache : public ::testing::Test {
protected:
  // The database file is on disk before IPodDatabase gets its mount lines, so it is there whenever
  // it is looked up. The check is an EXPECT because googletest's ASSERT macros return from the
  // function, which a constructor does not allow.
  Cache() {
    using namespace ITunesDb;
    Track t;
    t.id = 1;
    t.title = QStringLiteral("On The iPod");
    t.location = QStringLiteral(":iPod_Control:Music:F00:ABCD.mp3");
    EXPECT_TRUE(writeDatabase(
        iPodRoot(), database({dataSet(1, trackList({track(t)})), dataSet(2, playlistList({playlist("L", {1})}))})));
    iPods = std::make_unique<IPodDatabase>(mountLine(QStringLiteral("/")) + mountLine(iPodRoot()));
    reader = std::make_unique<MetadataReader>(iPods.get());
    cache = std::make_unique<MetaDataCache>(peakFiles, *iPods, *reader);
  }

  QString iPodRoot() const { return folder.path() + QStringLiteral("/IPOD"); }
  QString path(const QString& name) const { return folder.path() + '/' + name; }
  static juce::File file(const QString& path) { return juce::File(juce::String::fromUTF8(path.toUtf8().constData())); }
  // Swaps the extension, so "current.mp3" gives "current.vkd". The name needs a dot of its own, or
  // one in a folder name would be taken instead.
  static QString vkdOf(const QString& track) { return track.left(track.lastIndexOf('.')) + QStringLiteral(".vkd"); }
  // A file that cannot be opened gives an empty array, so two missing files would compare equal.
  // Make sure the file was written before relying on a comparison.
  static QByteArray bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static bool writeVkd(const QString& track, const AnalysisFileWriter& writer) {
    return writer.writeTo(file(vkdOf(track)));
  }

  // Members are destroyed in reverse order: the cache first, then the reader and the database it
  // was built with, then the peak files, and the folder last. Keep that order when adding members.
  QTemporaryDir folder;
  WarningCapture capture;
  CountingPeakFiles peakFiles;
  std::unique_ptr<IPodDatabase> iPods;
  std::unique_ptr<MetadataReader> reader;
  std::unique_ptr<MetaDataCache> cache;
};

// The writer's output without its first four bytes, so that bytes() can append it behind the
// version and header of another writer. It is also what readPeakData must hand back after a header
// rewrite.
const QByteArray kDataBlock = AnalysisFileWriter(0).record(123.0).peaks(4).data().mid(4);

TEST_F(Cache, CurrentHeaderIsKeptAndNotRewritten) {
  const QString track = path(QStringLiteral("current.mp3"));
  ASSERT_TRUE(TagFixtures::mp3(track, {"--tt", "Tag Title"}));
  // Thirteen strings fill every header field ("s0" to "s12"), which leaves nothing for the tags to
  // supply, so "Tag Title" must not show up.
  ASSERT_TRUE(writeVkd(track, AnalysisFileWriter(11).hasHeader(true).strings(13).bytes(kDataBlock)));
  const QByteArray before = bytes(vkdOf(track));
  const TrackMetaData meta = cache->getMetaData(file(track));
  for (int i = 0; i < TrackMetaData::kHeaderFields; ++i)
    EXPECT_EQ(meta.fields[i], QStringLiteral("s%1").arg(i));
  EXPECT_EQ(meta.fields[Field::Bpm], QStringLiteral("s4"));
  // The file name lies past the header fields. A record taken from a header carries the full path
  // here, while one made from the tags carries the bare name.
  EXPECT_EQ(meta.fields[Field::FileName], track);
  // Comparing bytes catches a changed file, and the counter below also catches a rewrite that
  // happened to produce the same bytes.
  EXPECT_EQ(bytes(vkdOf(track)), before);
  EXPECT_EQ(peakFiles.rewrites, 0);
}

TEST_F(Cache, OldHeaderTakesNewFieldsFromTagsAndKeepsItsVersion) {
  const QString track = path(QStringLiteral("old.mp3"));
  ASSERT_TRUE(TagFixtures::mp3(track, {"--tt", "Tag Title", "--ta", "Tag Artist", "--ty", "2004"}));
  ASSERT_TRUE(writeVkd(track, AnalysisFileWriter(5).hasHeader(true).strings(9).bytes(kDataBlock)));
  // The nine stored strings win over the tags, so title and artist stay as stored. Fields 9 to 11
  // are new to this header and come from the MP3: type, bit rate and year. Field 12 has no source
  // and stays empty.
  const TrackMetaData meta = cache->getMetaData(file(track));
  const QString expected[TrackMetaData::kFields] = {"s0", "s1", "s2",  "s3",  "s4",   "s5", "s6",
                                                    "s7", "s8", "MP3", "192", "2004", "",   track};
  for (int i = 0; i < TrackMetaData::kFields; ++i)
    EXPECT_EQ(meta.fields[i], expected[i]) << i;
  // Rewritten by the old version's rules: its data block means what it meant.
  EXPECT_EQ(peakFiles.rewrites, 1);
  juce::MemoryBlock block;
  int32_t version = 0;
  peakFiles.readPeakData(block, file(track), version);
  EXPECT_EQ(version, 5);
  EXPECT_EQ(QByteArray(static_cast<const char*>(block.getData()), static_cast<int>(block.getSize())), kDataBlock);
}

// An untagged WAV gets its name without the extension as artist. The record is also saved, so a
// header of the current version appears on disk with an empty data block, as nothing has been
// analysed yet.
TEST_F(Cache, WithoutAnalysisFileTheTagsMakeAHeader) {
  const QString track = path(QStringLiteral("Plain Song.wav"));
  ASSERT_TRUE(TagFixtures::wav(track));
  const TrackMetaData meta = cache->getMetaData(file(track));
  EXPECT_EQ(meta.fields[Field::Artist], QStringLiteral("Plain Song"));
  EXPECT_EQ(meta.fields[Field::Type], QStringLiteral("WAV"));
  EXPECT_EQ(meta.fields[Field::FileName], QStringLiteral("Plain Song.wav"));
  TrackMetaData header;
  EXPECT_EQ(peakFiles.readHeader(file(track), header, false), PeakFileManager::kVersion);
  EXPECT_EQ(header.fields[Field::Artist], QStringLiteral("Plain Song"));
  juce::MemoryBlock block;
  int32_t version = 0;
  peakFiles.readPeakData(block, file(track), version);
  EXPECT_EQ(block.getSize(), 0u);
}

TEST_F(Cache, FilesOnAnIPodAndCdTracksTouchNoAnalysisFile) {
  ASSERT_TRUE(QDir().mkpath(iPodRoot() + QStringLiteral("/iPod_Control/Music/F00")));
  const QString onIPod = iPodRoot() + QStringLiteral("/iPod_Control/Music/F00/ABCD.mp3");
  ASSERT_TRUE(TagFixtures::mp3(onIPod, {"--tt", "Own Title"}));
  // The title comes from the iPod's database although the file has a tag of its own.
  EXPECT_EQ(cache->getField(file(onIPod), Field::Title), QStringLiteral("On The iPod"));
  EXPECT_FALSE(QFile::exists(vkdOf(onIPod)));

  // This file is never created: the record of a CD track is made from its path alone.
  const QString cd = path(QStringLiteral("Track03.cda"));
  const TrackMetaData meta = cache->getMetaData(file(cd));
  EXPECT_EQ(meta.fields[Field::Artist], QStringLiteral("Track03"));
  EXPECT_EQ(meta.fields[Field::FileName], cd);
  // Starts at 1 because field 0 is the artist, checked above.
  for (int i = 1; i < TrackMetaData::kHeaderFields; ++i)
    EXPECT_TRUE(meta.fields[i].isEmpty()) << i;
  EXPECT_FALSE(QFile::exists(vkdOf(cd)));
  EXPECT_EQ(peakFiles.reads, 1);  // the iPod file's, none for the CD track
  EXPECT_EQ(peakFiles.rewrites, 0);
}

// The second request for the same path is answered from the stored record, without another header
// read. The upper-case name was never created, yet asking for it still costs a read of its own.
TEST_F(Cache, RecordsAreBuiltOncePerSpelling) {
  const QString track = path(QStringLiteral("Song.wav"));
  ASSERT_TRUE(TagFixtures::wav(track));
  cache->getMetaData(file(track));
  EXPECT_EQ(cache->getMetaData(file(track)).fields[Field::Artist], QStringLiteral("Song"));
  EXPECT_EQ(peakFiles.reads, 1);
  // Another spelling is another path, and so another record.
  cache->getMetaData(file(path(QStringLiteral("SONG.wav"))));
  EXPECT_EQ(peakFiles.reads, 2);
}

TEST_F(Cache, SetFieldWritesOnlyChanges) {
  const QString track = path(QStringLiteral("tempo.wav"));
  ASSERT_TRUE(TagFixtures::wav(track));
  // The record must exist before setField, which otherwise reports a caller's error. Building it
  // saves the first header, hence the one rewrite expected next.
  cache->getMetaData(file(track));
  ASSERT_EQ(peakFiles.rewrites, 1);
  // The artist is already "tempo", taken from the file name, so even with saving requested nothing
  // is written.
  cache->setField(file(track), Field::Artist, QStringLiteral("tempo"), true);
  EXPECT_EQ(peakFiles.rewrites, 1);
  // With false as the last argument the new value stays in memory: getField sees it, the file does
  // not. The next call passes true and a different tempo, and so rewrites the header.
  cache->setField(file(track), Field::Bpm, QStringLiteral("124.5"), false);
  EXPECT_EQ(peakFiles.rewrites, 1);
  EXPECT_EQ(cache->getField(file(track), Field::Bpm), QStringLiteral("124.5"));
  cache->setField(file(track), Field::Bpm, QStringLiteral("126.0"), true);
  EXPECT_EQ(peakFiles.rewrites, 2);
  TrackMetaData header;
  peakFiles.readHeader(file(track), header, false);
  EXPECT_EQ(header.fields[Field::Bpm], QStringLiteral("126.0"));
  EXPECT_TRUE(capture.warnings().isEmpty());
}

// Three misuses, one warning each: setting a field of a track that was never asked for, an empty
// file, and field index 14, one past the last valid index of 13.
TEST_F(Cache, CallersErrorsAreReportedAndChangeNothing) {
  cache->setField(file(path(QStringLiteral("never asked.wav"))), Field::Bpm, QStringLiteral("1"), true);
  EXPECT_EQ(cache->getMetaData(juce::File()).fields[Field::FileName], QString());
  EXPECT_EQ(cache->getField(file(path(QStringLiteral("x.wav"))), 14), QString());
  EXPECT_EQ(peakFiles.rewrites, 0);
  ASSERT_EQ(capture.warnings().size(), 3);
  for (const QString& line : capture.warnings())
    EXPECT_TRUE(line.startsWith(QStringLiteral("Assertion failed("))) << line.toStdString();
}

TEST_F(Cache, LoaderThreadsAndSetFieldAtOnce) {
  QStringList tracks;
  for (int i = 0; i < 4; ++i) {
    tracks.append(path(QStringLiteral("deck%1.wav").arg(i)));
    ASSERT_TRUE(TagFixtures::wav(tracks.last()));
  }
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      while (!go)
        std::this_thread::yield();
      for (int round = 0; round < 50; ++round)
        EXPECT_EQ(cache->getMetaData(file(tracks[(i + round) % 4])).fields[Field::Type], QStringLiteral("WAV"));
    });
  threads.emplace_back([&] {
    while (!go)
      std::this_thread::yield();
    for (int round = 0; round < 50; ++round) {
      const juce::File track = file(tracks[round % 4]);
      // Asking first makes sure the record exists, whichever thread gets there first; setField
      // needs it.
      cache->getField(track, Field::Bpm);
      // Rounds 0, 10, 20, 30 and 40 also write to disk. They fall on tracks 0 and 2, so the
      // changes to tracks 1 and 3 stay in memory.
      cache->setField(track, Field::Bpm, QString::number(100 + round), round % 10 == 0);
    }
  });
  go = true;
  for (std::thread& thread : threads)
    thread.join();
  // Five threads shared four tracks, so four reads mean that no record was built twice.
  EXPECT_EQ(peakFiles.reads, 4);
  // Track 1 gets the rounds 1, 5, 9 and so on up to 49, and 100 + 49 is the last value set.
  EXPECT_EQ(cache->getField(file(tracks[1]), Field::Bpm), QStringLiteral("149"));
}

}  // namespace MetaDataCacheTestLocal
