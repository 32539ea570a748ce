// The skin's drag and drop zones in a real window: the real pointer (xdotool on the Xvfb display)
// presses on a DragZone and moves, Qt's X11 drag loop carries the deck to a DropZone of the same
// window, and drops from other programs arrive as the drag events the window gets, each with its
// own data.

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <vector>

#include "QmlViewFixture.h"
#include "app/qml/QmlDragZone.h"
#include "app/qml/QmlDropZone.h"
#include "platform/files/NativeNames.h"
#include "support/XPointer.h"

namespace {

using TestSupport::holds;
using TestSupport::waitUntil;

/// What reaches the view itself: presses, releases, mouse moves and the drags passing over it.
class ViewEvents : public QObject {
public:
  explicit ViewEvents(QWidget* view) { view->installEventFilter(this); }

  int presses = 0;
  int releases = 0;
  QPoint lastMove;
  QPoint lastDragAt;

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        ++presses;
        break;
      case QEvent::MouseButtonRelease:
        ++releases;
        break;
      case QEvent::MouseMove:
        lastMove = static_cast<QMouseEvent*>(event)->pos();
        break;
      case QEvent::DragEnter:
      case QEvent::DragMove:
        lastDragAt = static_cast<QDropEvent*>(event)->pos();
        break;
      default:
        break;
    }
    return false;
  }
};

/// The hand during a drag. The drag loop runs inside the event the test waits on, so the hand runs
/// from a timer in that loop: it notes the drag once it exists, moves the pointer along the route
/// (view coordinates), each step once the view has seen the drag arrive at the previous one, and
/// lets go of the button at the end.
class DragHand : public QObject {
public:
  DragHand(QWidget* view, ViewEvents* events, QVector<QPoint> route)
      : _view(view), _events(events), _route(std::move(route)) {
    // Qt may keep an ended drag for a while.
    for (QDrag* ended : view->findChildren<QDrag*>())
      _ended.push_back(ended);
    QObject::connect(&_timer, &QTimer::timeout, this, [this] { _step(); });
    _timer.start(5);
  }

  bool started = false;
  bool released = false;
  QObject* source = nullptr;
  QImage picture;
  QPoint hotSpot;
  QStringList formats;
  QByteArray payload;

private:
  void _step() {
    if (!started) {
      QDrag* drag = nullptr;
      for (QDrag* each : _view->findChildren<QDrag*>())
        if (std::find(_ended.begin(), _ended.end(), each) == _ended.end())
          drag = each;
      if (!drag)
        return;
      started = true;
      source = drag->source();
      picture = drag->pixmap().toImage();
      hotSpot = drag->hotSpot();
      formats = drag->mimeData()->formats();
      payload = drag->mimeData()->data(QmlDropZone::kDeckFormat);
    }
    if (released)
      return;
    if (_next > 0 && _events->lastDragAt != _route.at(_next - 1))
      return;  // the drag has not arrived yet
    if (_next == _route.size()) {
      released = ScreenPointer::xdotool({"mouseup", "1"});
      return;
    }
    ScreenPointer::xdotool({"mousemove", QString::number(_view->mapToGlobal(_route.at(_next)).x()),
                            QString::number(_view->mapToGlobal(_route.at(_next)).y())});
    ++_next;
  }

  QWidget* const _view;
  ViewEvents* const _events;
  const QVector<QPoint> _route;
  int _next = 0;
  QTimer _timer;
  std::vector<QPointer<QDrag>> _ended;
};

// A picture with a child of its own, a zone for deck 2 and one whose deck was never written, above
// a mouse area that counts the presses it gets, and a drop zone beside them.
const QByteArray kZones =
    "import QtQuick 2.0\nimport Velk 1.0\n"
    "Item { id: root; width: 420; height: 300\n"
    "  property int pressesBelow: 0\n"
    "  MouseArea { anchors.fill: parent; onPressed: root.pressesBelow += 1 }\n"
    "  Rectangle { id: picture; objectName: 'picture'; x: 10; y: 240; width: 100.7; height: 40.2; color: '#ff0000'\n"
    "    Rectangle { x: 60; width: 40; height: 40; color: '#0000ff' } }\n"
    "  DragZone { objectName: 'zone'; width: 150; height: 100; deckIndex: 2; allowDrag: true; dragItem: picture }\n"
    "  DragZone { objectName: 'fresh'; y: 110; width: 150; height: 100; allowDrag: true; dragItem: picture }\n"
    "  DropZone { objectName: 'drop'; x: 220; width: 200; height: 300 } }\n";

