// The panel's threaded state map, with frames the engine's state map writes through a real port:
// received changes wait per path and apply on the GUI thread, path by path.

#include <gtest/gtest.h>

#include <QDialog>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <vector>

#include "PanelLink.h"
#include "QuickItems.h"
#include "app/panel/PropertyPipeMeter.h"
#include "app/shell/panel/RegisterQmlTypes.h"
#include "common/state/translators/IntegerTranslator.h"

namespace {

State integer(int value) {
  return IntegerTranslator::createInitialState(value);
}

State step(int by) {
  const int32_t delta = by;
  return State(TranslatorCommand::IntegerStep, &delta, sizeof delta);
}

// Writes down every state change it sees, in order, as "path=value".
class ChangeLog : public Property::Observer {
public:
  void stateChanged(Property* property) override {
    ++depth;
    maxDepth = std::max(maxDepth, depth);
    const State state = property->state();
    changes.push_back(property->path() + "=" + std::to_string(state.read<int32_t>(0)));
    peerRequestsSeen.push_back(property->peerRequestCount());
    if (onChange)
      onChange(property);
    --depth;
  }
  std::vector<std::string> changes;
  std::vector<int> peerRequestsSeen;
  std::function<void(Property*)> onChange;
  int depth = 0;
  int maxDepth = 0;
};

using ThreadedStateMapTest = PanelLink;

// Sends a set of a marker path last; once the marker waits in the queue, everything before it does.
void sendMarker(StateMap& engineMap) {
  engineMap.writeSet("/Z/Marker", integer(0));
}

TEST_F(ThreadedStateMapTest, SetsOfOnePathWithinOneTickApplyOnceTheLast) {
  ChangeLog log;
  panelMap->getProperty("/Engine/Deck1/Volume")->addObserver(&log);
  for (int value : {1, 2, 3})
    engineMap->writeSet("/Engine/Deck1/Volume", integer(value));
  sendMarker(*engineMap);
  ASSERT_TRUE(waitForQueued(2));
  panelMap->applyQueued();
  EXPECT_EQ(log.changes, (std::vector<std::string>{"/Engine/Deck1/Volume=3"}));
  EXPECT_EQ(panelMap->queuedChangeCount(), 0);
}

// The skin's bindings follow the engine: a received change reaches the translator's signal.
TEST_F(ThreadedStateMapTest, AReceivedChangeSignalsThroughTheTranslator) {
  engineMap->writeSet("/Engine/Deck1/TrackPosition", integer(1));
  sendMarker(*engineMap);
  ASSERT_TRUE(waitForQueued(2));
  panelMap->applyQueued();
  ilx::RefPtr<IntegerTranslator> position =
      panelMap->getProperty("/Engine/Deck1/TrackPosition")->translatorAs<IntegerTranslator>();
  ASSERT_TRUE(position);
  QSignalSpy changed(position.get(), &IntegerTranslator::valueChanged);
  engineMap->writeSet("/Engine/Deck1/TrackPosition", integer(2));
  sendMarker(*engineMap);
  ASSERT_TRUE(waitForQueued(2));
  panelMap->applyQueued();
  EXPECT_EQ(position->value(), 2);
  EXPECT_EQ(changed.count(), 1);
}

TEST_F(ThreadedStateMapTest, ASetDropsTheCommandsBeforeItAndKeepsTheOnesAfter) {
  const char* path = "/Engine/Deck1/Counter";
  engineMap->writeSet(path, integer(10));
  ASSERT_TRUE(waitForQueued(1));
  panelMap->applyQueued();
  ChangeLog log;
  panelMap->getProperty(path)->addObserver(&log);
  log.changes.clear();  // the standing state, told at once

  engineMap->writeSetViaTranslator(path, step(1));
  engineMap->writeSet(path, integer(20));
  engineMap->writeSetViaTranslator(path, step(2));
  sendMarker(*engineMap);
  ASSERT_TRUE(waitForQueued(3));
  panelMap->applyQueued();
  EXPECT_EQ(log.changes, (std::vector<std::string>{std::string(path) + "=20", std::string(path) + "=22"}));
}

TEST_F(ThreadedStateMapTest, ChangesApplyInPathOrderNotArrivalOrder) {
  ChangeLog log;
  panelMap->getProperty("/Engine/Deck2/Play")->addObserver(&log);
  panelMap->getProperty("/Engine/Deck1/Play")->addObserver(&log);
  engineMap->writeSet("/Engine/Deck2/Play", integer(2));
  engineMap->writeSet("/Engine/Deck1/Play", integer(1));
  ASSERT_TRUE(waitForQueued(2));
  panelMap->applyQueued();
  EXPECT_EQ(log.changes, (std::vector<std::string>{"/Engine/Deck1/Play=1", "/Engine/Deck2/Play=2"}));
}

TEST_F(ThreadedStateMapTest, AStateForANeverStatedPropertyCountsAsAPeerRequestFirst) {
  const char* path = "/Engine/Deck1/Fresh";
  ChangeLog log;
  panelMap->getProperty(path)->addObserver(&log);
  EXPECT_EQ(panelMap->getProperty(path)->peerRequestCount(), 0);
  // The engine's side leaves the panel's request unanswered, and asks for nothing itself.
  engineMap->writeState(path, integer(5));
  ASSERT_TRUE(waitForQueued(1, false));
  panelMap->applyQueued();
  ASSERT_EQ(log.changes, (std::vector<std::string>{std::string(path) + "=5"}));
  EXPECT_EQ(log.peerRequestsSeen, (std::vector<int>{1}));

  // A property that has a state already does not count another.
  engineMap->writeState(path, integer(6));
  ASSERT_TRUE(waitForQueued(1, false));
  panelMap->applyQueued();
  EXPECT_EQ(panelMap->getProperty(path)->peerRequestCount(), 1);
}

// One meter per map, made once; it counts on the map thread before the change is queued, and the
// map deletes it after its thread has stopped (the fixture's tear-down).
TEST_F(ThreadedStateMapTest, TheOneMeterCountsWhatTheMapThreadReceives) {
  PropertyPipeMeter* meter = panelMap->pipeMeter();
  EXPECT_EQ(panelMap->pipeMeter(), meter);
  engineMap->writeSet("/Engine/Deck1/Volume", integer(1));
  engineMap->writeSetViaTranslator("/Engine/Deck1/Volume", step(1));
  engineMap->writeRequest("/Engine/Deck1/Volume");  // requests are not counted
  ASSERT_TRUE(waitForQueued(2, false));
  EXPECT_EQ(meter->rowCount(), 1);
  EXPECT_EQ(meter->data(0, 0).toString(), "/Engine/Deck1/Volume");
  EXPECT_GE(panelMap->longestQueueLockWaitNs(), 0);
}

TEST_F(ThreadedStateMapTest, StopIsSafeToRepeat) {
  panelMap->stop();
  EXPECT_TRUE(panelMap->isFinished());
  panelMap->stop();
  EXPECT_TRUE(panelMap->isFinished());
}

// An observer that opens a modal dialog runs its own event loop inside applyQueued, where the
// panel's ticks may call applyQueued again, while the map thread keeps receiving.
TEST_F(ThreadedStateMapTest, AnObserverInAModalDialogNeitherBlocksNorReentersTheApply) {
  ChangeLog log;
  panelMap->getProperty("/Engine/A")->addObserver(&log);
  panelMap->getProperty("/Engine/B")->addObserver(&log);
  panelMap->getProperty("/Engine/C")->addObserver(&log);

  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { panelMap->applyQueued(); });
  tick.start(30);

