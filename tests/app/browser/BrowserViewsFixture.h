#pragma once
// The browser's two views in a real window, as the browser's widget lays them out, drawn through a
// recording style: the song list shows a database folder of the real song list model (with the
// engine's browser node behind the linked map), and the location tree a small tree of a database
// row, a crate and a playlist. The panel's real context object gives the scheme's colours and the
// keyboard states.

#include "RecordingStyle.h"
#include "SongListFixture.h"
#include "app/panel/VelkScriptRoot.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "fakes/FakePanelServices.h"
#include "fakes/browser/FakeBrowserViews.h"

#include <QStandardItemModel>
#include <QTest>

class BrowserViewsTest : public SongListTest {
protected:
  static constexpr int kSongs = 6;

  void SetUp() override {
    SongListTest::SetUp();
    link.pump();
    for (const char* row : {"DataBase", "Crate A", "Playlist B"})
      tree.appendRow(new QStandardItem(QString::fromLatin1(row)));
    root = std::make_unique<VelkScriptRoot>(link.a.map.get(), &services, nullptr);
    views = std::make_unique<FakeBrowserViews>(&tree, model.get());
    // As the browser's item gives its style to the browser's widget and every widget in it.
    views->splitter.setStyle(&style);
    for (QWidget* widget : views->splitter.findChildren<QWidget*>())
      widget->setStyle(&style);
    databaseFolder(QStringLiteral("/Database/Songs"), kSongs, [](Song& song, int i) {
      song.setBpm(QStringLiteral("12%1.0").arg(i));
      song.setYear(QStringLiteral("200%1").arg(i));
    });
    show(QStringLiteral("/Database/Songs"));
    ASSERT_TRUE(waitUntilRead());
    ASSERT_EQ(model->rowCount(), kSongs);
    views->splitter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&views->splitter, 10000));
    views->splitter.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&views->splitter, 10000));
  }
  void TearDown() override {
    views.reset();
    root.reset();
    SongListTest::TearDown();
  }

  /// Sets the browser's focus on the engine's side, as the skin and the engine's commands do.
  void setCurrentView(int index) {
    link.b->getProperty("/Engine/Browser/CurrentView")->translatorAs<StringListTranslator>()->setIndex(index);
    link.pump();
  }
  /// Gives a scheme colour its value.
  void schemeColour(const char* path, const char* value) { link.shared(path, text(value)); }
  QModelIndex song(int row, int column = 0) const { return model->index(row, column); }
  /// The location the row's song has in the song list.
  QString locationOf(int row) const { return model->itemAt(row)->song()->location(); }

  RecordingStyle style;
  QStandardItemModel tree;
  FakePanelServices services;
  std::unique_ptr<VelkScriptRoot> root;
  std::unique_ptr<FakeBrowserViews> views;
};
