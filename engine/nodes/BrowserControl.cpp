/*
 * Builds the fixed set of properties through which the browser is steered and reports back, and
 * holds a reference to each until destruction. The constructor does all the work: it creates the
 * node's own properties one after another, then looks up the load property of four decks by path
 * and observes them. The values themselves are the interface, so names, list entries and initial
 * states matter more here than control flow.
 */
#include "engine/nodes/BrowserControl.h"

#include <QStringList>
#include <string>

#include "common/state/StateMap.h"
#include "common/state/translators/ByteArrayTranslator.h"
#include "common/state/translators/DeltaActionTranslator.h"
#include "common/state/translators/IntegerTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/core/SimpleFilter.h"
#include "engine/nodes/InitialStates.h"

namespace {
// The printf-style format rounds to whole numbers and its doubled sign prints as one percent sign,
// so 41.6 reads "42 %".
State progress() {
  return NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 100.0f, -1.0f, "%.0f %%");
}
}  // namespace

BrowserControl::BrowserControl(Node* parent, StateMap* stateMap) : VelkNode(parent, "Browser", stateMap, nullptr) {
  // Leaving here keeps both vectors empty, which the destructor accepts; the deck lookup further
  // down needs the map.
  if (!stateMap)
    return;  // a node outside any tree has no properties
  auto keep = [this](Property* property) { _properties.emplace_back(property); };
  // name, initial state, observe, force, list as child
  keep(createProperty("BrowserAnalyzeProgress", progress(), false, true, false));
  keep(createProperty("BrowserAnalyzeProgressInfo", Velk::initialText(), false, true, false));
  keep(_createTwoState("BrowserAnalyzeCancel"));
  keep(createProperty("BrowserAddingProgress", progress(), false, true, false));
  keep(createProperty("BrowserAddingProgressInfo", Velk::initialText(), false, true, false));
  keep(_createTwoState("BrowserAddingProgressVisible"));
  keep(_createTwoState("BrowserAddingCancel"));
  // Counting from 0, the initial index 1 is "Location", not "No Focus"; an entry inserted before
  // it would shift what the index selects.
  keep(createProperty("CurrentView",
                      StringListTranslator::createInitialState(
                          1, 1, QStringList{"No Focus", "Location", "FileList", "Search", "Filter"}),
                      true, true, true));
  for (const char* action : {"MoveToPreviousItem", "MoveToNextItem"})
    keep(_createAction(action));
  keep(_createDeltaAction("CurrentItemShift"));
  for (const char* action :
       {"Enter", "SelectAll", "JumpToCrates", "JumpToPlaylists", "JumpToDatabase", "JumpToFiles",
        "AddItemToCurrentCrate", "AddItemToCurrentPlaylist", "TrackPreview", "Create", "CreateCrate", "CreatePlaylist",
        "Rename", "Delete", "AnalyseSong", "RefreshFileListView", "SwitchToSnapshots"})
    keep(_createAction(action));
  keep(_createTwoState("SnapshotsPageVisible"));
  keep(_createTwoState("TrackPreviewState"));
  keep(createProperty("HeaderState", ByteArrayTranslator::createInitialState(), true, false, true));
  keep(createProperty("SplitterState", ByteArrayTranslator::createInitialState(), true, false, true));
  keep(createProperty("LastCurrentLocationItem", Velk::initialText(), true, false, true));
  // Spelled out because its on text is "ResetSearch", while _createTwoState fixes that text as
  // "On".
  keep(createProperty("ResetSearch", TwoStateTranslator::createInitialState(false, false, "Off", "ResetSearch"), true,
                      true, true));
  keep(createProperty("SearchTerm", Velk::initialText(), false, true, false));
  keep(createProperty("IgnoreTerm", Velk::initialText(), false, true, false));
  Property* busy = createProperty("Busy", IntegerTranslator::createInitialState(0), false, true, false);
  keep(busy);

  // Deck paths count from 1, so n = 1 gives "/Engine/Deck1/Deck/LoadTrackToDeck". Each lookup has
  // to yield a property, as the result is used at once.
  for (int n = 1; n <= 4; ++n) {
    Property* load = stateMap->getProperty("/Engine/Deck" + std::to_string(n) + "/Deck/LoadTrackToDeck");
    _loadTrackToDeck.emplace_back(load);
    load->addObserver(this);
  }
  busy->addFilter(new SimpleFilter);
}

// Drops the references to the decks' properties before the node's own, the same order in which the
// members would be destroyed.
BrowserControl::~BrowserControl() {
  _loadTrackToDeck.clear();
  _properties.clear();
}

Property* BrowserControl::_createTwoState(const char* name) {
  return createProperty(name, TwoStateTranslator::createInitialState(false, false, "Off", "On"), true, true, true);
}

Property* BrowserControl::_createAction(const char* name) {
  return createProperty(name, ActionTriggerTranslator::createInitialState(false, false, "", ""), true, true, true);
}

Property* BrowserControl::_createDeltaAction(const char* name) {
  return createProperty(name, DeltaActionTranslator::createInitialState(), true, true, true);
}
