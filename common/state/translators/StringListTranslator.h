#pragma once
// The translator of choice controls (type 4): a list of named entries of which one is selected. The
// state carries the entry texts, so a skin can show the list without knowing it. A controller sees
// the choice as a position 0..1 spread evenly over the entries, or steps through them.
//
// State layout (n entries; size 29 + 4n + the sum of (text length + 1)):
//   0 int32 change kind     4 int32 last source     8..11 not used (zero)
//   12 int32 count n        16 int32 default index  20 int32 index      24 int32 stored index
//   28 n int32 text offsets (from the start of the state)
//   28 + 4n texts: each entry's UTF-8 bytes and a NUL, in entry order; then one byte, not significant
// An empty state (size 0) has no entries; its readers give neutral values.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "common/state/Translator.h"
#include "common/state/translators/ControllerStateHeader.h"
#include "common/state/translators/ExternalControllerTranslator.h"

class StringListTranslator : public Translator, public ExternalControllerTranslator {
  Q_OBJECT
  Q_INTERFACES(ExternalControllerTranslator)
  Q_PROPERTY(float value READ value WRITE setValueProperty NOTIFY valueChanged)
  Q_PROPERTY(bool editable READ editable NOTIFY editableChanged)
  Q_PROPERTY(int index READ index WRITE setIndex NOTIFY valueChanged)
  Q_PROPERTY(int numEntries READ numEntries NOTIFY stringChanged)
  Q_PROPERTY(QStringList entries READ entries NOTIFY stringChanged)
  Q_PROPERTY(QString string READ string NOTIFY stringChanged)
  Q_PROPERTY(bool state READ state WRITE setState NOTIFY toggled)
public:
  enum : int {
    CountOffset = 12,
    DefaultIndexOffset = 16,
    IndexOffset = 20,
    StoredIndexOffset = 24,
    TextOffsetsOffset = 28,
    MinimumStateSize = 29,  // no entries
  };

  explicit StringListTranslator(Property* property) : Translator(property) {}

  /// A type-4 state whose entries are the pieces of text between commas (a trailing comma adds no
  /// entry; an empty text gives none). The text ends at its first NUL byte.
  static State createInitialStateFromString(int index, int defaultIndex, const QByteArray& text);
  /// The same for a list: its UTF-8 forms joined with ",".
  static State createInitialState(int index, int defaultIndex, const QStringList& entries);
  /// Whether the state is a type-4 state that is empty, or whose count, offset table and
  /// NUL-terminated texts all lie inside its bytes.
  static bool isValidState(const State& state);

  // Helpers on a type-4 state (also used by the input assignment translators for their lists).
  /// When n is 2 or more, the integer part of (n - 1) times v plus 0.5; otherwise 0.
  static int indexForValue(float v, const State& list);
  /// When n is 2 or more, i / (n - 1); otherwise 0.
  static float valueForIndex(int i, const State& list);
  /// The first entry equal to text, byte for byte, or -1.
  static int findEntry(const char* text, const State& list);
  /// The number of entries a state's readers use: the count, limited to what its offset table can
  /// hold (0 for an empty or short state).
  static int entryCount(const State& list);
  /// The UTF-8 bytes of entry i, never reading past the state; empty for a missing entry.
  static QByteArray entryBytes(const State& list, int i);

  // Virtual operations of this class, in order.
  virtual QString entriesText();
  virtual QStringList entries();
  virtual void setState(bool on);
  virtual bool state();

  /// The selected index; -1 when the state is empty.
  int index();
  /// n; 0 when the state is empty.
  int numEntries();
  /// Selects entry i (command 1034 {i, 0, -1}) when it exists; otherwise does nothing.
  void setIndex(int i);
  /// The first entry whose UTF-8 bytes equal text, or -1; 0 when the state is empty.
  int indexOf(const char* text);
  void setValueProperty(float value) { setValue(value, 0, 0); }

  // Translator
  State translateState(State current, const State& command) override;
  /// The selected entry, or an empty text when the index is outside the list.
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
  const char* kindName() const override { return "DiscreteValue"; }
  int changeKind() override;
  bool flashing() override { return false; }
  void setFlashing(bool) override {}
  bool editable() override { return true; }
  /// Only announces editableChanged(): a list is always editable.
  void setEditable(bool on) override;
  void setShowSoft(bool) override {}
  float unnormalizedValue() override;

signals:
  void valueChanged();
  void stringChanged();
  void flashChanged();
  void toggled();
  void editableChanged();

public slots:
  void incValue(float diff, float limit, float lowLimit, bool roundRobin) override;
  void decValue(float diff, float limit, float highLimit, bool roundRobin) override;

private:
  /// The property's state after the type check; an empty state stays empty.
  State listState();
  void sendSelect(int index, int source, int changeKind);
};
