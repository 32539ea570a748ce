// The skin's browser element over a database folder of 100,000 songs, its widgets above a QML view
// in a shown window: one "CurrentItemShift" step up to the song list's repainted row (target
// 16 ms), the song list scrolled by one page up to its repainted viewport (16 ms), and the
// browser dressed again after a scheme colour changed (20 ms). Run under xvfb-run.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QQmlContext>
#include <QQuickItem>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <memory>

#include "ServeUntil.h"
#include "app/browser/BrowserDeclarativeItem.h"
#include "app/browser/VelkAudioDataTableModel.h"
#include "app/browser/VelkBrowserController.h"
#include "app/browser/VelkBrowserModel.h"
#include "app/library/DBDataProvider.h"
#include "app/library/DatabaseController.h"
#include "app/panel/VelkDeclarativeView.h"
#include "app/panel/VelkScriptRoot.h"
#include "common/state/StateMap.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/files/TextStateFile.h"
#include "common/state/translators/ByteArrayTranslator.h"
#include "common/state/translators/DeltaActionTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "fakes/FakePanelServices.h"

namespace {

// The song store is written first, then a window is built with a one-element skin over it, and the
// event loop is served until the list has rows. One such window is shared by the benchmarks, which
// take turns on it. Each of them changes something through the state map or the scroll bar and
// stops its own timer once the list's viewport has been sent a paint event.
const QString kFolder = QStringLiteral("/Database/All");
constexpr int kSongs = 100000;

/// Counts the paint events of a widget.
class Paints : public QObject {
public:
  // The filter runs before the widget gets the event, and returning false lets the event go on.
  // The song list draws through its viewport's events, so swallowing them here would leave it
  // unpainted.
  bool eventFilter(QObject*, QEvent* event) override {
    count += event->type() == QEvent::Paint;
    return false;
  }
  int count = 0;
};

/// A user data folder whose Velk.db holds kSongs songs in kFolder, and the skin's browser element
/// in a shown main window whose song list shows that folder.
class BrowserOnScreen {
public:
  // Every early return leaves valid false, which browser() turns into a skipped benchmark. The
  // states are written before the script root and the skin exist, so the element finds them in
  // place when it is created.
  BrowserOnScreen() {
    if (!_dir.isValid() || !_store())
      return;
    _states = new StateMap(new TranslatorFactory, nullptr);
    // As the panel's own map: the translators signal each change.
    _states->setNotifiesTranslators(true);
    _set("/Engine/Locations/DatabasePath", StringTranslator::createInitialState(_dir.path().toUtf8()));
    _set("/Engine/Browser/CurrentView",
         StringListTranslator::createInitialState(2, 1, {"No Focus", "Location", "FileList", "Search", "Filter"}));
    _set("/Engine/Browser/CurrentItemShift", DeltaActionTranslator::createInitialState());
    _set("/Scheme/Browser/RowColorEven", StringTranslator::createInitialState("#202020"));
    // The engine's empty stored states: the browser lays itself out with its defaults.
    _set("/Engine/Browser/HeaderState", ByteArrayTranslator::createInitialState());
    _set("/Engine/Browser/SplitterState", ByteArrayTranslator::createInitialState());
    _root = std::make_unique<VelkScriptRoot>(_states.get(), &_services, nullptr);
    _services.window = &window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(4, 4, 4, 4);
    _view = new VelkDeclarativeView(_root.get(), &window);
    layout->addWidget(_view);
    // Set before setSource(), so that the name already resolves when the skin's bindings are first
    // evaluated.
    _view->rootContext()->setContextProperty("Velk", _root.get());
    // The view sizes the skin's root item: 1280 x 800 less the 4-pixel margins gives 1272 x 792,
    // the size written in the skin. The element at y 400 with height 392 then ends exactly at the
    // lower edge.
    _view->setResizeMode(QQuickWidget::SizeRootObjectToView);
    QFile skin(_dir.filePath(QStringLiteral("Main.qml")));
    if (!skin.open(QIODevice::WriteOnly))
      return;
    skin.write(
        "import QtQuick 2.0\nimport Velk 1.0\nItem { width: 1272; height: 792\n"
        "Browser { objectName: \"Browser\"; y: 400; width: 1272; height: 392 } }\n");
    // Closing flushes the buffered text to disk before the view reads the file by its URL.
    skin.close();
    _view->setSource(QUrl::fromLocalFile(skin.fileName()));
    window.resize(1280, 800);
    window.show();
    // rootObject() is null when the skin fails to load, and findChild() matches the objectName
    // given in the skin.
    item = _view->rootObject() ? _view->rootObject()->findChild<BrowserDeclarativeItem*>("Browser") : nullptr;
    if (!item || !item->controller() || !serveUntil([&] { return item->isReady(); }))
      return;
    VelkBrowserController* controller = item->controller();
    VelkBrowserModel* model = controller->browserModel();
    // The folder's row has to be fetched into the tree before it can be made current, hence the
    // wait between the two steps.
    model->fetchMore(model->rootIndex(QStringLiteral("/Database/")));
    if (!serveUntil([&] { return model->index(kFolder).isValid(); }))
      return;
    controller->locationView()->setCurrentIndex(model->index(kFolder));
    // Row 255 stands for the first 256 rows. The wait does not cover the rest of the 100,000, so a
    // benchmark may rely on these rows only.
    valid = serveUntil([&] { return controller->tableModel()->itemAt(255); });
  }

