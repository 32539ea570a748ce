// The debug log window: numbering, filters, the 201-line list against the complete file, colours,
// log-file switching, messages from other threads, nested messages, and its end while other threads
// still write.

#include <QCoreApplication>
#include <QFile>
#include <QListWidget>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "ShellTestSupport.h"
#include "app/shell/MixerDebugWindow.h"

namespace {

// Messages are sent through Qt's logging macros or straight into the window, and the outcome is
// compared in up to three places: the window's line count, the rows of its list and the log file
// read back from disk. The window receives Qt's messages for as long as it exists, so a line
// logged on the test's own thread can be checked at once. A line from another thread arrives only
// when the event loop runs or the window is destroyed. The fixture gives each test a window that
// starts numbering at 1.
class DebugWindowTest : public ShellTest::ShellEnvironment {
protected:
  // The base class goes first because the log path is built from its scratch folder.
  void SetUp() override {
    ShellEnvironment::SetUp();
    logPath = QString::fromStdString(scratchFolder()) + "/PanelLog.log";
    window = std::make_unique<MixerDebugWindow>(logPath);
  }
  // The window goes before the environment that it logs into is taken down.
  void TearDown() override {
    window.reset();
    ShellEnvironment::TearDown();
  }

  QStringList listLines() const {
    QStringList lines;
    for (int row = 0; row < window->debugOutput->count(); ++row)
      lines << window->debugOutput->item(row)->text();
    return lines;
  }
  // Decodes the file as UTF-8. A file that can't be opened gives an empty list, just like an empty
  // file, so comparing against expected lines also catches a missing log.
  QStringList fileLines(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
      return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    // Each line ends in a newline, so "a\nb\n" splits into "a", "b" and an empty tail; the tail is
    // no line.
    if (!lines.isEmpty() && lines.last().isEmpty())
      lines.removeLast();
    return lines;
  }

