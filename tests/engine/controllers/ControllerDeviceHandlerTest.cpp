// The controller devices node: its states and control states, deck switches, the log constant,
// the activity indicators and the device switches' lock, auto-detect and refresh.

#include <gtest/gtest.h>

#include <QFile>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "DeviceHandlerTestSupport.h"
#include "common/state/files/StateSerializer.h"
#include "common/state/translators/IntegerTranslator.h"
#include "engine/controllers/MIDIDevice.h"
#include "fakes/WarningCapture.h"

namespace {

/// Counts the times a property was set on, with the thread of each.
class OnCounter : public Property::Observer {
public:
  // Registers on construction and unregisters in the destructor, so the property must outlive the
  // counter. The tests declare it after the tree, and locals die in reverse order, so the counter
  // lets go first.
  explicit OnCounter(Property* property) : _property(property) { property->addObserver(this); }
  ~OnCounter() override { _property->removeObserver(this); }
  // Only changes that leave the property on are counted, so a pulse that goes on and then off
  // again adds one entry, not two. A property without a two-state translator adds none.
  void stateChanged(Property* property) override {
    ilx::RefPtr<TwoStateTranslator> twoState = property->translatorAs<TwoStateTranslator>();
    if (twoState && twoState->state())
      threads.push_back(std::this_thread::get_id());
  }
  int count() const { return int(threads.size()); }
  std::vector<std::thread::id> threads;  // the test thread's own: the states change on it only

private:
  Property* _property;
};

}  // namespace

TEST(ControllerDeviceHandler, ControlStatesStartAtTheirFirstEntryWhateverTheStateFileHeld) {
  QTemporaryDir folder;
  const QString file = folder.filePath("VelkEngineState.xml");
  {
    // The first tree lives in its own scope, so it is gone before the second one opens the file it
    // wrote.
    HandlerTree first;
    first.list("/Engine/ControlStates/CapsLock")->setIndex(1);
    first.list("/Engine/ControlStates/QuickCueModeDeck1")->setIndex(1);
    // Checks that the selection really changed before it is saved. Otherwise the "Unlocked"
    // expected after the restart would prove nothing.
    ASSERT_EQ(first.list("/Engine/ControlStates/CapsLock")->string(), "Locked");
    ASSERT_TRUE(StateSerializer(first.map.get()).write(file, "/Engine/"));
  }
  HandlerTree restarted(nullptr, file);
  EXPECT_EQ(restarted.list("/Engine/ControlStates/CapsLock")->string(), "Unlocked");
  EXPECT_EQ(restarted.list("/Engine/ControlStates/QuickCueModeDeck1")->string(), "Jump");
  const QStringList children = restarted.property("/Engine/ControlStates/children")->childListTranslator()->children();
  // The list is pinned by its length and both ends, so an entry added, dropped or moved to either
  // end shows up here.
  EXPECT_EQ(children.size(), ControllerDeviceHandler::kControlStateCount);
  EXPECT_EQ(children.first(), "Shift");
  EXPECT_EQ(children.last(), "User6--4States");
  EXPECT_EQ(restarted.list("/Engine/ControlStates/User6--4States")->entries(),
            QStringList({"State A", "State B", "State C", "State D"}));
}

TEST(ControllerDeviceHandler, DeckFlagsStartAtDecksTwoAndThreeAndFollowTheirSwitchOnly) {
  HandlerTree tree;
  // Builds the node name from its parts: flag("Left", 2) reads LeftDeckSwitchAtDeck2.
  auto flag = [&](const char* side, int deck) {
    return tree.isOn(tree.node(std::string(side) + "DeckSwitchAtDeck" + std::to_string(deck)));
  };
  for (int deck = 1; deck <= 4; ++deck) {
    // Comparing with deck == 2 checks the flags that must be off as well as the one that must be
    // on, so two flags on at once would fail.
    EXPECT_EQ(flag("Left", deck), deck == 2) << deck;
    EXPECT_EQ(flag("Right", deck), deck == 3) << deck;
  }
  EXPECT_EQ(tree.list(std::string(HandlerTree::kNode) + "DeckSwitchLeft")->string(), "Deck 2");
  // The index counts from zero, so 3 selects "Deck 4". The left flag has to move from deck 2 to
  // deck 4 while the right one stays at deck 3.
  tree.list(std::string(HandlerTree::kNode) + "DeckSwitchLeft")->setIndex(3);
  for (int deck = 1; deck <= 4; ++deck) {
    EXPECT_EQ(flag("Left", deck), deck == 4) << deck;
    EXPECT_EQ(flag("Right", deck), deck == 3) << deck;
  }
}

