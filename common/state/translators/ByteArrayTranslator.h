#pragma once
// A property of raw bytes (type 14).

#include <QByteArray>

#include "common/state/Translator.h"

class ByteArrayTranslator : public Translator {
  Q_OBJECT
  Q_PROPERTY(QByteArray bytearray READ bytearray WRITE setBytearray NOTIFY valueChanged)
public:
  explicit ByteArrayTranslator(Property* property) : Translator(property) {}

  static State createInitialState() { return State(StateType::ByteArray, 0); }

  QByteArray bytearray();
  /// Every call is passed on, even with the same bytes.
  void setBytearray(const QByteArray& bytes);
  void emitStateChanged() override;

signals:
  void valueChanged();
};