  QString logPath;
  std::unique_ptr<MixerDebugWindow> window;
};

TEST_F(DebugWindowTest, FilteredMessagesAreDroppedWithoutANumber) {
  struct Case {
    const char* filters;
    const char* text;
    bool dropped;
  };
  const Case cases[] = {
      {"Pipe,,TIMER", "PIPE full", true},      {"Pipe,,TIMER", "the timer fired", true},
      {"Pipe,,TIMER", "pipes are fine", true}, {"Pipe,,TIMER", "nothing to see", false},
      {"Pipe, TIMER", "TIMER alone", false},  // the filter is " timer", with its space
      {"Pipe, TIMER", "a TIMER", true},        {"", "PIPE full", false},
  };
  int accepted = 0;
  for (const Case& c : cases) {
    // The window stays the same between cases, so a changed setting has to take effect with the
    // next message.
    setSetting("PanelDebugWindowFilters", c.filters);
    qDebug("%s", c.text);
    if (!c.dropped)
      ++accepted;
    EXPECT_EQ(window->lineCount(), accepted) << c.filters << " / " << c.text;
    EXPECT_EQ(listLines().size(), accepted);
    if (!c.dropped) {
      EXPECT_EQ(listLines().last(), QStringLiteral("[%1] Debug: %2").arg(accepted).arg(c.text));
    }
  }
  EXPECT_EQ(fileLines(logPath), listLines());
}

TEST_F(DebugWindowTest, TheListKeepsTheLast201LinesAndTheFileAllOfThem) {
  for (int message = 1; message <= 250; ++message)
    qDebug("message %d", message);
  const QStringList lines = listLines();
  ASSERT_EQ(lines.size(), 201);
  // 250 messages less the 201 kept leaves 49 gone from the top, so the list starts at message 50.
  EXPECT_EQ(lines.first(), "[50] Debug: message 50");
  EXPECT_EQ(lines.last(), "[250] Debug: message 250");
  const QStringList file = fileLines(logPath);
  ASSERT_EQ(file.size(), 250);
  for (int message = 1; message <= 250; ++message)
    ASSERT_EQ(file[message - 1], QStringLiteral("[%1] Debug: message %1").arg(message));
}

TEST_F(DebugWindowTest, EachTypeHasItsPrefixAndColour) {
  struct Case {
    QtMsgType type;
    const char* prefix;
    QColor colour;
  };
  const Case cases[] = {
      {QtDebugMsg, "Debug: ", QColor(200, 255, 200)},
      {QtWarningMsg, "Warning: ", QColor(255, 225, 74)},
      {QtCriticalMsg, "Critical: ", QColor(220, 59, 62)},
      {QtInfoMsg, "", QColor(Qt::white)},  // Qt 5's type 4, unknown to the window
      {QtMsgType(7), "", QColor(Qt::white)},
  };
  int line = 0;
  for (const Case& c : cases) {
    // Called directly, since no logging macro produces a type such as 7.
    window->handleMessage(c.type, "text é");
    ++line;
    QListWidgetItem* item = window->debugOutput->item(window->debugOutput->count() - 1);
    EXPECT_EQ(item->text(), QStringLiteral("[%1] %2text é").arg(line).arg(c.prefix)) << c.type;
    EXPECT_EQ(item->background().color(), c.colour) << c.type;
    // A default brush has a colour too but paints nothing, so the style is checked as well.
    EXPECT_EQ(item->background().style(), Qt::SolidPattern);
  }
  EXPECT_EQ(fileLines(logPath).first(), "[1] Debug: text é") << "the file is UTF-8";
}

TEST_F(DebugWindowTest, LogFileSwitching) {
  qDebug("first");
  window->setLogFile(QString());
  qDebug("second");
  EXPECT_EQ(fileLines(logPath), (QStringList{"[1] Debug: first", "[2] Debug: second"}))
      << "an empty path keeps the file";

  window->setLogFile(logPath);
  qDebug("third");
  EXPECT_EQ(fileLines(logPath).size(), 3) << "naming the open file again keeps its lines";

  const QString engineLog = QString::fromStdString(scratchFolder()) + "/VelkEngine.log";
  QFile stale(engineLog);
  // Old content makes it visible whether switching empties the file; it is closed first so that
  // the line is on disk before the window opens it.
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.write("old line\n");
  stale.close();
  window->setLogFile(engineLog);
  qDebug("fourth");
  EXPECT_EQ(fileLines(engineLog), QStringList{"[4] Debug: fourth"}) << "another file starts empty; numbering goes on";

  // Opening a file doesn't create its folder, so this path fails and the window is left with no
  // log file.
  window->setLogFile(QString::fromStdString(scratchFolder()) + "/missing/folder.log");
  EXPECT_TRUE(window->logFilePath().isEmpty());
  qDebug("fifth");
  EXPECT_EQ(listLines().last(), "[5] Debug: fifth") << "without a file the list still shows the lines";
}

TEST_F(DebugWindowTest, LinesGoToTheEndOfTheFileWhereAnotherWriterLeftIt) {
  qDebug("window first");
  {
    // Another writer appends to the same file, as a log that was opened on its own does.
    QFile other(logPath);
    // The inner scope closes this file, which flushes the line before the window writes again. A
    // window writing at its own remembered position would overwrite the start of this longer line
    // and leave its tail behind.
    ASSERT_TRUE(other.open(QIODevice::Append));
    other.write("the other writer's line, longer than the window's next one\n");
  }
  qDebug("window second");
  EXPECT_EQ(fileLines(logPath),
            (QStringList{"[1] Debug: window first", "the other writer's line, longer than the window's next one",
                         "[2] Debug: window second"}));
}

TEST_F(DebugWindowTest, MessagesFromOtherThreadsAreRelayedWithTheWindowThreadsId) {
  std::thread worker([] { qDebug("from the worker"); });
  worker.join();
  // The worker has ended, but this thread's event loop hasn't run yet, so the line is still
  // waiting.
  EXPECT_EQ(window->lineCount(), 0) << "nothing is written on the worker's thread";
  ASSERT_TRUE(ShellTest::waitUntil([&] { return window->lineCount() == 1; }, 2000));
  // The test's thread created the window, so its kernel thread id is the one expected in the
  // prefix, not the worker's.
  const long windowThread = static_cast<long>(::syscall(SYS_gettid));
  EXPECT_EQ(listLines().last(), QStringLiteral("[1] Debug: Thread(%1): from the worker").arg(windowThread));

  // The worker's own text doesn't contain "thread(": only the prefix added in relaying does, so a
  // drop shows that filters see the relayed text.
  setSetting("PanelDebugWindowFilters", "thread(");
  std::thread filtered([] { qDebug("dropped once relayed"); });
  filtered.join();
  ShellTest::waitUntil([] { return false; }, 100);
  EXPECT_EQ(window->lineCount(), 1);
}

TEST_F(DebugWindowTest, ALineRelayedFromAnotherThreadReachesTheFileWhenTheWindowEndsBeforeItIsShown) {
  std::thread worker([] { qDebug("the last line before the end"); });
  worker.join();
  window.reset();  // no event loop ran in between, as when the host quits right after the line
  const long windowThread = static_cast<long>(::syscall(SYS_gettid));
  EXPECT_EQ(fileLines(logPath),
            QStringList{QStringLiteral("[1] Debug: Thread(%1): the last line before the end").arg(windowThread)});
}

TEST_F(DebugWindowTest, AMessageWrittenWhileALineIsAddedFollowsItOnce) {
  // Qt itself sends a message written inside its handler to stderr; a component that holds the
  // handler function (as the engine library does) can still call it while a line is being added.
  bool nested = false;
  // The signal fires while the outer line is still being added. The flag is set before the nested
  // call because that line inserts a row too and would otherwise trigger another without end.
  QObject::connect(window->debugOutput->model(), &QAbstractItemModel::rowsInserted, [&nested] {
    if (!nested) {
      nested = true;
      MixerDebugWindow::handlerFunction()(QtDebugMsg, QMessageLogContext(), "nested");
    }
  });
  qDebug("outer");
  // The nested line takes the next number and lands after the outer one, in the list and the file
  // alike.
  EXPECT_EQ(listLines(), (QStringList{"[1] Debug: outer", "[2] Debug: nested"}));
  EXPECT_EQ(fileLines(logPath), listLines());
}

TEST_F(DebugWindowTest, EndingWhileOtherThreadsWriteIsSafeAndRestoresThePreviousHandler) {
  ShellTest::MessageCapture after;  // installed before the window below, so it comes back
  window.reset();
  window = std::make_unique<MixerDebugWindow>(logPath);
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::vector<std::thread> writers;
  for (int thread = 0; thread < 4; ++thread)
    writers.emplace_back([&] {
      while (!stop) {
        qDebug("busy");
        ++written;
      }
    });
  // Waits until the four threads together have logged over 2000 lines, or for 2 seconds, so that
  // they are in full flow when the window goes.
  ShellTest::waitUntil([&] { return written.load() > 2000; }, 2000);
  // The writers are stopped only after this; stopping them first would leave nothing running
  // against the destructor.
  window.reset();
  stop = true;
  for (std::thread& writer : writers)
    writer.join();
  // Logged once the writers are joined: the capture receives it only if the window's end put the
  // earlier handler back.
  qDebug("after the window");
  EXPECT_EQ(after.count("after the window"), 1);
}

}  // namespace