TEST(ControllerDeviceHandler, OnlyOneOrLowerCaseTrueTurnsTheAnalysisLogOn) {
  struct Case {
    const char* value;
    bool logged;
  };
  // The match is exact: "True" with a capital, "yes" and an empty text all leave the log off.
  const Case cases[] = {{"True", false}, {"1", true}, {"true", true}, {"yes", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Each case gets a new tree with its own log folder, so a log written for one value cannot
    // satisfy the check of the next.
    HandlerTree tree;
    tree.setText("/Constants/WriteMIDIDevicesLog", c.value);
    tree.handler->analyzeMidiDevices(false);
    EXPECT_EQ(QFile::exists(tree.logFolder.filePath("MIDIDevices.log")), c.logged);
  }
  // A constant of another type changes nothing.
  HandlerTree tree;
  tree.logOn();
  // Replaces the constant's text with an integer 0. If that were read as a value it would turn the
  // log off, but the file is still written below, so the earlier setting stands.
  tree.property("/Constants/WriteMIDIDevicesLog")->setState(IntegerTranslator::createInitialState(0), true);
  tree.handler->analyzeMidiDevices(false);
  EXPECT_TRUE(QFile::exists(tree.logFolder.filePath("MIDIDevices.log")));
}

TEST(ControllerDeviceHandler, ADeletedPropertyIsClearedAgain) {
  HandlerTree tree;
  tree.setText(std::string(HandlerTree::kNode) + "DeletedProperty", "/Engine/Snapshots/Snapshot3");
  // No tick runs between the write and this check, so the clearing happens while the write is
  // being handled.
  EXPECT_EQ(tree.text("DeletedProperty"), "");
}

TEST(ControllerDeviceHandler, ActivityPulsesAtTheNextTickAtMostOncePerQuarterSecond) {
  HandlerTree tree;
  OnCounter in(tree.node("MIDIInActivity"));
  OnCounter out(tree.node("MIDIOutActivity"));
  tree.handler->reportActivity(true);
  // A report only leaves a note. The property itself is set in the tick, which keeps state changes
  // on the thread that runs it.
  EXPECT_EQ(in.count(), 0) << "the pulse waits for the tick";
  tree.tick();  // 0.1 s
  EXPECT_EQ(in.count(), 1);
  tree.handler->reportActivity(true);  // 0.1 s after the first
  tree.tick();                         // 0.2 s
  // Two ticks follow the early report, so a pulse that was merely put off by one tick would be
  // caught too.
  tree.tick();                         // 0.3 s
  EXPECT_EQ(in.count(), 1);
  tree.handler->reportActivity(true);  // 0.3 s after the first
  tree.tick();
  // Two and not three: the report made at 0.1 s, too soon after the first, is not made up for with
  // an extra pulse later.
  EXPECT_EQ(in.count(), 2);
  // The input pulses so far must not have touched the output node. The report with false below is
  // the first one for output.
  EXPECT_EQ(out.count(), 0) << "each direction on its own";
  tree.handler->reportActivity(false);
  tree.tick();
  EXPECT_EQ(out.count(), 1);
}

TEST(ControllerDeviceHandler, ActivityFromFourThreadsAtOncePulsesOnceOnTheEngineThread) {
  HandlerTree tree;
  OnCounter in(tree.node("MIDIInActivity"));
  // Holds the threads back until all four exist. Without it the first could finish its 1000
  // reports before the last has started, and nothing would overlap.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      while (!go.load())
        std::this_thread::yield();
      for (int i = 0; i < 1000; ++i)
        tree.handler->reportActivity(true);
    });
  go = true;
  for (std::thread& thread : threads)
    thread.join();
  // Read after the joins, so all 4000 reports are in. A count above zero would mean that a
  // reporting thread had set the property itself.
  EXPECT_EQ(in.count(), 0);
  tree.tick();
  // An assertion rather than an expectation, because the next line reads the first entry and needs
  // it to exist.
  ASSERT_EQ(in.count(), 1);
  // The test thread calls tick, so it plays the engine thread here, and the pulse must carry its
  // id and not that of a reporter.
  EXPECT_EQ(in.threads[0], std::this_thread::get_id());
}

// ---- device switches -------------------------------------------------------------------------------

TEST(ControllerDeviceHandler, ASwitchTurnedOnIsLockedForThreeSecondsAndOneTurnedOffIsNot) {
  HandlerTree tree;
  tree.fakePorts->addDevicePort("Pad", true, true);
  tree.handler->analyzeMidiDevices(false);
  Property* pad = tree.deviceSwitch("Pad");
  // The switch has to be editable beforehand, or the locked state below could not be put down to
  // turning it on.
  ASSERT_TRUE(tree.isEditable(pad));
  tree.setOn(pad, true);
  EXPECT_FALSE(tree.isEditable(pad));
  // Time is set by hand, so the test needs no waiting. The two steps take both sides of the limit:
  // one millisecond short is still locked, the exact delay is free.
  tree.nowMs = ControllerDeviceHandler::kReactivateDelayMs - 1;
  tree.tick();
  EXPECT_FALSE(tree.isEditable(pad));
  tree.nowMs = ControllerDeviceHandler::kReactivateDelayMs;
  tree.tick();
  EXPECT_TRUE(tree.isEditable(pad));
  // Checked at once and without a tick, since turning a device off must not start the lock at all.
  tree.setOn(pad, false);
  EXPECT_TRUE(tree.isEditable(pad));
}

