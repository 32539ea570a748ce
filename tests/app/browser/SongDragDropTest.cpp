// Dragging songs out of the song list and dropping songs and files into playlists of a real
// "Velk.db": the payload to the byte, moves held against the order the store keeps, files from
// outside, lists that refuse drops, and hostile payloads.
#include "ChangingRowsFixture.h"

#include "fakes/WarningCapture.h"
#include "platform/files/FileOperations.h"
#include "platform/files/NativeNames.h"
#include "support/ByteMutations.h"
#include "support/RawNames.h"

#include <QMimeData>
#include <QTimer>
#include <QtEndian>
#include <memory>
#include <random>

namespace {

// Calls mimeData and dropMimeData of the song list model directly, without a simulated mouse, and
// holds the outcome against what the database stores. A typical test shows a fresh playlist,
// builds a payload from the locations of shown rows, drops it and compares the names on show with
// the stored names and positions. Songs of the list travel as locations, files from outside as
// URLs. A payload names songs, not rows, so its locations are taken from the rows before a drop
// moves them.
const char kLocations[] = "application/vnd.text.list";

/// The payload of the locations, written by hand: per location a big-endian 32-bit byte length and
/// its UTF-16 big-endian code units.
QByteArray payloadOf(const QStringList& locations) {
  // The bytes are put together by hand so that a change of the format in the model shows up as a
  // difference. The location "ab" becomes 00 00 00 04 00 61 00 62: the length counts bytes, not
  // characters, and no terminator follows. An empty location gives four zero bytes, and several
  // locations simply follow one another.
  QByteArray bytes;
  for (const QString& location : locations) {
    char length[4];
    qToBigEndian<quint32>(quint32(location.size() * 2), length);
    bytes.append(length, 4);
    for (const QChar unit : location) {
      char code[2];
      qToBigEndian<quint16>(unit.unicode(), code);
      bytes.append(code, 2);
    }
  }
  return bytes;
}

// Holds the location format alone and no URLs, so a drop of it cannot pass as a drop of files. The
// caller owns the data and keeps it alive until the drop has returned.
std::unique_ptr<QMimeData> locationsData(const QByteArray& payload) {
  auto data = std::make_unique<QMimeData>();
  data->setData(kLocations, payload);
  return data;
}

class SongDragDropTest : public ChangingRowsTest {
protected:
  /// Shows a fresh playlist of count songs named name.
  void showPlaylist(const QString& name, int count) {
    playlist(name, count);
    showStored(QStringLiteral("/PlayLists/") + name);
    // A failed wait ends only this helper; the calling test carries on with its next statement.
    ASSERT_TRUE(waitUntilRead());
  }
  // The row must have been read already: itemAt gives null for a row whose batch has not arrived,
  // and the result is used unchecked.
  QString locationOf(int row) { return model->itemAt(row)->song()->location(); }
  // Builds the file names the playlists' songs carry. Two digits are the least width, so 7 becomes
  // "07.mp3" while 255 would stay "255.mp3".
  QStringList numbered(std::initializer_list<int> numbers) {
    QStringList out;
    for (int number : numbers)
      out << QStringLiteral("%1.mp3").arg(number, 2, 10, QLatin1Char('0'));
    return out;
  }
  /// The list shows the playlist in the order the store keeps, at positions 1..count.
  void expectListMatchesStore(const QString& name, int count) {
    // Names and positions are compared separately, because a gap or a duplicate among the
    // positions can leave the order of the names intact. For a count of 3 the store must hold
    // exactly 1, 2, 3.
    const QString folder = QStringLiteral("/PlayLists/") + name;
    EXPECT_EQ(shownNames(), storedNames(folder));
    QStringList positions;
    for (int position = 1; position <= count; ++position)
      positions << QString::number(position);
    EXPECT_EQ(storedPositions(folder), positions);
  }
  // Gives 16 indexes for each row, as a selection of whole rows does, and keeps the rows in the
  // order given. mimeData must therefore reduce the indexes to one entry per song.
  QModelIndexList wholeRows(std::initializer_list<int> rows) {
    QModelIndexList indexes;
    for (int row : rows) {
      for (int column = 0; column < 16; ++column)
        indexes << model->index(row, column);
    }
    return indexes;
  }
};

TEST_F(SongDragDropTest, TheDragPayloadHoldsTheFilesThatExist) {
  showPlaylist(QStringLiteral("Drag"), 6);
  EXPECT_EQ(model->mimeTypes(), QStringList({kLocations, "text/uri-list"}));
  std::unique_ptr<QMimeData> data(model->mimeData(wholeRows({4, 1, 2})));
  ASSERT_TRUE(data);
  QList<QUrl> urls;
  // The rows are named out of order on purpose: the payload has to follow the order of the
  // indexes, 4, 1, 2, and not the order of the list.
  for (int row : {4, 1, 2})
    urls << QUrl::fromLocalFile(model->itemAt(row)->song()->path());
  EXPECT_EQ(data->urls(), urls);
  EXPECT_EQ(data->data(kLocations), payloadOf({locationOf(4), locationOf(1), locationOf(2)}));

  // Only the file goes, the row stays in the list. The song must then be missing from the URLs and
  // from the locations alike, so that both formats name the same two songs.
  ASSERT_TRUE(QFile::remove(model->itemAt(1)->song()->path()));
  data.reset(model->mimeData(wholeRows({4, 1, 2})));
  ASSERT_TRUE(data);
  EXPECT_EQ(data->urls().size(), 2);
  EXPECT_EQ(data->data(kLocations), payloadOf({locationOf(4), locationOf(2)}));

  // Now neither row 4 nor row 1 has a file. With nothing left to drag the model returns null
  // instead of empty data; row 2 is left out because its file still exists.
  ASSERT_TRUE(QFile::remove(model->itemAt(4)->song()->path()));
  EXPECT_EQ(model->mimeData(wholeRows({4, 1})), nullptr);
}

TEST_F(SongDragDropTest, DropsTable) {
  struct Case {
    const char* name;
    QList<int> dragged;  // rows
    int row;
    QStringList order;
    QString changed;  // the rows repainted
  };
  // The drop row is a gap counted before the dragged songs are taken out: song 1 dropped at 6 ends
  // between 5 and 6, which is row 5 afterwards. The repainted range spans the dragged rows and the
  // drop row, so that case gives 1..6, and songs 8 and 6 dropped at 3 give 3..8. Row -1 means the
  // end, and the range then stops at the last row, 9.
  const Case cases[] = {
      {"two songs at row 0 go to the top in dragged order",
       {5, 7},
       0,
       numbered({5, 7, 0, 1, 2, 3, 4, 6, 8, 9}),
       "0..7"},
      {"a song below the rows becomes the last", {2}, -1, numbered({0, 1, 3, 4, 5, 6, 7, 8, 9, 2}), "2..9"},
      {"a song moved down lands at the drop row", {1}, 6, numbered({0, 2, 3, 4, 5, 1, 6, 7, 8, 9}), "1..6"},
      {"two songs moved up keep their dragged order", {8, 6}, 3, numbered({0, 1, 2, 8, 6, 3, 4, 5, 7, 9}), "3..8"},
      {"a song onto its own place", {4}, 5, numbered({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), "4..5"},
      {"a song onto the place above it", {4}, 4, numbered({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), "4..4"},
  };
  int round = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // A playlist of its own for each case makes every expected order start from 00 to 09, whatever
    // the cases before it moved.
    const QString name = QStringLiteral("Drops%1").arg(round++);
    showPlaylist(name, 10);
    QStringList locations;
    for (int row : test.dragged)
      locations << locationOf(row);
    QStringList changed;
    // Ends the connection with each round. It is declared after the list of changes, so it is
    // destroyed first and the lambda cannot write into a list that is gone. Connecting after
    // showPlaylist keeps the changes of the first reading out.
    QObject context;
    QObject::connect(model.get(), &QAbstractItemModel::dataChanged, &context,
                     [&](const QModelIndex& first, const QModelIndex& last) {
                       changed << QStringLiteral("%1..%2").arg(first.row()).arg(last.row());
                     });
    const auto data = locationsData(payloadOf(locations));
    EXPECT_TRUE(model->dropMimeData(data.get(), Qt::MoveAction, test.row, 0, QModelIndex()));
    EXPECT_EQ(shownNames(), test.order);
    expectListMatchesStore(name, 10);
    // Expects one signal with one range, even where two songs move or the order stays the same.
    EXPECT_EQ(changed, QStringList({test.changed}));
    EXPECT_TRUE(idleBusy());
  }
}

TEST_F(SongDragDropTest, AMoveBetweenTwoBatchesKeepsEverySongOnce) {
  playlist(QStringLiteral("Reading"), 300);
  // Without a view, nothing but the list itself asks for the next batch.
  view.setModel(nullptr);
  // Right after the first batch, before the next one is asked for, the last song read goes to the
  // top: the next batch follows the song that is now the last one read.
  bool moved = false;
  // The flag is set before the drop is scheduled because the drop reports changed rows itself,
  // which would otherwise schedule another. The timer of 0 ms lets the model finish reporting its
  // batch before the move starts.
  QObject context;
  QObject::connect(model.get(), &QAbstractItemModel::dataChanged, &context, [&] {
    if (moved)
      return;
    moved = true;
    QTimer::singleShot(0, &context, [&] {
      // Row 255 is read and row 256 is not, so the first batch holds 256 of the 300 songs. If this
      // fails, the drop no longer falls between two batches and the test would prove nothing.
      ASSERT_EQ(model->itemAt(256), nullptr);
      const auto data = locationsData(payloadOf({locationOf(255)}));
      EXPECT_TRUE(model->dropMimeData(data.get(), Qt::MoveAction, 0, 0, QModelIndex()));
    });
  });
  showStored(QStringLiteral("/PlayLists/Reading"));
  ASSERT_TRUE(waitUntilRead());
  ASSERT_TRUE(moved);
  EXPECT_EQ(shownNames().first(), QStringLiteral("255.mp3"));
  // A song read twice or left out at the seam between the batches would make the list differ from
  // the 300 stored songs.
  expectListMatchesStore(QStringLiteral("Reading"), 300);
}

TEST_F(SongDragDropTest, SortedAndSearchedListsRefuseToReorder) {
  showPlaylist(QStringLiteral("Refuse"), 10);
  const auto data = locationsData(payloadOf({locationOf(3)}));
  EXPECT_TRUE(model->flags(QModelIndex()) & Qt::ItemIsDropEnabled);
  // An ignored drop counts as accepted but moves nothing; the stored order compared at the end
  // covers this call too.
  EXPECT_TRUE(model->dropMimeData(data.get(), Qt::IgnoreAction, 0, 0, QModelIndex()));

  model->sort(MediaItem::TitleColumn, Qt::DescendingOrder);
  ASSERT_TRUE(TestSupport::waitUntil([&] { return shownNames().first() == QStringLiteral("09.mp3"); }));
  EXPECT_FALSE(model->flags(QModelIndex()) & Qt::ItemIsDropEnabled);
  EXPECT_FALSE(model->dropMimeData(data.get(), Qt::MoveAction, 0, 0, QModelIndex()));
  // Takes the sorting off and reads the playlist afresh, so that the refusal below can come from
  // the search alone.
  model->sort(-1);
  showStored(QStringLiteral("/PlayLists/Refuse"));
  ASSERT_TRUE(waitUntilRead());

  setText("/Engine/Browser/SearchTerm", "title");
  ASSERT_TRUE(TestSupport::waitUntil([&] { return idleBusy(); }));
  EXPECT_FALSE(model->flags(QModelIndex()) & Qt::ItemIsDropEnabled);
  EXPECT_FALSE(model->dropMimeData(data.get(), Qt::MoveAction, 0, 0, QModelIndex()));
  EXPECT_EQ(storedNames(QStringLiteral("/PlayLists/Refuse")), numbered({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(SongDragDropTest, FilesFromOutsideAreAddedAndTheListIsReadAgain) {
  showPlaylist(QStringLiteral("Outside"), 3);
  // Removed with its raw names, which the test folder's own removal cannot list.
  const TestSupport::RawFolder outsideFolder;
  ASSERT_TRUE(outsideFolder.isValid());
  const QString outside = outsideFolder.path();
  // A folder whose name ends like a song's: the suffix alone must not be enough to get it added.
  ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/folder.mp3")));
  for (const char* file : {"A.MP3", "notes.txt"}) {
    QFile made(outside + '/' + QLatin1String(file));
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
  }
  // A file manager's URLs escape a name's own bytes, which need not be valid UTF-8.
  const QString rawFile = outside + Velk::decodeFileName("/\xE9t\xE9.mp3");
  const QString rawFolder = outside + Velk::decodeFileName("/d\xE9j\xE0.mp3");
  ASSERT_TRUE(Velk::createFile(rawFile));
  ASSERT_TRUE(Velk::makeFolders(rawFolder));
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(outside + QStringLiteral("/A.MP3")),
                QUrl::fromLocalFile(outside + QStringLiteral("/notes.txt")),
                QUrl::fromLocalFile(outside + QStringLiteral("/folder.mp3")), Velk::fileUrl(rawFolder),
                Velk::fileUrl(rawFile), QUrl::fromLocalFile(model->itemAt(0)->song()->path())});
  WarningCapture capture;
  // Forgets the first reading. Without the reset of folderEnds, waitUntilRead could take the end
  // seen by showPlaylist for the end of the new reading.
  events.clear();
  folderEnds = 0;
  EXPECT_TRUE(model->dropMimeData(&data, Qt::CopyAction, 1, 0, QModelIndex()));
  // As the view asks for the rows after the reset.
  model->fetchMore(QModelIndex());
  ASSERT_TRUE(waitUntilRead());
  EXPECT_EQ(events.first(), QStringLiteral("reset"));
  // The drop was made at row 1, yet the two files come last, in the order of their URLs. The
  // upper-case suffix is accepted, while the text file and both folders are left out.
  EXPECT_EQ(shownNames(), QStringList({"00.mp3", "01.mp3", "02.mp3", "A.MP3", rawFile.section('/', -1)}));
  EXPECT_EQ(storedNames(QStringLiteral("/PlayLists/Outside")), shownNames());
  // The song the playlist holds already is not added again.
  EXPECT_EQ(capture.debugLines().filter(QStringLiteral("error adding")).size(), 1);
}

TEST_F(SongDragDropTest, NoDropOnAFileSystemList) {
  showPlaylist(QStringLiteral("Files"), 3);
  // Made while the playlist is still shown, since the location has to come from one of its rows.
  const auto moved = locationsData(payloadOf({locationOf(2)}));
  showFiles(QStringLiteral("Files"));
  ASSERT_TRUE(waitUntilRead());
  ASSERT_EQ(model->rowCount(), 3);
  EXPECT_FALSE(model->flags(QModelIndex()) & Qt::ItemIsDropEnabled);
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(dir.filePath(QStringLiteral("files/Files/00.mp3")))});
  for (const QMimeData* data : {static_cast<const QMimeData*>(moved.get()), static_cast<const QMimeData*>(&files)})
    EXPECT_FALSE(model->dropMimeData(data, Qt::MoveAction, 0, 0, QModelIndex()));
}

TEST_F(SongDragDropTest, HostilePayloadsTable) {
  showPlaylist(QStringLiteral("Hostile"), 10);
  // Locations are taken here and in the table before the first drop, so locationOf(7) and
  // locationOf(9) mean the songs 07 and 09 in every case, wherever they stand by then.
  const QByteArray valid = payloadOf({locationOf(7)});
  std::mt19937 random(84);
  QByteArray noise(1 << 20, '\0');
  for (char& byte : noise)
    byte = char(random());
  QByteArray huge(4, '\0');
  qToBigEndian<quint32>(0x7FFFFFFFu, huge.data());
  // An even length gets past a check for whole 16-bit units, so this one has to be refused for
  // reaching beyond the end of the payload.
  QByteArray hugeEven(4, '\0');
  qToBigEndian<quint32>(0x7FFFFFFEu, hugeEven.data());
  QByteArray odd = valid;
  // Replaces the true byte count by one less: a location of 20 characters takes 40 bytes and would
  // claim 39.
  qToBigEndian<quint32>(quint32(valid.size() - 4 - 1), odd.data());
  struct Case {
    const char* name;
    QByteArray payload;
    bool accepted;
    QStringList order;
  };
  const QStringList unchanged = numbered({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  // The cases share one list and build on each other: once song 07 has moved to the top, the later
  // orders start with that. Acceptance and movement are separate results. An unknown location or a
  // null string in front is accepted, yet the good song 09 behind it stays where it is.
  const Case cases[] = {
      {"a length field of 0x7FFFFFFF", huge + valid, false, unchanged},
      {"a length field of 0x7FFFFFFE", hugeEven + valid, false, unchanged},
      {"an odd byte count", odd, false, unchanged},
      {"a good location, then an odd byte count", valid + odd, true, numbered({7, 0, 1, 2, 3, 4, 5, 6, 8, 9})},
      {"a megabyte of random bytes", noise, false, numbered({7, 0, 1, 2, 3, 4, 5, 6, 8, 9})},
      {"a location not in the list", payloadOf({"/FileSystem//elsewhere.mp3"}) + payloadOf({locationOf(9)}), true,
       numbered({7, 0, 1, 2, 3, 4, 5, 6, 8, 9})},
      {"a null string", QByteArray(4, '\xff') + payloadOf({locationOf(9)}), true,
       numbered({7, 0, 1, 2, 3, 4, 5, 6, 8, 9})},
      {"one song twice", payloadOf({locationOf(9), locationOf(9)}), true, numbered({9, 7, 0, 1, 2, 3, 4, 5, 6, 8})},
      {"an empty payload", QByteArray(), false, numbered({9, 7, 0, 1, 2, 3, 4, 5, 6, 8})},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const auto data = locationsData(test.payload);
    EXPECT_EQ(model->dropMimeData(data.get(), Qt::MoveAction, 0, 0, QModelIndex()), test.accepted);
    EXPECT_EQ(shownNames(), test.order);
    expectListMatchesStore(QStringLiteral("Hostile"), 10);
  }
}

TEST_F(SongDragDropTest, MutatedPayloadsNeverTakeTheListDown) {
#if defined(__SANITIZE_THREAD__)
  // The thread sanitizer looks for races, which a few hundred rounds show as well.
  constexpr int kMutations = 200;
#else
  constexpr int kMutations = 2000;
#endif
  showPlaylist(QStringLiteral("Mutated"), 10);
  const QByteArray valid = payloadOf({locationOf(2), locationOf(5), locationOf(8)});
  // The fixed seed repeats the same damage on each run. The generator also picks the drop rows, so
  // a failing round is reached only by running the rounds before it.
  std::mt19937 random(20261215);
  // Damaged payloads are read quietly; a debug line each would only slow the loop down.
  const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  for (int round = 0; round < kMutations; ++round) {
    SCOPED_TRACE(round);
    const auto data =
        locationsData(TestSupport::mutatedBytes(valid, round, random, TestSupport::FieldOrder::BigEndian));
    // Gives -1 to 11: below the rows, each of the ten rows, the end at 10, and 11, which lies past
    // the end.
    const int row = int(random() % 13) - 1;
    // The result is not checked, because a damaged payload may still hold a readable location and
    // be accepted rightly.
    model->dropMimeData(data.get(), Qt::MoveAction, row, 0, QModelIndex());
    ASSERT_EQ(model->rowCount(), 10);
    expectListMatchesStore(QStringLiteral("Mutated"), 10);
  }
  qInstallMessageHandler(previous);
  expectListMatchesStore(QStringLiteral("Mutated"), 10);
  // The order after so many moves is unknown, so the names are sorted first. Equality then shows
  // that each of the ten songs is still there exactly once.
  QStringList sorted = shownNames();
  sorted.sort();
  EXPECT_EQ(sorted, numbered({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

}  // namespace
