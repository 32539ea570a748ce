#pragma once
// The interface through which engine control nodes and controller output assignments read and set
// a displayed time (four two-digit fields, as the displays of DJ players show minutes, seconds and
// frames) and its flashing flag, without knowing the translator class. Reached from a Translator
// with qobject_cast under the identifier "ExternalTimeControllerTranslator".

#include <QObject>
#include <cstdint>

class ExternalTimeControllerTranslator {
public:
  virtual ~ExternalTimeControllerTranslator() = default;

  /// Stores the four time fields into the references, the first (leftmost) field into a.
  virtual void time(uint8_t& a, uint8_t& b, uint8_t& c, uint8_t& d) = 0;
  /// Sets the four time fields; the time becomes valid.
  virtual void setTime(uint8_t a, uint8_t b, uint8_t c, uint8_t d) = 0;
  virtual bool flashing() = 0;
  virtual void setFlashing(bool on) = 0;
};

Q_DECLARE_INTERFACE(ExternalTimeControllerTranslator, "ExternalTimeControllerTranslator")
