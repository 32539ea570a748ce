#pragma once
// A displayed time (type 11): four one-byte fields, a flashing flag and a valid flag. The skin
// reads it as one text of two-digit fields joined by colons ("01:02:03:04"), empty while the time
// is not valid; control nodes and output assignments use ExternalTimeControllerTranslator. Setting
// the time makes it valid; setValid(false) blanks the display without losing the fields.

#include <cstddef>

#include "common/state/Translator.h"
#include "common/state/translators/ExternalTimeControllerTranslator.h"

/// The six bytes of a time State; part of the file and wire format.
struct TimeRecord {
  uint8_t fields[4];  // leftmost first
  uint8_t flashing;   // 1 while the display should flash
  uint8_t valid;      // 0: nothing to show
};
static_assert(sizeof(TimeRecord) == 6, "time record is 6 bytes");
static_assert(offsetof(TimeRecord, valid) == 5, "valid at 5");

namespace TranslatorCommand {
enum : int32_t {
  TimeSet = 1029,          // 4: the four fields in order; also makes the time valid
  TimeSetFlashing = 1030,  // 1: uint8
  TimeSetValid = 1031,     // 1: uint8
};
}  // namespace TranslatorCommand

class TimeTranslator : public Translator, public ExternalTimeControllerTranslator {
  Q_OBJECT
  Q_INTERFACES(ExternalTimeControllerTranslator)
  Q_PROPERTY(QString string READ timeText WRITE setTimeText NOTIFY timeChanged)
  Q_PROPERTY(bool flashing READ flashing WRITE setFlashing NOTIFY flashingChanged)
public:
  explicit TimeTranslator(Property* property) : Translator(property) {}

  /// Time 0, not flashing, not valid; the flag is accepted for the callers' sake and changes nothing.
  static State createInitialState(bool unused = true);
  static bool isValidState(const State& state) { return state.size() >= static_cast<int>(sizeof(TimeRecord)); }

  State translateState(State current, const State& command) override;
  void emitStateChanged() override;
  /// Whether there is a time to show.
  virtual bool valid();
  /// Shows or blanks the time; the fields stay.
  virtual void setValid(bool valid);

  void time(uint8_t& a, uint8_t& b, uint8_t& c, uint8_t& d) override;
  void setTime(uint8_t a, uint8_t b, uint8_t c, uint8_t d) override;
  bool flashing() override;
  void setFlashing(bool on) override;

  /// The fields as two-digit decimals joined by ":"; empty while not valid.
  QString timeText();
  /// The text is derived from the fields; a write changes nothing.
  void setTimeText(const QString&) {}

signals:
  void flashingChanged();
  void timeChanged();
};
