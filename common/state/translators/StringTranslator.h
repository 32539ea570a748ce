#pragma once
// A text property (type 7): UTF-8 bytes followed by one always-send flag byte. With the flag set
// every set goes out even when the text does not change (a deck's track name, so that loading the
// same file again still reaches the engine).

#include <QByteArray>
#include <QString>

#include "common/state/Translator.h"

class StringTranslator : public Translator {
  Q_OBJECT
  Q_PROPERTY(QString string READ translatedString WRITE setString NOTIFY stringChanged)
  Q_PROPERTY(bool isExistingPath READ isExistingPath)
  Q_PROPERTY(bool isExistingFile READ isExistingFile)
public:
  explicit StringTranslator(Property* property) : Translator(property) {}

  static State createInitialState(const QByteArray& utf8, char alwaysSend = 0);
  /// The text of a State without a property (filters read proposed states with it).
  static QString stringOf(const State& state);
  static bool isValidState(const State& state);

  QString string() override;
  /// The text through the program's translations, as the skin shows it.
  QString translatedString();
  void setString(const QString& text);
  bool isExistingPath();
  bool isExistingFile();
  /// The kind name controller mappings use for this property.
  virtual const char* kindName() const { return "DiscreteValue"; }

  int toInt();
  float toFloat();
  bool toBool();

  void emitStateChanged() override;

signals:
  void stringChanged();
};
