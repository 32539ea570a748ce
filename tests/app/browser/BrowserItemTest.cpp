// The skin's "Browser" element in the main window: the browser's widgets lie exactly on the item,
// follow it and its visibility, the browser is ready once laid out, dressed and restored, clicks on
// the snapshots page reach the skin below, Qt's tool tips show over the browser only, and the
// song list's header and the splitter live in the engine's states.

#include "BrowserItemFixture.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWidget>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QToolTip>

#include "app/shell/panel/RegisterQmlTypes.h"
#include "common/state/files/TextStateFile.h"
#include "common/state/translators/IntegerTranslator.h"
#include "fakes/FakePanelServices.h"

namespace {

// showSkin has already waited for matching geometry, so what matters here is the changes made
// afterwards through the item alone: size, position and visibility, with the widget read back
// after each one.
TEST_F(BrowserItemTest, TheWidgetLiesOnTheItemFollowsItAndShowsAndHidesWithIt) {
  showSkin();
  VelkBrowserController* widget = controller();
  EXPECT_EQ(widget->parentWidget(), gui.get()) << "a child of the main window, no window of its own";
  EXPECT_TRUE(settle([&] { return widget->geometry() == itemRectInWindow(); }))
      << widget->geometry().x() << "," << widget->geometry().y() << " " << widget->geometry().width() << "x"
      << widget->geometry().height();
  EXPECT_GT(itemRectInWindow().width(), 1000);
  EXPECT_GT(itemRectInWindow().height(), 100);
  EXPECT_TRUE(widget->isVisible());

  // One change alters the size and the other only the position, so the widget has to follow both.
  // It may do so later, which is why the comparison waits.
  browser()->setHeight(browser()->height() - 40);
  browser()->setX(browser()->x() + 10);
  EXPECT_TRUE(settle([&] { return widget->geometry() == itemRectInWindow(); }, 5000));
  EXPECT_EQ(widget->height(), qRound(browser()->height()));

  browser()->setVisible(false);
  // No waiting here: hiding and showing must reach the widget within setVisible itself, and its
  // geometry must already be right when it shows again.
  EXPECT_FALSE(widget->isVisible());
  browser()->setVisible(true);
  EXPECT_TRUE(widget->isVisible());
  EXPECT_EQ(widget->geometry(), itemRectInWindow());
}

TEST_F(BrowserItemTest, TheBrowserIsReadyOnceAndTheSkinFollows) {
  // These properties exist on the engine side, at 0, before the GUI is made.
  for (const char* path : VelkScriptRoot::kReadinessPaths)
    link.b->createProperty(path, IntegerTranslator::createInitialState(0), true);
  gui = std::make_unique<VelkGUI>(nullptr, link.a.map.get(), nullptr);
  // The spy has to be attached between making the GUI and starting it, so that no signal is
  // missed. That is why this test repeats showSkin's steps instead of calling it.
  QSignalSpy ready(gui->scriptRoot(), &VelkScriptRoot::velkReadyChanged);
  gui->start();
  link.pump();
  link.b->createProperty("/Engine/StartupProgress",
                         NormalizedFloatTranslator::createInitialState(1.0f, 0, 0, 1, 0.01f, "%.2f"), true);
  ASSERT_TRUE(settle([&] { return gui->scriptRoot()->velkReady(); }));
  ASSERT_NE(browser(), nullptr);
  EXPECT_TRUE(browser()->isReady());
  // The browser sized, dressed and restored before it said so.
  EXPECT_TRUE(settle([&] { return controller()->geometry() == itemRectInWindow(); }, 5000));
  // A base colour other than the application's default palette shows that the scheme's colours
  // were applied.
  EXPECT_NE(controller()->palette().color(QPalette::Base), QPalette().color(QPalette::Base));
  // Another layout after the browser is ready must not announce readiness a second time, so the
  // count is watched for 300 ms and has to stay at 1.
  browser()->setHeight(browser()->height() - 1);
  EXPECT_TRUE(TestSupport::holds([&] { return ready.count() == 1; }, 300)) << ready.count();
}

/// A scene of its own in a window that is not the main window's view.
struct OwnScene {
  explicit OwnScene(const QByteArray& qml, VelkScriptRoot* root) {
    // The property is set before the component is created, since the scene's items may look up
    // "Velk" while they are built. With a null root the name stays undefined.
    if (root)
      view.rootContext()->setContextProperty("Velk", root);
    QQmlComponent component(view.engine());
    component.setData(qml, QUrl());
    view.setContent(QUrl(), &component, component.create(view.rootContext()));
    view.resize(400, 300);
    view.show();
  }
  BrowserDeclarativeItem* item() const {
    // Null when the QML gave no root object or no item has that object name, so the tests assert
    // on it before use.
    return view.rootObject() ? view.rootObject()->findChild<BrowserDeclarativeItem*>("Browser") : nullptr;
  }
  QQuickWidget view;
};

// Two scenes each lack one thing the browser needs: the first has a size but no "Velk", the second
// has "Velk" and a window but leaves the item without width and height.
TEST_F(BrowserItemTest, WithoutVelkOrWithoutASizeTheBrowserNeverShowsNorIsReady) {
  {
    SCOPED_TRACE("no context property");
    OwnScene scene(
        "import QtQuick 2.0\nimport Velk 1.0\nItem { width: 400; height: 300\n"
        "Browser { objectName: \"Browser\"; anchors.fill: parent } }\n",
        nullptr);
    ASSERT_NE(scene.item(), nullptr);
    ASSERT_NE(scene.item()->controller(), nullptr);
    // The scene's own view is shown at 400 x 300, so a hidden browser here comes from the lacking
    // "Velk" and not from a hidden or empty scene.
    EXPECT_TRUE(TestSupport::holds([&] { return !scene.item()->controller()->isVisible(); }, 500));
    EXPECT_EQ(scene.item()->controller()->parentWidget(), nullptr);
    EXPECT_FALSE(link.a->hasProperty("/Engine/Browser/MoveToNextItem")) << "nothing observed";
    EXPECT_FALSE(scene.item()->isReady());
  }
  {
    SCOPED_TRACE("0 x 0");
    QWidget window;
    window.resize(400, 300);
    // The services and the script root are declared before the scene and so outlive it, as its QML
    // context keeps a pointer to the root.
    FakePanelServices services;
    services.window = &window;
    VelkScriptRoot root(link.a.map.get(), &services, nullptr);
    OwnScene scene(
        "import QtQuick 2.0\nimport Velk 1.0\nItem { width: 400; height: 300\n"
        "Browser { objectName: \"Browser\" } }\n",
        &root);
    // The view becomes a child of a window on the stack. The scene is declared later and destroyed
    // first, so the view has left the window's children before the window deletes them.
    scene.view.setParent(&window);
    window.show();
    ASSERT_NE(scene.item(), nullptr);
    EXPECT_TRUE(TestSupport::holds(
        [&] {
          // The map's frames are delivered throughout, so readiness cannot be missing merely
          // because a change was never passed on.
          link.pump();
          return !scene.item()->isReady();
        },
        500));
    EXPECT_EQ(scene.item()->controller()->geometry(), QRect(-1, -1, 1, 1)) << "never positioned";
  }
}

// A skin loaded without a window, or with the browser hidden, opens no song database and starts no
// thread (iPod discovery, drive watch); the browser's first showing opens them.
TEST_F(BrowserItemTest, CreatingTheItemOpensNothingUntilItShowsInAWindow) {
  registerQmlTypes();
  // The fixture points XDG_DATA_HOME into the temporary folder, so this file can exist only if
  // this test's browser opened it.
  const QString database = dir.filePath("data/Corvane/Velk/Velk.db");
  // The pool threads of the process (iPod discovery, drive and folder watches run on pools of
  // their own); Qt's own threads (D-Bus, the QML loader) come and go with other causes.
  auto threads = [] {
    int pooled = 0;
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      // Linux cuts thread names to 15 characters, and "Thread (pooled)" is exactly 15, so it
      // arrives whole. The file ends in a newline, hence startsWith. A thread that ends between
      // the listing and the opening fails to open and is not counted.
      QFile name("/proc/self/task/" + task + "/comm");
      if (name.open(QIODevice::ReadOnly) && name.readAll().startsWith("Thread (pooled)"))
        ++pooled;
    }
    return pooled;
  };
  // The view is never shown: no drawing threads of its own.
  QQuickWidget view;
  QQmlComponent component(view.engine());
  component.setData(
      "import QtQuick 2.0\nimport Velk 1.0\nItem { width: 400; height: 300\n"
      "Browser { objectName: \"Browser\"; anchors.fill: parent } }\n",
      QUrl());
  ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
  // Counted once the component is compiled, so that loading the QML is not part of the comparison.
  // Idle pool threads may end meanwhile, so the checks below allow fewer threads but not more.
  const int threadsBefore = threads();
  auto* root = qobject_cast<QQuickItem*>(component.create(view.rootContext()));
  ASSERT_NE(root, nullptr);
  auto* item = root->findChild<BrowserDeclarativeItem*>("Browser");
  ASSERT_NE(item, nullptr);
  // An item's visible flag is true even without a window, so visibility alone must not open the
  // browser.
  EXPECT_TRUE(item->isVisible());
  EXPECT_EQ(item->controller(), nullptr) << "no window";
  EXPECT_FALSE(QFileInfo::exists(database));
  EXPECT_LE(threads(), threadsBefore);

