#pragma once
// What a controller output assignment needs of its record's translator: the path of the property
// whose value it sends, and the deck switch. Reached from a Translator with qobject_cast under the
// identifier "OutputAssignmentTranslatorInterface".

#include <QObject>
#include <QString>

class OutputAssignmentTranslatorInterface {
public:
  virtual ~OutputAssignmentTranslatorInterface() = default;

  /// The path of the source property.
  virtual QString path() = 0;
  virtual void setPath(const QString& path) = 0;
  /// The deck-switch mode: 0 Off, 1 Left, 2 Right.
  virtual int deckSwitch() = 0;
  virtual void setDeckSwitch(int mode) = 0;
};

Q_DECLARE_INTERFACE(OutputAssignmentTranslatorInterface, "OutputAssignmentTranslatorInterface")
