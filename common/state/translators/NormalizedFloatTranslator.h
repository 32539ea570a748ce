#pragma once
// The translator of continuous controls (type 0): faders, knobs, gains, tempo. The state keeps the
// value normalized to 0..1 with the range, step, scale and display format that turn it into a
// display number, a default and a stored value, and the soft-takeover bookkeeping: a hardware
// knob far from the value moves only a soft value until it catches the value.
//
// State layout (76 bytes, plus extra bytes asked for at creation):
//   0..11 common header (ControllerStateHeader.h)
//   12 float value (normalized)     16 float default (normalized)
//   20 float soft value             24 float stored value
//   28 float minimum                32 float maximum (display units)
//   36 float step (<= 0: none)      40 int32 scale (0 linear, 1 centred, 2 decibel)
//   44 char[32] printf-style display format, NUL-terminated
//
// The display format comes from the state, so from state files and from the peer: it is never
// handed to printf as it is. Only a text of at most 31 characters with exactly one floating
// conversion %[flags][width][.prec][eEfFgG] (width and precision of at most two digits) plus
// literal text and %% is used; any other non-empty format displays through "%g".

#include <QByteArray>
#include <QString>

#include "common/state/Translator.h"
#include "common/state/translators/ControllerStateHeader.h"
#include "common/state/translators/ExternalControllerTranslator.h"

class NormalizedFloatTranslator : public Translator, public ExternalControllerTranslator {
  Q_OBJECT
  Q_INTERFACES(ExternalControllerTranslator)
  Q_PROPERTY(float value READ value WRITE setValueProperty NOTIFY valueChanged)
  Q_PROPERTY(float unnormalized READ unnormalizedValue WRITE setUnnormalized NOTIFY valueChanged)
  Q_PROPERTY(float defaultValue READ defaultValue WRITE setDefaultValue NOTIFY defaultValueChanged)
  Q_PROPERTY(bool flashing READ flashing NOTIFY flashChanged)
  Q_PROPERTY(float softValue READ softValue NOTIFY softValueChanged)
  Q_PROPERTY(QString string READ string WRITE setString NOTIFY stringChanged)
  Q_PROPERTY(bool editable READ editable NOTIFY editableChanged)
  Q_PROPERTY(float minimum READ minimum NOTIFY minimumChanged)
  Q_PROPERTY(float maximum READ maximum NOTIFY maximumChanged)
  Q_PROPERTY(bool showSoft READ showSoft NOTIFY showSoftChanged)
  Q_PROPERTY(float zeroValue READ zeroValue NOTIFY minimumChanged)
public:
  /// Field offsets after the common header.
  enum : int {
    ValueOffset = 12,
    DefaultOffset = 16,
    SoftValueOffset = 20,
    StoredValueOffset = 24,
    MinimumOffset = 28,
    MaximumOffset = 32,
    StepOffset = 36,
    ScaleOffset = 40,
    FormatOffset = 44,
    FormatFieldSize = 32,
    StateSize = 76,
  };
  enum Scale { Linear = 0, Centred = 1, Decibel = 2 };

  explicit NormalizedFloatTranslator(Property* property) : Translator(property) {}

  /// A type-0 state of 76 + extraBytes bytes (the extra bytes are zero). A format of 32 or more
  /// characters is refused with a warning and leaves the format empty.
  static State createInitialState(float value, float defaultValue, float minimum, float maximum, float step,
                                  const char* format, int scale = Linear, int extraBytes = 0);
  /// Whether the state is a type-0 state with the whole layout (extra bytes allowed) and a finite
  /// range and step.
  static bool isValidState(const State& state);
  /// Whether the range and step of the layout are finite; false without the layout.
  static bool hasFiniteRange(const State& state);
  /// Whether every number of the layout (value, default, soft and stored value, range, step) is
  /// finite; false without the layout.
  static bool hasFiniteNumbers(const State& state);

  /// The display text of value through format (the format field's text), made safe as described
  /// above; an empty format gives an empty text.
  static QString formatDisplayValue(const QByteArray& format, double value);
  /// Whether format is used as it is (exactly one floating conversion, bounded); an empty format
  /// is not (it displays nothing).
  static bool isSafeDisplayFormat(const QByteArray& format);
  /// The format field of a state, up to its NUL (a field without NUL gives all 32 bytes, which
  /// the display refuses).
  static QByteArray formatOf(const State& state);
  /// A value rounded to a step (> 0): below one step in size gives 0.
  static float roundToStep(float value, float step);

  // Virtual operations of this class, in order.
  virtual void setDefaultValue(float value);
  virtual float softValue();
  virtual bool showSoft();
  virtual void setUnnormalized(float value);
  virtual void setMinimum(float minimum);
  virtual void setMaximum(float maximum);
  virtual void setRange(float minimum, float maximum);
  virtual float minimum();
  virtual float maximum();
  /// The display value of a normalized value, for the range in the given state.
  virtual float unnormalize(const State& state, float value);

public slots:
  // ExternalControllerTranslator steps; all four arguments must be given.
  void incValue(float diff, float limit, float lowLimit, bool roundRobin) override;
  void decValue(float diff, float limit, float highLimit, bool roundRobin) override;
  virtual void inc(float delta);
  virtual void dec(float delta);

public:
  /// The normalized value of a display value, for the range in the given state.
  virtual float normalize(const State& state, float value);

  /// The write of the Qt property string: a decimal number (C locale) sets the value in display
  /// units; any other text changes nothing and re-announces the old text.
  void setString(const QString& text);
  /// The normalized position of the display value 0.
  float zeroValue();
  /// The write of the Qt property value: setValue (v, 0, 0).
  void setValueProperty(float value) { setValue(value, 0, 0); }

  // Translator
  State translateState(State current, const State& command) override;
  bool canMergeCommands(const State& earlier, const State& later) override;
  QString string() override;
  void stateLoaded() override;
  void emitStateChanged() override;

  // ExternalControllerTranslator
  void setValue(float value, int source, int changeKind) override;
  float value() override;
  float defaultValue() override;
  void resetToDefault() override;
  void storeValue() override;
  void recallValue() override;
  void releaseTakeover() override;
  const char* kindName() const override { return "ContinuousValue"; }
  int changeKind() override;
  bool flashing() override;
  void setFlashing(bool on) override;
  bool editable() override;
  void setEditable(bool on) override;
  void setShowSoft(bool on) override;
  float unnormalizedValue() override;

signals:
  void valueChanged();
  void defaultValueChanged();
  void stringChanged();
  void softValueChanged();
  void flashChanged();
  void editableChanged();
  void showSoftChanged();
  void minimumChanged();
  void maximumChanged();

protected:
  /// Whether a state holds the whole type-0 layout (of type 0 or 10); shorter states are read as
  /// zeros and left unchanged by commands.
  static bool hasLayout(const State& state);
  void sendFlag(int command, bool on);
};