  // Hidden before it gets its window, so that having a window without being visible is tested
  // apart from being visible without a window.
  item->setVisible(false);
  view.setContent(QUrl(), &component, root);
  ASSERT_EQ(item->window(), view.quickWindow());
  EXPECT_EQ(item->controller(), nullptr) << "hidden";
  EXPECT_FALSE(QFileInfo::exists(database));
  EXPECT_LE(threads(), threadsBefore);

  item->setVisible(true);
  // Checked without waiting: the controller, its database and its threads must be there when
  // setVisible returns.
  ASSERT_NE(item->controller(), nullptr);
  EXPECT_TRUE(QFileInfo::exists(database));
  EXPECT_GT(threads(), threadsBefore);
  VelkBrowserController* first = item->controller();
  item->setVisible(false);
  item->setVisible(true);
  EXPECT_EQ(item->controller(), first) << "opened once";
}

TEST_F(BrowserItemTest, AClickOnTheSnapshotsPageReachesTheSkinBelowAtTheSamePlace) {
  showSkin();
  ASSERT_TRUE(settle([&] { return controller()->geometry() == itemRectInWindow(); }, 5000));
  // The skin's page below the browser: a mouse area over the item's rectangle, under it.
  QQuickItem* root = gui->view()->rootObject();
  QQmlComponent component(gui->view()->engine());
  // With z at -1 the area lies under the root's other children, so it gets the click only if
  // nothing above it takes it.
  component.setData(
      "import QtQuick 2.0\nMouseArea { property point clickedAt; z: -1\n"
      "onClicked: clickedAt = Qt.point(mouse.x, mouse.y) }\n",
      QUrl());
  auto* below = qobject_cast<QQuickItem*>(component.create(gui->view()->rootContext()));
  ASSERT_NE(below, nullptr);
  // This sets only the visual parent. The object has no owner, so the test deletes it at the end.
  below->setParentItem(root);
  below->setPosition(browser()->position());
  below->setSize(browser()->size());

  trigger("/Engine/Browser/SwitchToSnapshots");
  ASSERT_TRUE(settle([&] { return controller()->rightPane()->currentWidget() == controller()->snapshotsPage(); }));
  QWidget* page = controller()->snapshotsPage();
  // A point off the centre, a third across and half down, so that swapped or shifted coordinates
  // give a different result.
  const QPoint at(page->width() / 3, page->height() / 2);
  QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, at);
  // The point goes from the page to the main window, then into the view, whose coordinates are the
  // scene's, and last into the mouse area. clickedAt starts at (0, 0), so a click that never
  // arrives fails the comparison too.
  const QPoint inView = gui->view()->mapFrom(gui.get(), page->mapTo(gui.get(), at));
  EXPECT_EQ(below->property("clickedAt").toPointF(), below->mapFromScene(QPointF(inView)));
  delete below;
}

