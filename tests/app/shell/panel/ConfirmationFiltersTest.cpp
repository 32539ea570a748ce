// The confirmation filters: which changes pass, which are refused silently and which ask, and what
// Yes re-sends through the state map.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "LocalStateMap.h"
#include "app/panel/DeclarativeMessageBox.h"
#include "app/panel/VelkScriptRoot.h"
#include "app/shell/panel/ChangeTSAlgoFilter.h"
#include "app/shell/panel/LanguageChangedFilter.h"
#include "app/shell/panel/QuitFilter.h"
#include "app/shell/panel/RefreshDevicesFilter.h"
#include "app/shell/panel/ResetQuickCuesFilter.h"
#include "app/shell/panel/ResetTempoFilter.h"
#include "app/shell/panel/SongLoadFilter.h"
#include "app/shell/panel/UnloadSongFilter.h"
#include "common/state/translators/ControllerStateHeader.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "fakes/FakePanelServices.h"

namespace {

using Kind = Property::Filter::Kind;

// Builds the raw command by hand: six bytes, all zero except the last, which carries the value.
// The memset is needed so that the five bytes before it are defined and two commands with the same
// value are identical.
State twoStateCommand(int value) {
  State command(TranslatorCommand::TwoStateSet, 6);
  std::memset(command.data(), 0, 6);
  command.data()[5] = char(value);
  return command;
}

// Makes an ordinary two-state value first and then wraps the same bytes under the ActionTrigger
// type, so only the type tag differs from what the on helper writes.
State actionTrigger(bool on) {
  State state = TwoStateTranslator::createInitialState(on, false, "Off", "On");
  State typed(StateType::ActionTrigger, state.data(), state.size());
  return typed;
}

State text(const char* value) {
  return StringTranslator::createInitialState(value);
}

// The helpers all write through the current pointer, so the same setup code serves the fixture's
// own map and the fresh map of each table row. The answer helper, in contrast, always uses the
// fixture's root.
class ConfirmationFiltersTest : public ::testing::Test {
public:
  void SetUp() override {
    services.skin = skin.path();
    // A bare rectangle is enough as the skin's message box, since the tests answer by calling done
    // and never click. The file is flushed and closed when the QFile goes out of scope at the end
    // of SetUp.
    QFile file(QDir(skin.path()).filePath("MessageBox.qml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("import QtQuick 2.0\nRectangle { width: 100; height: 50 }\n");
  }
  void on(const char* path, bool value) {
    current->property(path)->setStateRaw(TwoStateTranslator::createInitialState(value, false, "Off", "On"));
  }
  // The index picks from the list Ask, Enable, Disable. For a playing deck, 0 brings up the
  // question, 1 lets the change through and 2 refuses it without asking.
  void warn(int index) {
    current->property("/Engine/Preferences/WarnDeckPlaying")
        ->setStateRaw(StringListTranslator::createInitialState(index, 0, {"Ask", "Enable", "Disable"}));
  }
  /// Deck 1 with a track that plays.
  void playing() {
    // Both flags are needed: a deck with Play on but no loaded song does not count as playing, as
    // one row of the table shows.
    on("/Engine/Deck1/Deck/SongLoaded", true);
    on("/Engine/Deck1/Deck/Play", true);
    current->text("/Engine/Deck1/Deck/TrackName", "Track");
  }
  /// The newest box, answered with role.
  void answer(int role) {
    // On failure this leaves only the helper and not the test that called it, but it keeps last()
    // from being called on an empty list.
    ASSERT_FALSE(root.messageBoxes().isEmpty());
    // An answered box stays in the list until it is deleted, so the last entry is the newest box
    // but not always an open one. Role 1 means Yes and role 0 means No.
    auto* box = qobject_cast<DeclarativeMessageBox*>(root.messageBoxes().last());
    box->done(role);
  }
  bool isOn(const char* path) {
    // A property without a two-state translator also reads as false. Tests that check for false
    // therefore give the property a state first, so that the answer means off and not missing.
    ilx::RefPtr<TwoStateTranslator> translator = current->property(path)->translatorAs<TwoStateTranslator>();
    return translator && translator->state();
  }

  // The order of these members matters: the root is built from the map and the services, so it
  // stands last and is destroyed before them.
  QTemporaryDir skin;
  LocalStateMap states;
  // The map the helpers set up: the fixture's, or a fresh one per table row.
  LocalStateMap* current = &states;
  FakePanelServices services;
  VelkScriptRoot root{states.map(), &services, nullptr};
};

TEST_F(ConfirmationFiltersTest, WhatPassesWhatIsRefusedAndWhatAsks) {
  using Make = std::function<ilx::RefPtr<ConfirmationFilter>(StateMap*, VelkScriptRoot*)>;
  // Pass means that filter returns true. Refuse and Ask both return false; they differ in that Ask
  // opens a box and keeps the change to send it again after a Yes.
  enum Verdict { Pass, Refuse, Ask };
  struct Case {
    const char* name;
    // A factory instead of a finished filter, because each row's filter must be built on that
    // row's own map and root.
    Make make;
    std::function<void(ConfirmationFiltersTest&)> setup;
    int kind;
    State change;
    Verdict verdict;
  };
  const auto quit = [](StateMap* m, VelkScriptRoot* r) {
    return ilx::RefPtr<ConfirmationFilter>(new QuitFilter(m, r));
  };
  const auto tsMode = [](StateMap* m, VelkScriptRoot* r) {
    return ilx::RefPtr<ConfirmationFilter>(new ChangeTSAlgoFilter(m, r));
  };
  const auto load = [](StateMap* m, VelkScriptRoot* r) {
    // The filter counts decks from 0 while the property paths count from 1, so 0 belongs to the
    // /Engine/Deck1 paths that the helpers set.
    return ilx::RefPtr<ConfirmationFilter>(new SongLoadFilter(0, m, r));
  };
  const auto unload = [](StateMap* m, VelkScriptRoot* r) {
    return ilx::RefPtr<ConfirmationFilter>(new UnloadSongFilter(0, m, r));
  };
  const auto cues = [](StateMap* m, VelkScriptRoot* r) {
    return ilx::RefPtr<ConfirmationFilter>(new ResetQuickCuesFilter(0, m, r));
  };
  const auto tempo = [](StateMap* m, VelkScriptRoot* r) {
    return ilx::RefPtr<ConfirmationFilter>(new ResetTempoFilter(0, m, r));
  };
  const auto language = [](StateMap* m, VelkScriptRoot* r) {
    return ilx::RefPtr<ConfirmationFilter>(new LanguageChangedFilter(m, r));
  };
  const auto nothing = [](ConfirmationFiltersTest&) {};
  const auto ask = [](ConfirmationFiltersTest& t) {
    t.playing();
    t.warn(0);
  };
  const auto enable = [](ConfirmationFiltersTest& t) {
    t.playing();
    t.warn(1);
  };
  const auto disable = [](ConfirmationFiltersTest& t) {
    t.playing();
    t.warn(2);
  };
  // The kind of change matters as much as its value. Quit asks only for a command with value 1 and
  // lets the same bytes pass as a plain set, while the quick cue filter asks for both kinds when
  // the value is 1.
  const Case cases[] = {
      {"quit on", quit, nothing, Kind::CommandSet, twoStateCommand(1), Ask},
      {"quit off", quit, nothing, Kind::CommandSet, twoStateCommand(0), Pass},
      {"quit as a plain set", quit, nothing, Kind::PlainSet, twoStateCommand(1), Pass},
      {"language", language, nothing, Kind::CommandSet, twoStateCommand(1), Ask},
      {"time stretch, deck plays", tsMode, ask, Kind::CommandSet, twoStateCommand(1), Ask},
      {"time stretch, Enable", tsMode, enable, Kind::CommandSet, twoStateCommand(1), Pass},
      {"time stretch, Disable", tsMode, disable, Kind::CommandSet, twoStateCommand(1), Refuse},
      {"time stretch, external control", tsMode,
       [](ConfirmationFiltersTest& t) {
         // Play is never set in this row: a loaded song under external control counts as a playing
         // deck by itself.
         t.on("/Engine/Deck1/Deck/SongLoaded", true);
         t.on("/Engine/Deck1/Deck/ExternalControl", true);
         t.warn(0);
       },
       Kind::CommandSet, twoStateCommand(1), Ask},
      {"time stretch, plays without a song", tsMode,
       [](ConfirmationFiltersTest& t) {
         // The preference is Ask, so the pass can only come from the missing song.
         t.on("/Engine/Deck1/Deck/Play", true);
         t.warn(0);
       },
       Kind::CommandSet, twoStateCommand(1), Pass},
      {"time stretch, no preference yet", tsMode, [](ConfirmationFiltersTest& t) { t.playing(); }, Kind::CommandSet,
       twoStateCommand(1), Pass},
      {"load onto a playing deck", load, ask, Kind::PlainSet, text("Next"), Ask},
      {"load, Disable", load, disable, Kind::PlainSet, text("Next"), Refuse},
      {"load, Enable", load, enable, Kind::PlainSet, text("Next"), Pass},
      {"load an empty name", load, ask, Kind::PlainSet, text(""), Pass},
      {"load a double instance", load,
       [](ConfirmationFiltersTest& t) {
         t.playing();
         t.warn(0);
         // Same deck and same preference as in the row that asks; the double instance flag alone
         // lifts the question.
         t.on("/Engine/Deck1/Deck/DoubleInstance", true);
       },
       Kind::PlainSet, text("Next"), Pass},
      {"load onto a stopped deck", load, [](ConfirmationFiltersTest& t) { t.warn(0); }, Kind::PlainSet, text("Next"),
       Pass},
      {"unload a playing deck", unload, ask, Kind::CommandSet, twoStateCommand(1), Ask},
      {"unload, value 0", unload, ask, Kind::CommandSet, twoStateCommand(0), Pass},
      {"unload, Disable", unload, disable, Kind::CommandSet, twoStateCommand(1), Refuse},
      {"unload during a quick-scratch sample", unload,
       [](ConfirmationFiltersTest& t) {
         t.playing();
         // Enable would let an unload through, and value 0 passes in the row above. The refusal
         // here shows that the quick-scratch check comes before both of them.
         t.warn(1);
         t.on("/Engine/Deck1/Deck/DeckPlaysQuickScratchSample", true);
       },
       Kind::CommandSet, twoStateCommand(0), Refuse},
      {"quick cues without a track", cues, nothing, Kind::CommandSet, twoStateCommand(1), Pass},
      {"quick cues, command 1", cues, ask, Kind::CommandSet, twoStateCommand(1), Ask},
      {"quick cues, command 0", cues, ask, Kind::CommandSet, twoStateCommand(0), Pass},
      {"quick cues, set 1", cues, ask, Kind::PlainSet, actionTrigger(true), Ask},
      {"quick cues, set 0", cues, ask, Kind::PlainSet, actionTrigger(false), Pass},
      {"tempo without anchors known", tempo, ask, Kind::CommandSet, twoStateCommand(1), Pass},
      {"tempo, track without anchors", tempo,
       [](ConfirmationFiltersTest& t) {
         t.playing();
         // Known to have no anchors and nothing known about anchors both pass; only a flag that is
         // present and true leads to the question.
         t.on("/Engine/Deck1/Deck/TrackHasAnchors", false);
       },
       Kind::CommandSet, twoStateCommand(1), Pass},
      {"tempo, track with anchors", tempo,
       [](ConfirmationFiltersTest& t) {
         t.playing();
         // The warning preference is not set in this row and the filter still asks, so the tempo
         // question does not depend on it.
         t.on("/Engine/Deck1/Deck/TrackHasAnchors", true);
       },
       Kind::CommandSet, twoStateCommand(1), Ask},
  };
  for (const Case& each : cases) {
    // A new map and root for each row keep the flags and boxes of one row from deciding the next,
    // for instance a DoubleInstance left on.
    LocalStateMap fresh;
    current = &fresh;
    VelkScriptRoot asking(fresh.map(), &services, nullptr);
    // The setup runs before the filter is made, but after current was switched, so its values land
    // in this row's map.
    each.setup(*this);
    ilx::RefPtr<ConfirmationFilter> filter = each.make(fresh.map(), &asking);
    // The filter is asked directly and the change is not sent through the map, so the row tests
    // the decision alone and nothing is applied to a property.
    const bool passed = filter->filter(each.kind, each.change);
    EXPECT_EQ(passed, each.verdict == Pass) << each.name;
    EXPECT_EQ(asking.messageBoxes().size(), each.verdict == Ask ? 1 : 0) << each.name;
    // Only a change that waits for an answer may be held. A refused one must leave nothing behind
    // that could be sent later.
    EXPECT_EQ(filter->heldState().isNone(), each.verdict != Ask) << each.name;
    // Detaches while the row's map and root are still alive; both are destroyed at the end of this
    // pass of the loop.
    filter->detach();
  }
}

TEST_F(ConfirmationFiltersTest, AConfirmedQuitPassesForGoodARefusedOneAsksAgain) {
  // Gives the property a two-state translator set to off before the filter is attached. The
  // command is sent through that translator, and isOn needs it to read the result.
  on("/Engine/Quit", false);
  ilx::RefPtr<QuitFilter> filter(new QuitFilter(states.map(), &root));
  states.map()->receiveSetViaTranslator("/Engine/Quit", twoStateCommand(1));
  EXPECT_FALSE(isOn("/Engine/Quit"));
  // No drops the command: the property stays off, and the next command brings up a new box.
  answer(0);
  EXPECT_FALSE(isOn("/Engine/Quit"));
  states.map()->receiveSetViaTranslator("/Engine/Quit", twoStateCommand(1));
  // Yes sends the held command again through the map. The filter lets it pass this time, so the
  // property is already on when done returns.
  answer(1);
  EXPECT_TRUE(isOn("/Engine/Quit"));
  // The answered box is deleted later from the event loop, so this waits for it. Otherwise the
  // empty list at the end could not show that no new box came up.
  QTRY_VERIFY(root.messageBoxes().isEmpty());
  // Switching off needs no question. Switching on again passes without one too, because for this
  // filter a single Yes holds from then on.
  states.map()->receiveSetViaTranslator("/Engine/Quit", twoStateCommand(0));
  states.map()->receiveSetViaTranslator("/Engine/Quit", twoStateCommand(1));
  EXPECT_TRUE(isOn("/Engine/Quit"));
  EXPECT_TRUE(root.messageBoxes().isEmpty());
  filter->detach();
}

TEST_F(ConfirmationFiltersTest, AConfirmedRefreshLetsExactlyOneCommandPass) {
  const char* path = "/Engine/ControllerDevicesControl/RefreshControllerDevices";
  on(path, false);
  ilx::RefPtr<RefreshDevicesFilter> filter(new RefreshDevicesFilter(states.map(), &root));
  states.map()->receiveSetViaTranslator(path, twoStateCommand(1));
  EXPECT_FALSE(isOn(path));
  answer(1);
  EXPECT_TRUE(isOn(path));  // the re-sent command was the one unasked pass
  // The single pass was used up by the re-sent command, so an identical one asks again. This is
  // the difference from the quit filter, where one Yes is enough.
  EXPECT_FALSE(filter->filter(Kind::CommandSet, twoStateCommand(1)));
  // The answered box is still in the list, since no events have run to delete it, and the new
  // question is the second.
  EXPECT_EQ(root.messageBoxes().size(), 2);
  filter->detach();
}

TEST_F(ConfirmationFiltersTest, EachBoxResendsTheChangeItAskedAbout) {
  playing();
  warn(0);
  ilx::RefPtr<SongLoadFilter> filter(new SongLoadFilter(0, states.map(), &root));
  // Neither name is applied yet: each set is held back and gets its own box, and the second must
  // not replace the change held for the first.
  states.map()->receiveSet("/Engine/Deck1/Deck/TrackName", text("First"));
  states.map()->receiveSet("/Engine/Deck1/Deck/TrackName", text("Second"));
  ASSERT_EQ(root.messageBoxes().size(), 2);
  auto* first = qobject_cast<DeclarativeMessageBox*>(root.messageBoxes().first());
  // The older box is answered first, while a newer change is already held. If the filter kept only
  // the latest change, this Yes would load "Second".
  first->done(1);
  EXPECT_EQ(states.property("/Engine/Deck1/Deck/TrackName")->translatorAs<StringTranslator>()->string(), "First");
  answer(1);
  EXPECT_EQ(states.property("/Engine/Deck1/Deck/TrackName")->translatorAs<StringTranslator>()->string(), "Second");
  filter->detach();
}

TEST_F(ConfirmationFiltersTest, AMarkerNeverOutlivesTheDecisionAfterItsResend) {
  playing();
  warn(0);
  const char* path = "/Engine/Deck1/Deck/Unload";
  on(path, false);
  ilx::RefPtr<UnloadSongFilter> filter(new UnloadSongFilter(0, states.map(), &root));
  // Calls the filter directly to get a question with a held change. The re-send after the Yes goes
  // through the map and so meets the filter a second time.
  EXPECT_FALSE(filter->filter(Kind::CommandSet, twoStateCommand(1)));
  // Yes, but the re-sent command is refused: a quick-scratch sample started meanwhile.
  on("/Engine/Deck1/Deck/DeckPlaysQuickScratchSample", true);
  answer(1);
  EXPECT_FALSE(isOn(path));
  // The marker is what lets the re-sent change pass once. It must be cleared even when that change
  // is refused, or it would stay behind and wave through the next identical command.
  EXPECT_TRUE(filter->passMarker().isNone());
  // The next identical unload asks again instead of passing on the old marker.
  on("/Engine/Deck1/Deck/DeckPlaysQuickScratchSample", false);
  // The sample is over, so the playing deck leads to the normal question again. The count of two
  // is the answered box, not deleted yet, and this new one.
  EXPECT_FALSE(filter->filter(Kind::CommandSet, twoStateCommand(1)));
  EXPECT_EQ(root.messageBoxes().size(), 2);
  filter->detach();
}

TEST_F(ConfirmationFiltersTest, AConfirmedQuickCueResetByCommandLetsItsTranslatedStatePass) {
  playing();
  const char* path = "/Engine/Deck1/Deck/ResetQuickCues";
  // The property starts as an ActionTrigger that is off, because the command is turned into a new
  // state from the property's current one.
  states.property(path)->setStateRaw(actionTrigger(false));
  ilx::RefPtr<ResetQuickCuesFilter> filter(new ResetQuickCuesFilter(0, states.map(), &root));
  // This filter asks about commands and about plain sets with value 1. One confirmed command can
  // thus meet it twice, first as the command and then as the state made from it, and the Yes has
  // to cover both.
  states.map()->receiveSetViaTranslator(path, twoStateCommand(1));
  EXPECT_FALSE(isOn(path));
  answer(1);
  EXPECT_TRUE(isOn(path));
  EXPECT_EQ(root.messageBoxes().size(), 1);  // the answered one, until it is deleted
  filter->detach();
}

}  // namespace
