#pragma once
// The base of the assignments through which a control drives a target property (MIDI input, keys):
// it finds the target's controller face, through which the concrete classes set, step and reset
// the target; it follows the deck switches, so that one control drives the same function of
// whichever deck the left or right switch selects; it watches the Shift and Alt modifiers; and it
// keeps the part of the target's range that the control covers.
//
// A target path that names a deck ("/Deck" and its digit after the first character, and no
// "DeckSwitch") is resolved for all four decks by replacing those six characters. The assignment
// keeps counted references to the target and its four variants and takes each one's translator
// when it uses it, so a variant whose state changes type is followed rather than left dangling. It
// does not observe its targets.
//
// Threads: engine thread (see Assignment).

#include <QString>

#include "common/state/translators/ExternalControllerTranslator.h"
#include "common/state/translators/InputAssignmentTranslatorInterface.h"
#include "engine/controllers/Assignment.h"
#include "engine/controllers/DeckSwitches.h"
#include "engine/controllers/TranslatorFace.h"

using ControllerFace = TranslatorFace<ExternalControllerTranslator>;

class InputAssignment : public Assignment {
  Q_OBJECT
public:
  static constexpr int kDeckCount = 4;

  InputAssignment(int deviceId, int assignmentId, const QString& deviceName, StateMap* stateMap,
                  ControllerDevice* device);
  ~InputAssignment() override;

  void translatorChanged(Property* property, Translator* translator) override;
  /// Follows the record's path and range, the modifiers and the deck switches.
  void stateChanged(Property* property) override;

  /// The target to drive. useCached gives the target chosen by the last uncached call, so that an
  /// action that started on one deck ends there even when the deck switch moved in between;
  /// otherwise the target of the deck the switch selects (deck switch modes 1 and 2), or the
  /// target the path names.
  virtual ControllerFace currentTranslator(bool useCached);
  /// Whether translator is the record translator of this assignment's own node.
  virtual bool hasTranslator(const Translator* translator) const = 0;
  virtual QString targetPath() const;
  virtual void setRangeMax(float value);
  virtual float rangeMax() const;
  virtual void setRangeMin(float value);
  virtual float rangeMin() const;
  virtual void setResetOnDeckSwitch(bool on);
  virtual bool resetOnDeckSwitch() const;
  /// Sets the record's range to the target's when the target is a continuous control.
  virtual void setRangeFromTarget();
  /// Tells the target that this assignment no longer drives it.
  virtual void markUnassigned() = 0;

  /// Sets the record's target path; it takes effect when the record comes back.
  void setTargetPath(const QString& path);

protected:
  /// Through the record's input-assignment face, null until the record arrives.
  InputAssignmentTranslatorInterface* inputTranslator() const { return _inputTranslator; }
  /// The record's reset-on-deck-switch flag, copied by the concrete class.
  void copyResetOnDeckSwitch(bool on) { _resetOnDeckSwitch = on; }
  bool altActive() const { return _altActive; }
  bool shiftActive() const { return _shiftActive; }
  /// The assignment number, the source of soft-takeover changes.
  int sourceId() const { return _sourceId; }
  /// The target property at path, fetched (and created when missing); null without a state map or
  /// for an empty path.
  Property* targetPropertyAt(const QString& path) const;
  /// Gives the target the tell expression's label; nothing without a target path or a controller
  /// face.
  void labelTarget(const QString& label);
  /// Puts "!! " before the target's label, unless it reads "Unassigned": its control has gone.
  void markTargetLabelGone();
  /// Minimum and maximum − minimum of a continuous target; 0 and 1 for any other kind.
  static void targetScale(const ControllerFace& target, float* minimum, float* range);
  /// A button's or key's press or release under interaction (AssignmentRecord::Interaction) on
  /// target, with the values of the value interactions and the toggles' memory; false for the
  /// steps (IncValue, DecValue), which each kind of control does its own way. Never sets a value
  /// that is not finite.
  static bool applyInteraction(const ControllerFace& target, int interaction, bool press, float value1, float value2,
                               bool* toggledToValue1);

private:
  void _setTarget(const QString& path);
  /// The property of the deck the switch selects, or the target as named; chooses only.
  Property* _selectedTarget() const;
  void _followRecord();
  void _deckSwitchChanged(Property* property, int* deck, int mode);

  InputAssignmentTranslatorInterface* _inputTranslator = nullptr;  // of the node's translator
  ilx::RefPtr<Property> _targetProperty;
  ilx::RefPtr<Property> _deckTargets[kDeckCount];  // null when the path names no deck
  ilx::RefPtr<Property> _cachedTarget;             // the last uncached choice
  ilx::RefPtr<Property> _altProperty;
  ilx::RefPtr<Property> _shiftProperty;
  DeckSwitches _deckSwitches;
  QString _targetPath;
  float _rangeMax = 1.0f;
  float _rangeMin = 0.0f;
  bool _resetOnDeckSwitch = false;
  bool _altActive = false;
  bool _shiftActive = false;
  int _leftDeck = 0;
  int _rightDeck = 0;
  const int _sourceId;
};
