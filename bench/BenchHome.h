#pragma once
// The home folder a benchmark program runs in: HOME and the XDG base folders point into a
// temporary folder for the program's life, as every test's do (tests/support/TemporaryHome.sh), so
// that what a benchmark makes below the user's folders (the panel's settings, a "Browser"
// element's song database, caches) never lands in the home of the user who runs it. Made first in
// main, before anything reads those variables.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>
#include <utility>

class BenchHome {
public:
  BenchHome() {
    for (const auto& [name, folder] : {std::pair{"XDG_CONFIG_HOME", ".config"},
                                       {"XDG_DATA_HOME", ".local/share"},
                                       {"XDG_STATE_HOME", ".local/state"},
                                       {"XDG_CACHE_HOME", ".cache"}}) {
      QDir().mkpath(_home.filePath(folder));
      qputenv(name, QFile::encodeName(_home.filePath(folder)));
    }
    qputenv("HOME", QFile::encodeName(_home.path()));
  }
  BenchHome(const BenchHome&) = delete;
  BenchHome& operator=(const BenchHome&) = delete;

private:
  QTemporaryDir _home{QDir::tempPath() + QStringLiteral("/velk-bench-home.XXXXXX")};
};