class DragDropTest : public QmlViewFixture {
protected:
  void SetUp() override {
    showAtTopLeft(kZones);
    drop = item<QmlDropZone>("drop");
    picture = item<QQuickItem>("picture");
    ASSERT_NE(drop, nullptr);
    ASSERT_NE(picture, nullptr);
  }
  void TearDown() override { ScreenPointer::xdotool({"mouseup", "1"}); }

  /// Shows the skin in the screen's top left corner, where view and screen coordinates agree.
  void showAtTopLeft(const QByteArray& qml) {
    events.reset();
    ASSERT_NE(show(qml), nullptr);
    view->move(0, 0);
    ASSERT_TRUE(waitUntil([&] { return view->mapToGlobal(QPoint(0, 0)) == QPoint(0, 0); }));
    events = std::make_unique<ViewEvents>(view.get());
  }

  /// Presses the left button at the middle of the item and waits until the view has the press.
  void pressOn(QQuickItem* target) {
    const QPoint at = centreOf(target);
    ASSERT_TRUE(ScreenPointer::moveTo(view->mapToGlobal(at)));
    const int before = events->presses;
    ASSERT_TRUE(ScreenPointer::xdotool({"mousedown", "1"}));
    ASSERT_TRUE(waitUntil([&] { return events->presses > before; }));
    pressedAt = at;
  }
  /// Lets go of the button and waits until the view has the release.
  void release() {
    const int before = events->releases;
    ASSERT_TRUE(ScreenPointer::xdotool({"mouseup", "1"}));
    ASSERT_TRUE(waitUntil([&] { return events->releases > before; }));
  }
  int pressesBelow() const { return view->rootObject()->property("pressesBelow").toInt(); }

  std::unique_ptr<ViewEvents> events;
  QmlDropZone* drop = nullptr;
  QQuickItem* picture = nullptr;
  QPoint pressedAt;
};

TEST_F(DragDropTest, AMoveOfTheStartDragDistanceDragsTheDeckOntoTheDropZone) {
  const int distance = QApplication::startDragDistance();
  ASSERT_GT(distance, 1);
  enum Route { DropIt, LeaveAgain, NoDrag };
  struct Case {
    const char* name;
    const char* zone;
    QPoint move;
    bool allowDrag;
    bool withItem;
    Route route;
    const char* payload;
    std::optional<int> dropped;
  };
  const Case cases[] = {
      {"deck 2", "zone", {distance, 0}, true, true, DropIt, "02000000", 2},
      {"both axes count", "zone", {distance / 2, distance - distance / 2}, true, true, DropIt, "02000000", 2},
      {"index never written", "fresh", {0, distance}, true, true, DropIt, "ffffffff", -1},
      {"out again", "zone", {distance, 0}, true, true, LeaveAgain, "02000000", std::nullopt},
      {"one pixel less", "zone", {distance - 1, 0}, true, true, NoDrag, nullptr, std::nullopt},
      {"not allowed", "zone", {distance, 0}, false, true, NoDrag, nullptr, std::nullopt},
      {"no drag item", "zone", {distance, 0}, true, false, NoDrag, nullptr, std::nullopt},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    auto* zone = item<QmlDragZone>(each.zone);
    ASSERT_NE(zone, nullptr);
    zone->setAllowDrag(each.allowDrag);
    zone->setDragItem(each.withItem ? picture : nullptr);
    QSignalSpy files(drop, &QmlDropZone::fileDropped);
    QSignalSpy decks(drop, &QmlDropZone::instantDoubleDropped);
    QSignalSpy entered(drop, &QmlDropZone::dragEnter);
    QSignalSpy left(drop, &QmlDropZone::dragLeave);
    QVector<QPoint> route{centreOf(drop)};
    if (each.route == LeaveAgain)
      route.push_back(centreOf(zone));
    DragHand hand(view.get(), events.get(), route);

    pressOn(zone);
    ASSERT_TRUE(ScreenPointer::moveBy(each.move.x(), each.move.y()));
    if (each.route == NoDrag) {
      ASSERT_TRUE(waitUntil([&] { return events->lastMove == pressedAt + each.move; }));
      EXPECT_TRUE(holds([&] { return !hand.started; }, 500));
      release();
    } else {
      // The drop, or the release outside the drop zone, ends the drag loop this wait runs in.
      // The hand lets go inside the drag loop, so this wait sees the release only once the loop ended.
      ASSERT_TRUE(waitUntil([&] { return hand.released; }, 20000));
      ASSERT_TRUE(hand.started);
      EXPECT_EQ(hand.source, view.get());
      EXPECT_EQ(hand.formats, QStringList{QmlDropZone::kDeckFormat});
      EXPECT_EQ(hand.payload.toHex(), QByteArray(each.payload));
      // 100.7 x 40.2 units, truncated; held at the middle of the bottom edge.
      EXPECT_EQ(hand.picture.size(), QSize(100, 40));
      EXPECT_EQ(hand.hotSpot, QPoint(50, 40));
      EXPECT_EQ(QColor(hand.picture.pixel(20, 20)), QColor(255, 0, 0));
      EXPECT_EQ(QColor(hand.picture.pixel(85, 20)), QColor(0, 0, 255));  // the picture's child
    }
    if (each.dropped) {
      ASSERT_EQ(decks.count(), 1);
      EXPECT_EQ(decks.at(0).at(0).toInt(), *each.dropped);
    } else {
      EXPECT_EQ(decks.count(), 0);
    }
    EXPECT_EQ(files.count(), 0);
    EXPECT_EQ(entered.count(), 0);
    EXPECT_EQ(left.count(), 0);
    EXPECT_EQ(pressesBelow(), 0) << "the zone keeps every press";
    zone->setAllowDrag(true);
    zone->setDragItem(picture);
  }
}