TEST_F(BrowserItemTest, QtsToolTipsShowOverTheBrowserOnly) {
  showSkin();
  ASSERT_TRUE(settle([&] { return controller()->geometry() == itemRectInWindow(); }, 5000));
  const QRect area = browser()->browserViewRect();
  EXPECT_EQ(QRect(gui->view()->mapTo(gui.get(), area.topLeft()), area.size()),
            QRect(itemRectInWindow().topLeft(), area.size()));
  // A widget without tool tip text shows nothing on a tool tip event, so the view needs some for
  // either case to mean anything.
  gui->view()->setToolTip("Qt's own");
  for (const bool inside : {false, true}) {
    SCOPED_TRACE(inside);
    QToolTip::hideText();
    const QPoint at = inside ? area.center() : QPoint(area.center().x(), area.top() - 100);
    // The event is sent directly, so the test does not depend on the hover delay.
    QHelpEvent help(QEvent::ToolTip, at, gui->view()->mapToGlobal(at));
    QCoreApplication::sendEvent(gui->view(), &help);
    // settle returns false when its time runs out, which is the expected result outside the
    // browser: 300 ms without a tip there, up to 5000 ms for one to appear inside.
    EXPECT_EQ(settle([&] { return QToolTip::isVisible(); }, inside ? 5000 : 300), inside);
  }
  QToolTip::hideText();
}

