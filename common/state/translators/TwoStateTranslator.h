#pragma once
// The translators of on/off controls: TwoStateTranslator (type 1: switches, kills, play and cue
// flags), and ActionHoldTranslator (type 2) and ActionTriggerTranslator (type 3), which behave
// exactly like it and differ only in the type and in the controller kind name that tells an
// assignment how a button drives the control (held down, or a trigger on press). No soft takeover.
//
// State layout (144 bytes):
//   0..11 common header (ControllerStateHeader.h)
//   12 uint8 state (1 on)     13 uint8 default state     14 uint8 stored state
//   15 char[32] off text      47 char[32] on text        (NUL-terminated, at most 31 bytes)
//   79 char[64] learned expression (UTF-8, NUL-padded; no NUL when all 64 bytes are used)
//   143 one byte, not significant

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "common/state/Translator.h"
#include "common/state/translators/ControllerStateHeader.h"
#include "common/state/translators/ExternalControllerTranslator.h"

class TwoStateTranslator : public Translator, public ExternalControllerTranslator {
  Q_OBJECT
  Q_INTERFACES(ExternalControllerTranslator)
  Q_PROPERTY(QString string READ translatedString NOTIFY valueChanged)
  Q_PROPERTY(float value READ value WRITE setValueProperty NOTIFY valueChanged)
  Q_PROPERTY(bool state READ state WRITE setState NOTIFY toggled)
  Q_PROPERTY(bool flashing READ flashing NOTIFY flashChanged)
  Q_PROPERTY(bool editable READ editable NOTIFY editableChanged)
  Q_PROPERTY(int index READ index WRITE setIndex NOTIFY valueChanged)
  Q_PROPERTY(int numEntries READ numEntries NOTIFY stringChanged)
  Q_PROPERTY(QStringList entries READ entries NOTIFY stringChanged)
  Q_PROPERTY(QString learnedExpression READ learnedExpression NOTIFY valueChanged)
public:
  enum : int {
    StateOffset = 12,
    DefaultStateOffset = 13,
    StoredStateOffset = 14,
    OffTextOffset = 15,
    OnTextOffset = 47,
    TextFieldSize = 32,
    LearnedExpressionOffset = 79,
    LearnedExpressionSize = 64,
    StateSize = 144,
  };

  explicit TwoStateTranslator(Property* property) : Translator(property) {}

  /// A type-1 state; the learned expression is "Unassigned". Texts longer than 31 bytes are cut
  /// to 31 bytes (at a UTF-8 character boundary) with a warning.
  static State createInitialState(bool state, bool defaultState, const char* offText, const char* onText);
  /// Whether the state is of a two-state type (1, 2 or 3) and holds exactly the 144-byte layout.
  static bool isValidState(const State& state);
  /// The 64-byte payload of command 1017 for a text: its UTF-8 bytes with their NUL when they fit
  /// in 63 bytes, otherwise the first 64 bytes without terminator.
  static QByteArray learnedExpressionPayload(const QString& text);

  // Virtual operations of this class, in order.
  virtual void setState(bool on);
  virtual bool state();

  /// The off and on texts.
  QStringList entries();
  /// The on or off text through the program's translations (context "StateTranslator").
  QString translatedString();
  int index() { return state() ? 1 : 0; }
  void setIndex(int index) { setState(index != 0); }
  int numEntries() const { return 2; }
  void setValueProperty(float value) { setValue(value, 0, 0); }

  // Translator
  State translateState(State current, const State& command) override;
  bool canMergeCommands(const State& earlier, const State& later) override;
  QString string() override;
  void emitStateChanged() override;

  // ExternalControllerTranslator
  void setValue(float value, int source, int changeKind) override;
  float value() override;
  float defaultValue() override;
  void resetToDefault() override;
  void storeValue() override;
  void recallValue() override;
  void releaseTakeover() override {}
  const char* kindName() const override { return "TwoStateValue"; }
  int changeKind() override;
  bool flashing() override;
  void setFlashing(bool on) override;
  bool editable() override;
  void setEditable(bool on) override;
  void setShowSoft(bool on) override;
  float unnormalizedValue() override { return value(); }
  void setLearnedExpression(const QString& text) override;
  QString learnedExpression() override;

signals:
  void valueChanged();
  void toggled();
  void flashChanged();
  void stringChanged();
  void editableChanged();

public slots:
  // The arguments are not used: incValue always switches on, decValue always off.
  void incValue(float diff, float limit, float lowLimit = 0.0f, bool roundRobin = true) override;
  void decValue(float diff, float limit, float highLimit = 1.0f, bool roundRobin = true) override;

protected:
  /// Builds a state of the given two-state type.
  static State createInitialStateOfType(int type, bool state, bool defaultState, const char* offText,
                                        const char* onText);
  /// Whether a state holds the whole layout; shorter states are read as zeros and left unchanged.
  static bool hasLayout(const State& state);
  void sendSet(int changeKind, int source, bool on);
  void sendFlag(int command, bool on);
};

/// A button that drives the control while held down (type 2, kind "HoldAction").
class ActionHoldTranslator : public TwoStateTranslator {
  Q_OBJECT
public:
  explicit ActionHoldTranslator(Property* property) : TwoStateTranslator(property) {}
  static State createInitialState(bool state, bool defaultState, const char* offText, const char* onText);
  const char* kindName() const override { return "HoldAction"; }
};

/// A button that triggers on press (type 3, kind "Action").
class ActionTriggerTranslator : public TwoStateTranslator {
  Q_OBJECT
public:
  explicit ActionTriggerTranslator(Property* property) : TwoStateTranslator(property) {}
  static State createInitialState(bool state, bool defaultState, const char* offText, const char* onText);
  const char* kindName() const override { return "Action"; }
};
