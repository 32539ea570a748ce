#pragma once
// What a controller input assignment (MIDI or key) needs of its record's translator besides the
// fields of its kind: the target range, the reset on a deck switch and the target path. Reached
// from a Translator with qobject_cast under the identifier "InputAssignmentTranslatorInterface".

#include <QObject>
#include <QString>

class InputAssignmentTranslatorInterface {
public:
  virtual ~InputAssignmentTranslatorInterface() = default;

  virtual void setRangeMin(float value) = 0;
  /// Lower end of the target range the control spans.
  virtual float rangeMin() = 0;
  virtual void setRangeMax(float value) = 0;
  /// Upper end of the target range.
  virtual float rangeMax() = 0;
  virtual void setResetOnDeckSwitch(bool on) = 0;
  /// Whether the assignment's value is reset when the deck switch changes.
  virtual bool resetOnDeckSwitch() = 0;
  /// The target path.
  virtual QString path() = 0;
  virtual void setPath(const QString& path) = 0;
};

Q_DECLARE_INTERFACE(InputAssignmentTranslatorInterface, "InputAssignmentTranslatorInterface")
