#pragma once
// The base of the assignments through which a source property drives a controller output (an LED,
// a motorised control, a display): it finds the source's faces (value, time, text), follows the
// deck switches for the source, and sends the source's value again when a condition or the
// selected deck changes. A source path that names a deck ("/Deck" and its digit after the first
// character) is resolved for all four decks by replacing those six characters.
//
// The assignment keeps counted references to the source and its four variants and observes the
// one its deck switch mode selects; it takes each face when it uses it.
//
// Threads: made, changed and destroyed on the engine thread, which also attaches and detaches the
// source observation. The concrete class hears of a source change on the thread that changed the
// source; everything else runs on the engine thread (see Assignment).

#include <QString>

#include "common/state/translators/ExternalControllerTranslator.h"
#include "common/state/translators/ExternalTimeControllerTranslator.h"
#include "common/state/translators/OutputAssignmentTranslatorInterface.h"
#include "common/state/translators/StringTranslator.h"
#include "engine/controllers/Assignment.h"
#include "engine/controllers/DeckSwitches.h"
#include "engine/controllers/TranslatorFace.h"
#include "engine/core/VelkTimer.h"

class OutputAssignment : public Assignment {
  Q_OBJECT
public:
  static constexpr int kDeckCount = 4;
  using ControllerSource = TranslatorFace<ExternalControllerTranslator>;
  using TimeSource = TranslatorFace<ExternalTimeControllerTranslator>;
  using StringSource = TranslatorFace<StringTranslator>;

  OutputAssignment(int deviceId, int assignmentId, const QString& deviceName, StateMap* stateMap,
                   ControllerDevice* device, VelkTimer* timer);
  ~OutputAssignment() override;

  void translatorChanged(Property* property, Translator* translator) override;
  /// Follows the record's path and deck switch mode, and the deck switches.
  void stateChanged(Property* property) override;

  /// Sends the selected source's value again (1.0 when it has no value face).
  void refresh() override;
  /// The value face of the source the deck switch mode selects.
  virtual ControllerSource controllerTranslator();
  virtual TimeSource timeTranslator();
  virtual StringSource stringTranslator();
  /// Sets the record's source path; it takes effect when the record comes back.
  virtual void setSourcePath(const QString& path);
  virtual QString sourcePath() const;
  /// The concrete class sends value to the controller.
  virtual void sourceValueChanged(float value, bool flashing);
  virtual void sourceValueStepped(bool up, float value, bool flashing);
  virtual void sourceValueReset(float value, bool flashing);

protected:
  VelkTimer* timer() const { return _timer.get(); }
  /// The beat the output's flashing follows; null without a timer or before a source is set.
  VelkTimer::BeatFlash* beatEntry() const { return _beatEntry.get(); }
  /// The source the deck switch mode selects: the named one (mode 0) or the variant of the
  /// selected deck (modes 1 and 2); null for none.
  Property* selectedSource() const;
  /// Ends the observation of the sources. A concrete class whose source notifications (on other
  /// threads) read its own members calls it first in its destructor, before those members go.
  void stopObservingSources();
  /// The deck the deck switch mode selects (0 to 3), or -1 for mode 0.
  int selectedDeck() const;
  /// Whether a notified property is a source rather than the node or a deck switch.
  bool isSourceNotification(const Property* property) const;

private:
  void _setSource(const QString& path);
  void _followRecord();
  void _deckSwitchChanged(Property* property, int* deck, int mode);
  /// The variant of deck index, null outside 0 to 3 or when the path names no deck.
  Property* _deckSource(int index) const;
  void _observe(Property* property);
  void _stopObserving(Property* property);

  OutputAssignmentTranslatorInterface* _outputTranslator = nullptr;  // of the node's translator
  ilx::RefPtr<VelkTimer> _timer;                                     // may be null
  ilx::RefPtr<VelkTimer::BeatFlash> _beatEntry;
  ilx::RefPtr<Property> _sourceProperty;
  ilx::RefPtr<Property> _deckSourceProperties[kDeckCount];  // null when the path names no deck
  DeckSwitches _deckSwitches;
  QString _sourcePath;
  int _leftDeck = 0;
  int _rightDeck = 0;
  int _observedMode = -1;  // the deck switch mode the observation was last set up for
};
