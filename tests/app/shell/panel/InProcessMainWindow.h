#pragma once
// The program's main window with the Default skin and its browser, made in the test's own process
// on a fresh start's stored states but without an engine: where the program shows the browser's
// rows and the skin's controls at the same window size. Made and gone before the program starts,
// as it shares the program's settings.

#include <QFileInfo>
#include <QQuickItem>
#include <QSettings>
#include <QTreeView>
#include <memory>

#include "LocalStateMap.h"
#include "QuickItems.h"
#include "ShellTestSupport.h"
#include "app/browser/BrowserDeclarativeItem.h"
#include "app/browser/VelkAudioDataTableModel.h"
#include "app/browser/VelkBrowserController.h"
#include "app/browser/VelkBrowserModel.h"
#include "app/library/MediaItem.h"
#include "app/panel/VelkDeclarativeView.h"
#include "app/shell/panel/VelkGUI.h"
#include "common/state/translators/ByteArrayTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"

class InProcessMainWindow {
public:
  InProcessMainWindow(const QString& musicFolder, const QString& databaseFolder) : _musicFolder(musicFolder) {
    QSettings("Corvane", "Velk").setValue("ApplicationPath", QFileInfo(ShellTest::velkProgram()).absolutePath() + "/");
    _states.text("/Engine/Locations/MusicPath", musicFolder);
    _states.text("/Engine/Locations/DatabasePath", databaseFolder);
    // The engine's empty stored states: the browser lays itself out with its defaults.
    for (const char* path : {"/Engine/Browser/HeaderState", "/Engine/Browser/SplitterState"})
      _states.property(path)->setStateRaw(ByteArrayTranslator::createInitialState());
    _gui = std::make_unique<VelkGUI>(nullptr, _states.map(), nullptr);
    _gui->start();
    _states.property("/Engine/StartupProgress")
        ->setStateRaw(NormalizedFloatTranslator::createInitialState(1.0f, 0, 0, 1, 0.01f, "%.2f"));
  }

  /// Waits for the browser and opens its tree as the program does: on the database, scrolled to
  /// its top row. What went wrong, or an empty text.
  QString openBrowser() {
    BrowserDeclarativeItem* browser = nullptr;
    if (!ShellTest::waitUntil(
            [&] {
              QQuickItem* root = _gui->view() ? _gui->view()->rootObject() : nullptr;
              browser = root ? root->findChild<BrowserDeclarativeItem*>("Browser") : nullptr;
              return browser && browser->isReady();
            },
            30000))
      return browser ? "the browser did not get ready" : "no browser in the skin";
    _controller = browser->controller();
    ShellTest::waitUntil([&] { return _controller->geometry().width() > 100; }, 10000);
    _controller->locationView()->scrollTo(_controller->browserModel()->rootIndex("/Database/"),
                                          QAbstractItemView::PositionAtTop);
    return QString();
  }
  /// The centre of a root's row in the browser's tree.
  QPoint rootRow(const QString& root) const {
    QTreeView* tree = _controller->locationView();
    return _toWindow(tree->viewport(), tree->visualRect(_controller->browserModel()->rootIndex(root)).center());
  }
  /// Chooses the Music root and waits until its song list has `songs` rows. What went wrong, or an
  /// empty text.
  QString listMusic(int songs) {
    _controller->locationView()->setCurrentIndex(_controller->browserModel()->rootIndex("/Music/"));
    if (!ShellTest::waitUntil([&] { return _controller->tableModel()->rowCount() == songs; }, 30000))
      return QString("%1 songs listed in %2").arg(_controller->tableModel()->rowCount()).arg(_musicFolder);
    return QString();
  }
  /// A row of the song list: its file, its centre, and its rectangle across the list.
  QString songPath(int row) const { return _controller->tableModel()->itemAt(row)->song()->path(); }
  QPoint songCentre(int row) const { return _toWindow(_list(), _songRect(row).center()); }
  QRect songRowAcross(int row) const {
    const QRect rect = _songRect(row);
    return QRect(_toWindow(_list(), QPoint(0, rect.top())), QSize(_list()->width(), rect.height()));
  }
  /// A named item of the skin, in window coordinates; null when the skin has none.
  QQuickItem* item(const QString& name) const { return findItem(_gui->view()->rootObject(), name); }
  QPoint centre(QQuickItem* item) const { return _gui->view()->mapTo(_gui.get(), centreOf(item)); }
  QRect area(QQuickItem* item) const {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))
        .toRect()
        .translated(_gui->view()->mapTo(_gui.get(), QPoint(0, 0)));
  }

private:
  QPoint _toWindow(QWidget* widget, const QPoint& at) const { return widget->mapTo(_gui.get(), at); }
  QWidget* _list() const { return _controller->fileListView()->viewport(); }
  QRect _songRect(int row) const {
    return _controller->fileListView()->visualRect(_controller->tableModel()->index(row, 0));
  }

  QString _musicFolder;
  LocalStateMap _states;
  std::unique_ptr<VelkGUI> _gui;
  VelkBrowserController* _controller = nullptr;
};
