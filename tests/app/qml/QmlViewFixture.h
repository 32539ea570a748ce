#pragma once
// A skin in a real window: the test writes its files into a skin folder of its own, shows a QML
// file in the panel's view (with the context object "Velk" over that folder) and probes the pixels
// of the grabbed frame. QmlViewOn puts the window on top of another fixture, whose context object
// it shows.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/panel/VelkDeclarativeView.h"
#include "app/panel/VelkScriptRoot.h"
#include "app/shell/panel/LocalStateMap.h"
#include "app/shell/panel/QuickItems.h"
#include "fakes/FakePanelServices.h"
#include "support/WaitUntil.h"

template <class Base>
class QmlViewOn : public Base {
protected:
  QmlViewOn() {
    QDir(skinFiles.path()).mkpath("skin/Svg");
    QDir(skinFiles.path()).mkpath("skin/Images");
  }

  QString skinFolder() const { return skinFiles.filePath("skin"); }

  /// Writes a file of the skin (a name relative to the skin folder); false when it cannot.
  bool writeSkinFile(const QString& name, const QByteArray& contents) {
    QFile file(QDir(skinFolder()).filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
  }

  /// Shows the QML as the skin's file "View.qml" with the context object and waits until the
  /// window has drawn it.
  QQuickItem* showWith(VelkScriptRoot* context, const QByteArray& qml) {
    if (!writeSkinFile("View.qml", qml))
      return nullptr;
    view = std::make_unique<VelkDeclarativeView>(context, nullptr);
    frames = 0;
    view->setSource(QUrl::fromLocalFile(QDir(skinFolder()).filePath("View.qml")));
    if (view->status() != QQuickWidget::Ready) {
      for (const QQmlError& error : view->errors())
        ADD_FAILURE() << error.toString().toStdString();
      return nullptr;
    }
    QObject::connect(view->quickWindow(), &QQuickWindow::afterRendering, [this] { ++frames; });
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()) || !TestSupport::waitUntil([&] { return frames > 0; }))
      return nullptr;
    return view->rootObject();
  }

  /// Waits for the next frame the window draws.
  bool waitForFrame() {
    const int before = frames;
    return TestSupport::waitUntil([&] { return frames > before; });
  }

  /// Waits until the window has drawn all it was asked for (no frame for a while): under Qt Quick's
  /// software renderer a view shown again in the same process can draw its first picture twice.
  bool settle() {
    return TestSupport::waitUntil([&] {
      const int drawn = frames;
      return TestSupport::holds([&] { return frames == drawn; }, 200);
    });
  }

  /// Asks every item to repaint and waits until the window has drawn them.
  QImage repaintAndGrab() {
    repaintAll(view->rootObject());
    waitForFrame();
    return view->grabFramebuffer();
  }

  template <typename Item>
  Item* item(const char* name) const {
    QQuickItem* found = findItem(view->rootObject(), name);
    return qobject_cast<Item*>(found);
  }

  QTemporaryDir skinFiles;
  std::unique_ptr<VelkDeclarativeView> view;
  int frames = 0;

private:
  static void repaintAll(QQuickItem* item) {
    item->update();
    for (QQuickItem* child : item->childItems())
      repaintAll(child);
  }
};

class QmlViewFixture : public QmlViewOn<::testing::Test> {
protected:
  QmlViewFixture() { services.skin = skinFolder(); }
  // The view shows the context object: it goes first.
  ~QmlViewFixture() override { view.reset(); }

  QQuickItem* show(const QByteArray& qml) { return showWith(&root, qml); }

  LocalStateMap states;
  FakePanelServices services;
  VelkScriptRoot root{states.map(), &services, nullptr};
};