TEST_F(DragDropTest, EveryWriteOfTheDeckIndexIsAnnounced) {
  auto* zone = item<QmlDragZone>("zone");
  QSignalSpy changed(zone, &QmlDragZone::deckIndexChanged);
  zone->setDeckIndex(2);
  zone->setDeckIndex(2);
  zone->setDeckIndex(3);
  EXPECT_EQ(changed.count(), 3);
  EXPECT_EQ(zone->deckIndex(), 3);
  EXPECT_EQ(item<QmlDragZone>("fresh")->deckIndex(), -1);
}

QMimeData* mimeData(const QList<QUrl>& urls, const char* text, const QByteArray& deck) {
  auto* data = new QMimeData;
  if (!urls.isEmpty())
    data->setUrls(urls);
  if (text)
    data->setText(text);  // after the URLs: it replaces the text they bring
  if (!deck.isNull())
    data->setData(QmlDropZone::kDeckFormat, deck);
  return data;
}

TEST_F(DragDropTest, DropsFromOtherProgramsAreTakenOrRefusedByWhatTheyOffer) {
  const QUrl file = QUrl("file:///music/x.wav");
  const QUrl other = QUrl("file:///music/y.wav");
  const QUrl web = QUrl("http://example.org/x.wav");
  // A file manager escapes the name's own bytes, which need not be valid UTF-8.
  const QUrl latin1 = QUrl::fromEncoded("file:///music/%E9t%E9.wav");
  struct Case {
    const char* name;
    QList<QUrl> urls;
    const char* text;
    QByteArray deck;
    bool taken;
    std::optional<QString> file;
    std::optional<int> deckIndex;
  };
  const Case cases[] = {
      {"one file", {file}, nullptr, {}, true, "/music/x.wav", std::nullopt},
      {"a file named by bytes",
       {latin1},
       nullptr,
       {},
       true,
       Velk::decodeFileName("/music/\xE9t\xE9.wav"),
       std::nullopt},
      {"two files", {file, other}, nullptr, {}, false, std::nullopt, std::nullopt},
      {"a deck", {}, nullptr, QByteArray::fromHex("02000000"), true, std::nullopt, 2},
      {"a negative deck", {}, nullptr, QByteArray::fromHex("feffffff"), true, std::nullopt, -2},
      {"a longer deck payload", {}, nullptr, QByteArray::fromHex("0300000099"), true, std::nullopt, 3},
      {"a deck payload of 2 bytes", {}, nullptr, QByteArray::fromHex("0200"), true, std::nullopt, std::nullopt},
      {"an empty deck payload", {}, nullptr, QByteArray(""), true, std::nullopt, std::nullopt},
      {"one file and a deck", {file}, nullptr, QByteArray::fromHex("02000000"), true, "/music/x.wav", std::nullopt},
      {"two files and a deck", {file, other}, nullptr, QByteArray::fromHex("01000000"), true, std::nullopt, 1},
      {"a link with its text", {web}, "http://example.org/x.wav", {}, false, std::nullopt, std::nullopt},
      {"a file with its text", {file}, "/music/x.wav", {}, true, "/music/x.wav", std::nullopt},
      {"text alone", {}, "hello", {}, false, std::nullopt, std::nullopt},
      {"a deck with text", {}, "2", QByteArray::fromHex("02000000"), false, std::nullopt, std::nullopt},
      {"a link without text", {web}, nullptr, {}, true, QString(""), std::nullopt},
      {"nothing known", {}, nullptr, {}, false, std::nullopt, std::nullopt},
  };
  const QPoint at = centreOf(drop);
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    const std::unique_ptr<QMimeData> data(mimeData(each.urls, each.text, each.deck));
    QSignalSpy files(drop, &QmlDropZone::fileDropped);
    QSignalSpy decks(drop, &QmlDropZone::instantDoubleDropped);
    QSignalSpy entered(drop, &QmlDropZone::dragEnter);
    QSignalSpy left(drop, &QmlDropZone::dragLeave);

    QDragEnterEvent enter(at, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &enter);
    QDragMoveEvent move(at, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &move);
    EXPECT_EQ(move.isAccepted(), each.taken);
    if (move.isAccepted()) {
      QDropEvent dropped(at, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(view.get(), &dropped);
    } else {
      QDragLeaveEvent leave;
      QApplication::sendEvent(view.get(), &leave);
    }
    if (each.file) {
      ASSERT_EQ(files.count(), 1);
      EXPECT_EQ(files.at(0).at(0).toString(), *each.file);
    } else {
      EXPECT_EQ(files.count(), 0);
    }
    if (each.deckIndex) {
      ASSERT_EQ(decks.count(), 1);
      EXPECT_EQ(decks.at(0).at(0).toInt(), *each.deckIndex);
    } else {
      EXPECT_EQ(decks.count(), 0);
    }
    EXPECT_EQ(entered.count() + left.count(), 0);
  }
}

