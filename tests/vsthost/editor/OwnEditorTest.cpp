// The plug-in's own editor in a real X window (Xvfb): the window hands the plug-in its editor
// widget's X window, sizes and centres itself from the plug-in's rectangle, idles the editor, and
// applies size requests the plug-in makes while processing audio on the main thread.

#include "WindowTestSupport.h"

#include "vsthost/EditorWidget.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>

#include <X11/Xlib.h>

using Velk::VstExchange::HostSlot;
using VstHostTest::waitUntil;
using VstHostTest::WindowHost;

namespace {

// The X window the plug-in says it made, and on which parent.
bool editorWindows(WindowHost& host, unsigned long* parent, unsigned long* child) {
  const QStringList lines = host.windowLog().filter(QRegularExpression("^editor "));
  // Exactly one line is wanted: none means the editor was not opened, two that it was opened
  // twice. On false the outputs are left as they were.
  if (lines.size() != 1)
    return false;
  const QStringList fields = lines[0].split(' ');
  *parent = fields.value(1).toULong();
  *child = fields.value(2).toULong();
  return true;
}

bool hasChild(unsigned long parent, unsigned long child) {
  // A separate connection can ask about the plug-in's window, because the plug-in calls XSync
  // before it logs the ids.
  Display* display = XOpenDisplay(nullptr);
  if (!display)
    return false;
  Window root = 0, parentOfParent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  bool found = false;
  if (XQueryTree(display, parent, &root, &parentOfParent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i)
      found = found || children[i] == child;
    XFree(children);
  }
  XCloseDisplay(display);
  return found;
}

int idleCount(WindowHost& host) {
  return host.windowLog().filter(QRegularExpression("^idle$")).size();
}

// Records on which thread the watched widget was resized.
class ResizeWatch : public QObject {
public:
  bool eventFilter(QObject*, QEvent* event) override {
    // The filter runs on the thread that delivers the event; thread() is the one the watch was
    // made on, here the test's main thread.
    if (event->type() == QEvent::Resize && QThread::currentThread() != thread())
      ++offThread;
    return false;
  }
  int offThread = 0;
};

}  // namespace

TEST(VstOwnEditor, ThePluginDrawsIntoTheEditorWidgetsWindowSizedAndCentredByItsRectangle) {
  // The test compares real X window ids, which a platform such as offscreen does not give.
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  WindowHost host("editor");
  ASSERT_TRUE(host.ok());
  Velk::EditorWidget* editor = host.window().editorWidget();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->objectName(), "EditorWidget");
  EXPECT_EQ(host.child<QWidget>("parameterGrid"), nullptr);

  unsigned long parent = 0, child = 0;
  ASSERT_TRUE(editorWindows(host, &parent, &child));
  EXPECT_EQ(parent, editor->winId());
  EXPECT_TRUE(hasChild(parent, child));

  // The plug-in's rectangle is top 0, left 0, bottom 200, right 300, so 300 wide and 200 high.
  // Equal minimum and maximum fix the size.
  EXPECT_EQ(editor->minimumSize(), QSize(300, 200));
  EXPECT_EQ(editor->maximumSize(), QSize(300, 200));
  const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
  const QWidget& window = host.window();
  EXPECT_EQ(window.pos(), QPoint((desktop.width() - window.width()) / 2, (desktop.height() - window.height()) / 2));

  host.deleteWindow();
  // windowLog() reads the file and needs no window. The blank after 15 keeps opcodes such as 150
  // from matching.
  EXPECT_EQ(host.windowLog().filter(QRegularExpression("^dispatch 15 ")).size(), 1);
}

TEST(VstOwnEditor, TheEditorIdlesOnItsTimerAndRightAfterAProgramChange) {
  WindowHost host("editor");
  ASSERT_TRUE(host.ok());
  const int before = idleCount(host);
  // Three more calls than before show a repeating timer, not a single idle call at opening.
  EXPECT_TRUE(waitUntil([&] { return idleCount(host) >= before + 3; }));

  // The test does not go back to the event loop between the signal and reading the log, so the
  // idle call looked for below does not come from the timer.
  emit host.child<QComboBox>("programComboBox")->activated(1);
  const QStringList lines = host.windowLog();
  // The numbers are opcode, index and value, the value being the entry chosen above.
  const int change = lines.lastIndexOf("dispatch 2 0 1");
  ASSERT_GE(change, 0);
  EXPECT_EQ(lines.value(change + 1), "idle");
}

TEST(VstOwnEditor, ASizeRequestFromTheAudioThreadResizesTheEditorOnTheMainThread) {
  // Blocks count from 0, so the request comes with the second of the three blocks below.
  WindowHost host("editor", "sizeat=400x300@1");
  ASSERT_TRUE(host.ok());
  Velk::EditorWidget* editor = host.window().editorWidget();
  ASSERT_NE(editor, nullptr);
  ResizeWatch watch;
  editor->installEventFilter(&watch);
  ASSERT_TRUE(host.showWindow());

  ASSERT_TRUE(host.engine().handshake());
  std::vector<float> in(64, 0.25f);
  for (int block = 0; block < 3; ++block)
    ASSERT_TRUE(host.engine().processBlock(in.data(), in.data(), 64, 44100.0, nullptr, nullptr));
  EXPECT_TRUE(waitUntil([&] { return editor->size() == QSize(400, 300); }));
  EXPECT_EQ(editor->minimumSize(), QSize(400, 300));
  EXPECT_EQ(editor->maximumSize(), QSize(400, 300));
  EXPECT_EQ(watch.offThread, 0);
}

TEST(VstOwnEditor, LearningChangesOnlyTheStatusBar) {
  WindowHost host("editor");
  ASSERT_TRUE(host.ok());
  host.engine().control([](HostSlot& slot) {
    slot.learnMode = Velk::VstExchange::kLearnKnob;
    slot.learnRequestCounter = 1;
  });
  auto* prompt = host.child<QLabel>("promptLabel");
  EXPECT_TRUE(waitUntil([&] { return prompt->text() == "Please hit the Knob you want to bind to"; }));
  // The window is not shown in this test, so isVisible() would be false; isVisibleTo() leaves the
  // window's own state out.
  EXPECT_TRUE(host.child<QWidget>("cancelButton")->isVisibleTo(&host.window()));
  EXPECT_TRUE(host.window().editorWidget()->isEnabled());
  EXPECT_EQ(host.child<QWidget>("parameterGrid"), nullptr);
}