TEST_F(BrowserItemTest, HoveringASongNamesItsPathAsTheSkinsToolTip) {
  const QString first = musicWav("a.wav");
  const QString second = musicWav("b.wav");
  showSkin();
  showMusic(2);
  // visualRect is in the viewport's coordinates, so the mouse is moved over the viewport and not
  // over the list itself.
  const QRect row = list()->visualRect(songs()->index(0, 1));
  QTest::mouseMove(list()->viewport(), row.center());
  ASSERT_TRUE(settle([&] { return !gui->scriptRoot()->toolTip().isEmpty(); }, 5000));
  const QString hovered = songs()->itemAt(0)->song()->path();
  EXPECT_EQ(gui->scriptRoot()->toolTip(), hovered);
  // The order of the two rows is not fixed, so either file may be the first.
  EXPECT_TRUE(hovered == first || hovered == second) << hovered.toStdString();
}

// ---- Stored states ---------------------------------------------------------------------------------

TEST_F(BrowserItemTest, TheHeaderStateRestoresOrFallsBackToTheDefaultWidths) {
  showSkin();
  QHeaderView* header = list()->header();
  // Pairs of section and width. Sections 6, 8, 9, 10 and 14 are not compared.
  const std::vector<std::pair<int, int>> defaults = {{0, 160}, {1, 160}, {2, 160}, {3, 64},  {4, 64},  {5, 40},
                                                     {7, 80},  {11, 40}, {12, 80}, {13, 40}, {15, 160}};
  auto hasDefaults = [&] {
    for (const auto& [section, width] : defaults)
      if (header->sectionSize(section) != width)
        return false;
    return true;
  };
  EXPECT_TRUE(hasDefaults()) << "an empty stored state";
  ASSERT_TRUE(log.warnings().filter("Error restoring").isEmpty());

  // Resizing a column writes the state.
  header->resizeSection(0, 230);
  link.pump();
  const QByteArray stored =
      engineProperty("/Engine/Browser/HeaderState")->translatorAs<ByteArrayTranslator>()->bytearray();
  EXPECT_EQ(stored, header->saveState());

  struct Case {
    const char* name;
    QByteArray bytes;
    // A first width of 160 also means that all the default widths are expected, not just that of
    // section 0.
    int firstWidth;
    bool warned;
  };
  const Case cases[] = {
      {"invalid bytes", QByteArray("not a header"), 160, true},
      {"a stored state", stored, 230, false},
      {"empty bytes", QByteArray(), 160, false},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    // 99 is neither 160 nor 230, so each case has to change the width to pass. The resize also
    // stores a state, so the bytes set next differ from those held.
    header->resizeSection(0, 99);
    link.pump();
    // Cleared after the resize was delivered, so that only warnings from the restore are counted.
    log.clear();
    engineProperty("/Engine/Browser/HeaderState")->translatorAs<ByteArrayTranslator>()->setBytearray(each.bytes);
    link.pump();
    EXPECT_EQ(header->sectionSize(0), each.firstWidth);
    if (each.firstWidth == 160)
      EXPECT_TRUE(hasDefaults());
    EXPECT_EQ(log.warnings().filter("Error restoring Browser File List header state").size(), each.warned ? 1 : 0);
  }
}

