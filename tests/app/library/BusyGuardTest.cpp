// The browser's busy guard in the panel's map, with the engine's real browser node on the far side
// of the link: the count the engine holds, guards made before the property's state arrived, and
// guards on pool threads, whose steps reach the map on the thread that owns it (the test thread).
#include "app/library/BusyGuard.h"

#include "common/state/StateTestSupport.h"
#include "common/state/translators/IntegerTranslator.h"
#include "engine/nodes/BrowserControl.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <mutex>
#include <set>

namespace BusyGuardTestLocal {

const char* const kBusy = "/Engine/Browser/Busy";

/// The engine's tree with its browser node on map B of a link; the test thread owns map A, the
/// panel's.
class BusyGuardTest : public ::testing::Test {
protected:
  void SetUp() override {
    root = new VelkNode(nullptr, "Engine", link.b.map.get(), nullptr);
    browser = new BrowserControl(root.get(), link.b.map.get());
    root->addChildWithValue(browser.get(), "Node");
  }
  void TearDown() override {
    browser = nullptr;
    root = nullptr;
  }
  /// The panel's busy property, with its state from the engine.
  Property* busy() {
    Property* property = link.a->getProperty(kBusy);
    link.pump();
    return property;
  }
  int panelValue() { return link.a->getProperty(kBusy)->translatorAs<IntegerTranslator>()->value(); }
  int engineValue() { return link.b->getProperty(kBusy)->translatorAs<IntegerTranslator>()->value(); }

  LinkedMaps link;
  ilx::RefPtr<VelkNode> root;
  ilx::RefPtr<BrowserControl> browser;
};

TEST_F(BusyGuardTest, EachGuardCountsWhileItLives) {
  Property* property = busy();
  ASSERT_TRUE(property->translatorAs<IntegerTranslator>());
  {
    BusyGuard first(property);
    BusyGuard second(property);
    link.pump();
    EXPECT_EQ(engineValue(), 2);
    EXPECT_EQ(panelValue(), 2);
  }
  link.pump();
  EXPECT_EQ(engineValue(), 0);
  EXPECT_EQ(panelValue(), 0);
}

TEST_F(BusyGuardTest, AGuardMadeBeforeTheStateArrivedCountsNothing) {
  Property* property = link.a->getProperty(kBusy);
  ASSERT_FALSE(property->translator());
  {
    BusyGuard early(property);
    link.pump();
    ASSERT_TRUE(property->translatorAs<IntegerTranslator>());
    BusyGuard counted(property);
    link.pump();
    EXPECT_EQ(engineValue(), 1);
  }
  link.pump();
  EXPECT_EQ(engineValue(), 0);
  EXPECT_EQ(panelValue(), 0);
  BusyGuard none(nullptr);
}

TEST_F(BusyGuardTest, GuardsOnPoolThreadsStepOnTheMapsThread) {
  Property* property = busy();
  RecordingObserver observer;
  std::mutex lock;
  std::set<QThread*> notifiedOn;
  observer.onState = [&](Property*) {
    std::lock_guard<std::mutex> guard(lock);
    notifiedOn.insert(QThread::currentThread());
  };
  property->addObserver(&observer);

  QThreadPool pool;
  pool.setMaxThreadCount(8);
  for (int worker = 0; worker < 8; ++worker)
    pool.start([property] {
      for (int i = 0; i < 1000; ++i)
        BusyGuard guard(property);
    });
  pool.waitForDone();
  // Every step waits for this thread, which owns the map.
  EXPECT_TRUE(link.toB.frames.isEmpty());
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(link.toB.frames.size(), 16000);
  link.pump();
  EXPECT_EQ(engineValue(), 0);
  EXPECT_EQ(panelValue(), 0);
  EXPECT_GT(observer.count("state " + std::string(kBusy)), 0);
  property->removeObserver(&observer);
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(notifiedOn, std::set<QThread*>{QThread::currentThread()});
}

}  // namespace BusyGuardTestLocal