  bool queuedMeanwhile = false;
  int nestedApplies = 0;
  std::vector<std::string> appliedInDialog;
  log.onChange = [&](Property* property) {
    if (property->path() != "/Engine/A")
      return;
    QDialog dialog;
    QElapsedTimer open;
    open.start();
    // The engine's changes arrive while the dialog is open; the dialog closes once they wait in the
    // queue, after 200 ms and a few calls of the panel's tick.
    engineMap->writeSet("/Engine/C", integer(3));
    engineMap->writeSet("/Engine/B", integer(2));
    QTimer nestedTick;
    QObject::connect(&nestedTick, &QTimer::timeout, [&] {
      ++nestedApplies;
      panelMap->applyQueued();
      pumpEngine();
      queuedMeanwhile = panelMap->queuedChangeCount() >= 2;
      if ((queuedMeanwhile && open.elapsed() >= 200 && nestedApplies > 3) || open.elapsed() > 10000)
        dialog.accept();
    });
    nestedTick.start(30);
    dialog.exec();
    appliedInDialog = log.changes;
  };

  engineMap->writeSet("/Engine/A", integer(1));
  ASSERT_TRUE(waitFor([&] { return log.changes.size() >= 3; })) << ::testing::PrintToString(log.changes);
  EXPECT_TRUE(queuedMeanwhile);
  EXPECT_GT(nestedApplies, 3);
  EXPECT_EQ(appliedInDialog, (std::vector<std::string>{"/Engine/A=1"}));
  EXPECT_EQ(log.changes, (std::vector<std::string>{"/Engine/A=1", "/Engine/B=2", "/Engine/C=3"}));
  EXPECT_EQ(log.maxDepth, 1);
}

TEST(TranslatorElementTest, ASkinThatDeclaresATranslatorGetsALoadErrorAndThePanelGoesOn) {
  registerQmlTypes();
  const QString errors = qmlLoadErrors("import Velk 1.0\nTranslator {}\n");
  EXPECT_TRUE(errors.contains("Translator: handed out as a QObjProperty's translator; a skin cannot create one"))
      << errors.toStdString();
}

}  // namespace
