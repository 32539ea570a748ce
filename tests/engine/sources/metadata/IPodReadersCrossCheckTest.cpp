// The engine's own iTunesDB reader and the library's libgpod layer on one database that libgpod
// wrote: both must see the same tracks, so the deck and the browser agree on what a file is.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "engine/sources/metadata/IPodDatabase.h"
#include "platform/ipod/gpod/IPodLibrary.h"
#include "support/IPodWriter.h"
#include "support/MountInfoLines.h"

using TestSupport::IPodTrackSpec;

TEST(IPodReadersCrossCheck, BothReadersGiveEveryTrackTheSameTitleAndArtist) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString mount = folder.path() + QStringLiteral("/IPOD");
  // Plain and accented texts, an empty artist, a long title (within the engine's 255 bytes of UTF-16),
  // and a file missing on the iPod.
  std::vector<IPodTrackSpec> tracks;
  const QStringList titles = {QStringLiteral("Plain"), QStringLiteral("Ünïcödé — ♫"), QStringLiteral("X").repeated(120),
                              QStringLiteral("Missing file"), QString()};
  const QStringList artists = {QStringLiteral("Artist"), QStringLiteral("Björk"), QStringLiteral("Long"), QString(),
                               QStringLiteral("No title")};
  for (int index = 0; index < titles.size(); ++index) {
    IPodTrackSpec track;
    track.title = titles[index];
    track.artist = artists[index];
    track.file = QStringLiteral("F%1/TRK%2.mp3").arg(index, 2, 10, QLatin1Char('0')).arg(index);
    track.present = index != 3;
    tracks.push_back(track);
  }
  ASSERT_TRUE(TestSupport::writeIPod(mount, QStringLiteral("Pod"), tracks, {{QStringLiteral("Party"), {2, 0}}}));

  IPodDatabase engine(TestSupport::mountLine(QStringLiteral("/"), "ext4") + TestSupport::mountLine(mount));
  const Velk::IPod library(mount.toStdString(), TestSupport::builtIPodReader());
  ASSERT_TRUE(library.isRead());
  ASSERT_EQ(library.TrackCount(), unsigned(tracks.size()));
  for (unsigned index = 0; index < library.TrackCount(); ++index) {
    SCOPED_TRACE(index);
    const Velk::IPodTrack listed = library.TrackByIndex(index);
    const QString path = QString::fromStdString(listed.GetText(3000));
    EXPECT_EQ(path, TestSupport::iPodTrackFile(mount, tracks[index]));
    const std::optional<IPodTrack> found = engine.findTrack(path);
    ASSERT_TRUE(found.has_value()) << path.toStdString();
    EXPECT_EQ(found->title, tracks[index].title);
    EXPECT_EQ(found->artist, tracks[index].artist);
    EXPECT_EQ(found->title, QString::fromStdString(listed.GetText(1)));
    EXPECT_EQ(found->artist, QString::fromStdString(listed.GetText(4)));
  }
}