  void set(const char* path, const State& state) { _set(path, state); }
  /// A text state as the scheme's loading writes it.
  void setText(const char* path, const QString& text) { setStringState(_states.get(), path, text); }
  /// Serves the event loop until the widget was painted again.
  static bool repainted(QWidget* widget, const std::function<void()>& change) {
    Paints paints;
    // Installed before the change runs, so a paint sent while change() is still working counts
    // too. For a list, pass its viewport: that is the widget which gets the paint events.
    widget->installEventFilter(&paints);
    change();
    const bool done = serveUntil([&] { return paints.count > 0; });
    widget->removeEventFilter(&paints);
    return done;
  }

  bool valid = false;
  QWidget window;
  BrowserDeclarativeItem* item = nullptr;

private:
  // The database and its provider are locals, gone before the browser is set up over the same
  // folder.
  bool _store() {
    DatabaseController database;
    if (!database.openAt(_dir.path()))
      return false;
    DBDataProvider provider(&database);
    provider.cd(provider.rootFolder());
    provider.cd(provider.addFolder(kFolder));
    QVector<SongPtr> list;
    list.reserve(kSongs);
    for (int i = 0; i < kSongs; ++i) {
      // Song 100 becomes "/music/3/100 - Track.mp3", as 100 % 97 is 3.
      const SongPtr song = SongPtr::create(QStringLiteral("/FileSystem/"),
                                           QStringLiteral("/music/%1/%2 - Track.mp3").arg(i % 97).arg(i));
      // 7919 and 5000 share no factor, so the songs spread evenly over 5,000 artists, 20 each, and
      // neighbours differ: songs 0, 1 and 2 get artists 0, 2919 and 838.
      song->setArtist(QStringLiteral("Artist %1").arg((qint64(i) * 7919) % 5000));
      song->setTitle(QStringLiteral("Title %1").arg(i));
      list << song;
    }
    provider.addSongs(list);
    return true;
  }
  void _set(const char* path, const State& state) { _states->setPropertyState(_states->getProperty(path), state); }

