#pragma once
// What the input assignment editors (MIDI and key) show about an assignment's target: its kind,
// how a value of the record displays for it (in the target's units), which menu entry a value
// stands for and back, and the step limits of the resolution sliders. Taken once per read from the
// assignment's current target; holds the target's translator alive while it lives.

#include <QStringList>

#include "common/state/translators/AssignmentTranslator.h"

class NormalizedFloatTranslator;
class StringListTranslator;
class TwoStateTranslator;

class AssignmentTarget {
public:
  /// Editor kinds of a value: none, a number, or a choice from the target's entries.
  enum EditorKind { NoEditor = 0, NumberEditor = 1, ChoiceEditor = 2 };

  explicit AssignmentTarget(AssignmentTranslator& assignment);

  /// Whether the target has a controller-facing translator.
  bool exists() const { return static_cast<bool>(_handle); }
  /// The target's controller kind ("ContinuousValue", "DiscreteValue", ...); empty without target.
  QString kindName() const;
  bool isNormalizedFloat() const { return _normalized != nullptr; }

  /// A value in the target's display units, with two decimals.
  QString displayValue(float value) const;
  /// The entry of the target's menu that a value stands for (0 when it has no menu).
  int entryIndex(float value) const;
  /// The value that entry i of the target's menu stands for.
  float valueOfIndex(int i) const;
  /// The texts of the target's menu: a list's entries, or the off and on texts; else empty.
  QStringList entries() const;
  /// Upper bound of the resolution slider: a quarter of a continuous target's range, else 1.
  float maxResolution() const;
  /// Upper bound of the fine resolution slider: a tenth of the range, else 1.
  float maxFineResolution() const;

  /// The editor for a value that applies: none without target, a number for a continuous target,
  /// else a choice.
  int valueEditor(bool applies) const;
  /// The editor for the range when it applies: a number without target, a choice for a discrete
  /// target, none for a two-state target, else a number.
  int rangeEditor(bool applies) const;

private:
  float _rangeSpan() const;

  AssignmentTranslator::ControllerHandle _handle;
  State _state;
  NormalizedFloatTranslator* _normalized = nullptr;
  StringListTranslator* _list = nullptr;
  TwoStateTranslator* _twoState = nullptr;
};
