#pragma once
// The left and the right deck switch of the controller devices node, as assignments that follow
// them see them: two entry lists whose selected index (0 to 3) is the deck that the controls of
// that side drive or show. An assignment keeps and observes both.
//
// Threads: engine thread, with the assignment that holds them.

#include "common/state/Property.h"
#include "common/state/RefCounted.h"
#include "common/state/StateMap.h"

class DeckSwitches {
public:
  /// Fetches both switches (created when missing) and lets observer observe them.
  void attach(StateMap* stateMap, Property::Observer* observer);
  Property* left() const { return _left.get(); }
  Property* right() const { return _right.get(); }
  /// Whether property is one of the two.
  bool isSwitch(const Property* property) const;
  /// The selected decks: 0 on the left and 1 on the right, unless a switch selects one.
  void read(int* leftDeck, int* rightDeck) const;

  /// The selected entry of a property's entry list; -1 when it has none.
  static int selectedIndex(const Property* property);

private:
  ilx::RefPtr<Property> _left;
  ilx::RefPtr<Property> _right;
};