  QTemporaryDir _dir;
  ilx::RefPtr<StateMap> _states;
  FakePanelServices _services;
  // Built from plain pointers to _states and _services, so it is declared after both and destroyed
  // before them.
  std::unique_ptr<VelkScriptRoot> _root;
  VelkDeclarativeView* _view = nullptr;
};

BrowserOnScreen* browser(benchmark::State& state) {
  // Made on the first call and never deleted, so the store is filled once. The current row, scroll
  // position and colour carry over from one benchmark to the next.
  static BrowserOnScreen* made = new BrowserOnScreen;
  if (!made->valid)
    state.SkipWithError("cannot show the browser over its database");
  return made->valid ? made : nullptr;
}

State step(float delta) {
  State command = DeltaActionTranslator::createInitialState();
  command.write<float>(DeltaActionTranslator::ValueOffset, delta);
  return command;
}

void BM_ShiftStepUpToTheRepaintedRow(benchmark::State& state) {
  BrowserOnScreen* shown = browser(state);
  if (!shown)
    return;
  QTreeView* list = shown->item->controller()->fileListView();
  list->setCurrentIndex(list->model()->index(0, 0));
  // Lives outside the loop because the direction must persist: +1 until row 200, then -1 until row
  // 0. Rows 0 to 200 lie within the 256 known to be loaded.
  float delta = 1.0f;
  for (auto _ : state) {
    // Down through the first rows and back up, so that every step moves the current row.
    if (list->currentIndex().row() >= 200)
      delta = -1.0f;
    else if (list->currentIndex().row() <= 0)
      delta = 1.0f;
    QElapsedTimer timer;
    timer.start();
    const bool painted = BrowserOnScreen::repainted(
        list->viewport(), [&] { shown->set("/Engine/Browser/CurrentItemShift", step(delta)); });
    // With UseManualTime() only this value counts, in seconds, so choosing the direction above is
    // not measured.
    state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    if (!painted)
      state.SkipWithError("the list was not painted again");
  }
}
BENCHMARK(BM_ShiftStepUpToTheRepaintedRow)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ScrollOnePageUpToTheRepaintedViewport(benchmark::State& state) {
  BrowserOnScreen* shown = browser(state);
  if (!shown)
    return;
  QTreeView* list = shown->item->controller()->fileListView();
  QScrollBar* bar = list->verticalScrollBar();
  for (auto _ : state) {
    // Wraps to the top when a full page no longer fits: with a maximum of 1000 and a page of 300
    // the values run 0, 300, 600, 900, 0. Setting an unchanged value would cause no repaint to
    // wait for.
    const int next = bar->value() + bar->pageStep() > bar->maximum() ? 0 : bar->value() + bar->pageStep();
    QElapsedTimer timer;
    timer.start();
    const bool painted = BrowserOnScreen::repainted(list->viewport(), [&] { bar->setValue(next); });
    state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    if (!painted)
      state.SkipWithError("the list was not painted again");
  }
}
BENCHMARK(BM_ScrollOnePageUpToTheRepaintedViewport)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_UpdateSkinAfterASchemeChange(benchmark::State& state) {
  BrowserOnScreen* shown = browser(state);
  if (!shown)
    return;
  VelkBrowserController* controller = shown->item->controller();
  int shade = 0;
  for (auto _ : state) {
    // Steps of 7 degrees visit all 360 hues before repeating, and each colour differs from the
    // last. A repeated one would satisfy the palette check below before anything had been updated.
    const QColor colour = QColor::fromHsv((shade += 7) % 360, 120, 60);
    QElapsedTimer timer;
    timer.start();
    bool taken = false;
    const bool painted = BrowserOnScreen::repainted(controller->fileListView()->viewport(), [&] {
      shown->setText("/Scheme/Browser/RowColorEven", colour.name());
      // Compared as rgb() because QColor's own comparison also looks at the colour model, and this
      // colour was made as HSV. Paints during this inner wait are counted as well, since the
      // filter is already installed.
      taken = serveUntil([&] { return controller->palette().color(QPalette::Base).rgb() == colour.rgb(); });
    });
    const bool dressed = taken && painted;
    state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    if (!dressed)
      state.SkipWithError("the browser did not take the colour");
  }
}
BENCHMARK(BM_UpdateSkinAfterASchemeChange)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
