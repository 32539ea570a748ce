// Costs of the music library's records: appending 10,000 song rows under one parent (target under
// 50 ms), and reading a 300-line mount table again and comparing its drives (target under 0.5 ms).
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "app/library/MediaItem.h"
#include "app/library/MountTableWatcher.h"

namespace {

void BM_AppendSongRows(benchmark::State& state) {
  QVector<SongPtr> songs;
  for (int i = 0; i < 10000; ++i)
    songs.append(
        SongPtr::create(QStringLiteral("/FileSystem//music/House/%1 - Track.mp3").arg(i, 5, 10, QLatin1Char('0'))));
  for (auto _ : state) {
    auto parent = std::make_unique<MediaItem>(FolderPtr::create(QStringLiteral("/FileSystem//music/House")), SongPtr(),
                                              nullptr, nullptr);
    for (const SongPtr& song : songs)
      parent->appendChild(new MediaItem(FolderPtr(), song, nullptr, parent.get()));
    state.PauseTiming();
    parent.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AppendSongRows)->Unit(benchmark::kMillisecond);

void BM_RescanMountTable(benchmark::State& state) {
  QTemporaryDir folder;
  QByteArray text;
  for (int i = 0; i < 300; ++i) {
    // Mostly system mounts, a few removable ones, as on a desktop with containers running.
    const QByteArray point = i % 15 == 0 ? "/media/u/STICK\\040" + QByteArray::number(i)
                                         : "/var/lib/containers/overlay/" + QByteArray::number(i);
    text += QByteArray::number(100 + i) + " 29 0:52 / " + point + " rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
  }
  QFile file(folder.filePath("mountinfo"));
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
    state.SkipWithError("cannot write the mount table");
    return;
  }
  file.close();
  MountTableWatcher watcher(file.fileName());
  if (!watcher.start()) {
    state.SkipWithError("cannot read the mount table");
    return;
  }
  for (auto _ : state)
    watcher.rescan();
}
BENCHMARK(BM_RescanMountTable)->Unit(benchmark::kMicrosecond);

}  // namespace