// The skin hands the zone its picture once and then unloads it: the zone is not told.
const QByteArray kUnloadedPicture =
    "import QtQuick 2.0\nimport Velk 1.0\n"
    "Item { width: 300; height: 200\n"
    "  Loader { id: loader; objectName: 'loader'; y: 120\n"
    "    sourceComponent: Rectangle { objectName: 'picture'; width: 100; height: 40; color: 'red' } }\n"
    "  DragZone { id: zone; objectName: 'zone'; width: 150; height: 100; deckIndex: 1; allowDrag: true }\n"
    "  Component.onCompleted: zone.dragItem = loader.item }\n";

TEST_F(DragDropTest, AZoneWhosePictureWasDestroyedStartsNoDrag) {
  showAtTopLeft(kUnloadedPicture);
  auto* zone = item<QmlDragZone>("zone");
  QPointer<QQuickItem> unloaded = item<QQuickItem>("picture");
  ASSERT_NE(unloaded, nullptr);
  ASSERT_EQ(zone->dragItem(), unloaded.data());
  item<QQuickItem>("loader")->setProperty("active", false);
  ASSERT_TRUE(waitUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return unloaded.isNull();
  }));
  EXPECT_EQ(zone->dragItem(), nullptr);

  DragHand hand(view.get(), events.get(), {QPoint(250, 150)});
  pressOn(zone);
  ASSERT_TRUE(ScreenPointer::moveBy(QApplication::startDragDistance() * 2, 0));
  ASSERT_TRUE(waitUntil([&] { return events->lastMove.x() >= pressedAt.x() + QApplication::startDragDistance(); }));
  EXPECT_TRUE(holds([&] { return !hand.started; }, 500));
  release();
}

}  // namespace