TEST(ControllerDeviceHandler, AutoDetectTurnsOnOnlyPairedInputs) {
  HandlerTree tree;
  // This input has a partner whose name differs only in IN and OUT. The lonely pad is listed
  // between the two, so being neighbours cannot be what pairs them.
  tree.fakePorts->addDevicePort("USB Controller MIDI IN", true, false);
  tree.fakePorts->addDevicePort("Lonely Pad", true, false);
  tree.fakePorts->addDevicePort("USB Controller MIDI OUT", false, true);
  tree.handler->analyzeMidiDevices(false);
  // Switches follow the inputs. The port that is output only gets none of its own.
  ASSERT_EQ(tree.switches(), QStringList({"USB Controller MIDI IN", "Lonely Pad"}));
  tree.setOn(tree.node("AutoDetect"), true);
  EXPECT_TRUE(tree.isOn(tree.deviceSwitch("USB Controller MIDI IN")));
  EXPECT_FALSE(tree.isOn(tree.deviceSwitch("Lonely Pad")));
}

TEST(ControllerDeviceHandler, RefreshFallsBackToNoClockAndRestoresTheSwitchesOfThePortsLeft) {
  HandlerTree tree;
  for (const char* name : {"Alpha", "Beta", "Gamma"})
    tree.fakePorts->addDevicePort(name, true, true);
  tree.handler->analyzeMidiDevices(true);
  EXPECT_EQ(tree.text("FormatedActiveDeviceList"), "");
  tree.setOn(tree.deviceSwitch("Alpha"), true);
  tree.setOn(tree.deviceSwitch("Beta"), true);
  const std::string in = std::string(HandlerTree::kNode) + "MCInDevices";
  const std::string out = std::string(HandlerTree::kNode) + "MCOutDevices";
  // "None" takes index 0 and the ports follow, so index 2 below means Beta in both lists.
  ASSERT_EQ(tree.list(in)->entries(), QStringList({"None", "Alpha", "Beta", "Gamma"}));
  ASSERT_EQ(tree.list(out)->entries(), QStringList({"None", "Alpha", "Beta", "Gamma"}));
  tree.list(in)->setIndex(2);
  tree.list(out)->setIndex(2);  // Beta's own port: choosing a controller's port switches it on

  // Alpha goes, not the chosen Beta. In the shorter list index 2 would be Gamma, so a kept number
  // would silently select another port; the refresh goes back to 0 even though Beta is still
  // there.
  tree.fakePorts->removePort("Alpha");
  tree.setOn(tree.node("RefreshControllerDevices"), true);
  EXPECT_EQ(tree.list(in)->index(), 0);
  EXPECT_EQ(tree.list(out)->index(), 0);
  EXPECT_EQ(tree.list(in)->entries(), QStringList({"None", "Beta", "Gamma"}));
  EXPECT_EQ(tree.switches(), QStringList({"Beta", "Gamma"}));
  // Beta has moved from second to first place and is still on while Gamma stays off, so the
  // switches are restored by device and not by position.
  EXPECT_TRUE(tree.isOn(tree.deviceSwitch("Beta")));
  EXPECT_FALSE(tree.isOn(tree.deviceSwitch("Gamma")));
  // The refresh switch must be usable again afterwards, or a second refresh could not be started.
  EXPECT_TRUE(tree.isEditable(tree.node("RefreshControllerDevices")));
  // Each active device ends with a line break, the last one included, so one device gives "Beta\n"
  // and none gives an empty text.
  EXPECT_EQ(tree.text("FormatedActiveDeviceList"), "Beta\n");
}

TEST(ControllerDeviceHandler, ADeviceReportsWhatItHandledAndSent) {
  struct Case {
    const char* what;
    std::function<void(MIDIDevice&)> action;
    int inPulses;
    int outPulses;
  };
  // Not all traffic counts as activity: a program change received and a pitch wheel sent pulse
  // neither node, and a text has no effect without a translator to send it.
  const Case cases[] = {
      {"control change received",
       [](MIDIDevice& d) { d.processMidiMessage(juce::MidiMessage::controllerEvent(1, 7, 64)); }, 1, 0},
      {"program change received", [](MIDIDevice& d) { d.processMidiMessage(juce::MidiMessage::programChange(1, 3)); },
       0, 0},
      {"note sent", [](MIDIDevice& d) { d.sendNoteOn(1, 60, 100); }, 0, 1},
      {"clock sent", [](MIDIDevice& d) { d.sendClock(); }, 0, 1},
      {"pitch wheel sent", [](MIDIDevice& d) { d.sendPitchWheel(1, 8192); }, 0, 0},
      {"text without translator", [](MIDIDevice& d) { d.setText(1, 1, "Deck"); }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandlerTree tree;
    OnCounter in(tree.node("MIDIInActivity"));
    OnCounter out(tree.node("MIDIOutActivity"));
    MIDIDevice device(1, "Pad", tree.map.get(), nullptr, nullptr);
    // The reporter has to be set before the action, since the device passes its activity on
    // through it.
    device.setActivityReporter(tree.handler.get());
    c.action(device);
    // The handler turns reports into pulses only in its tick, so without this line the expected
    // counts of one would stay at zero.
    tree.tick();
    EXPECT_EQ(in.count(), c.inPulses);
    EXPECT_EQ(out.count(), c.outPulses);
  }
}