TEST_F(BrowserItemTest, TheSplitterStateRestoresOrFallsBackToItsDefaultSizes) {
  showSkin();
  VelkBrowserController* splitter = controller();
  splitter->setSizes({400, 600});
  const QByteArray moved = splitter->saveState();
  // Read back because the splitter fits 400 and 600 to its real width, so the sizes it keeps may
  // be others.
  const QList<int> movedSizes = splitter->sizes();
  // The junk comes first: it has to move the splitter off its present sizes, and the stored state
  // then has to bring them back.
  for (const QByteArray& bytes : {QByteArray("junk"), moved}) {
    engineProperty("/Engine/Browser/SplitterState")->translatorAs<ByteArrayTranslator>()->setBytearray(bytes);
    link.pump();
    if (bytes == moved) {
      EXPECT_EQ(splitter->sizes(), movedSizes);
    } else {
      // 220 : 1060, as far as the browser's width allows.
      const QList<int> sizes = splitter->sizes();
      // 220 / 1280 is about 0.172, so shares from 0.152 to 0.192 pass. The moved position, at
      // about 0.4, does not.
      EXPECT_NEAR(double(sizes[0]) / (sizes[0] + sizes[1]), 220.0 / 1280, 0.02) << sizes[0] << " " << sizes[1];
    }
  }
}

TEST_F(BrowserItemTest, DestroyingTheItemStoresTheHeaderAndTheTreesFolderFirst) {
  showSkin();
  const QModelIndex music = controller()->browserModel()->rootIndex("/Music/");
  tree()->setCurrentIndex(music);
  // Copied now, as the model and its items may be gone once the browser is deleted.
  const QString folder = controller()->itemFromIndex(music)->folder()->path();
  ASSERT_FALSE(folder.isEmpty());
  QPointer<VelkBrowserController> widget = controller();
  // A width the header's signals do not report: only the item's last save can store it.
  list()->header()->blockSignals(true);
  list()->header()->resizeSection(2, 211);
  list()->header()->blockSignals(false);
  delete browser();
  EXPECT_TRUE(widget.isNull());
  link.pump();
  // The browser's own header is gone, so a bare one over 16 columns decodes the stored bytes.
  QStandardItemModel columns(1, 16);
  QHeaderView stored(Qt::Horizontal);
  stored.setModel(&columns);
  EXPECT_TRUE(stored.restoreState(
      engineProperty("/Engine/Browser/HeaderState")->translatorAs<ByteArrayTranslator>()->bytearray()));
  EXPECT_EQ(stored.sectionSize(2), 211);
  EXPECT_EQ(engineText("/Engine/Browser/LastCurrentLocationItem"), folder);
}

/// Counts the palette changes the browser's widget receives.
struct PaletteChanges : QObject {
  bool eventFilter(QObject*, QEvent* event) override {
    count += event->type() == QEvent::PaletteChange;
    // False lets the event go on to the widget, so counting does not change how it is dressed.
    return false;
  }
  int count = 0;
};

TEST_F(BrowserItemTest, ABurstOfSchemeChangesDressesTheBrowserOnce) {
  showSkin();
  ASSERT_TRUE(settle([&] { return browser()->isReady(); }));
  PaletteChanges changes;
  // Installed once the browser is ready, so its first dressing is not counted.
  controller()->installEventFilter(&changes);
  int shade = 0;
  const QStringList paths = BrowserDeclarativeItem::schemeColourPaths();
  ASSERT_EQ(paths.size(), 16);
  // The path at index i gets the hue 20 * (i + 1): index 9 gets 200, index 12 gets 260, index 13
  // gets 280 and the last 320, still below 360. The expected colours below therefore rest on the
  // order of the paths.
  for (const QString& path : paths)
    setStringState(link.a.map.get(), path, QColor::fromHsv(shade += 20, 200, 200).name());
  EXPECT_TRUE(settle(
      [&] { return controller()->palette().color(QPalette::Base).rgb() == QColor::fromHsv(200, 200, 200).rgb(); },
      5000));
  EXPECT_TRUE(TestSupport::holds([&] { return changes.count == 1; }, 300)) << changes.count;
  EXPECT_EQ(controller()->palette().color(QPalette::Inactive, QPalette::Highlight).rgb(),
            QColor::fromHsv(260, 200, 200).rgb());
  EXPECT_EQ(list()->header()->palette().color(QPalette::ButtonText).rgb(), QColor::fromHsv(280, 200, 200).rgb());
  controller()->removeEventFilter(&changes);
}

}  // namespace
