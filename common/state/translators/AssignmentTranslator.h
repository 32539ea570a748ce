#pragma once
// The typed face of a controller assignment record (type 15, and the common part of types 16 to
// 18): up to four conditions on control states (a modifier pressed, a deck's mode), an or-switch,
// the deck-switch mode and the path of the assigned property, the target. The record of the
// assignment's kind, if any, sits in front of this condition block (blockOffset bytes); the
// subclasses own it. The skin's assignment editor builds its condition menus from the control
// states listed under /Engine/ControlStates/, and reaches the target through targetProperty,
// which waits (AssignmentTranslatorHelper) until the target's state has arrived.
//
// Texts are fixed-width UTF-8 fields: a condition text keeps at most 24 bytes (cut at a character
// boundary) and always ends with a NUL inside its field; the path ends with the record's last
// byte. Commands that are shorter than their payload, or records shorter than their layout, leave
// the record as it is.

#include <QByteArray>
#include <QStringList>

#include "common/state/Translator.h"
#include "common/state/translators/AssignmentRecords.h"

class AssignmentTranslatorHelper;
class ChildListTranslator;
class ExternalControllerTranslator;
class StringListTranslator;
class StringTranslator;

class AssignmentTranslator : public Translator {
  Q_OBJECT
  Q_PROPERTY(QString path READ path WRITE setPath NOTIFY changed)
  Q_PROPERTY(QString condName1 READ condName1 WRITE setCondName1 NOTIFY changed)
  Q_PROPERTY(QString condName2 READ condName2 WRITE setCondName2 NOTIFY changed)
  Q_PROPERTY(QString condName3 READ condName3 WRITE setCondName3 NOTIFY changed)
  Q_PROPERTY(QString condName4 READ condName4 WRITE setCondName4 NOTIFY changed)
  Q_PROPERTY(QString condState1 READ condState1 WRITE setCondState1 NOTIFY changed)
  Q_PROPERTY(QString condState2 READ condState2 WRITE setCondState2 NOTIFY changed)
  Q_PROPERTY(QString condState3 READ condState3 WRITE setCondState3 NOTIFY changed)
  Q_PROPERTY(QString condState4 READ condState4 WRITE setCondState4 NOTIFY changed)
  Q_PROPERTY(int condition1_index READ condition1Index WRITE setCondition1Index NOTIFY condMenusChanged)
  Q_PROPERTY(int condition2_index READ condition2Index WRITE setCondition2Index NOTIFY condMenusChanged)
  Q_PROPERTY(int condition3_index READ condition3Index WRITE setCondition3Index NOTIFY condMenusChanged)
  Q_PROPERTY(int condition4_index READ condition4Index WRITE setCondition4Index NOTIFY condMenusChanged)
  Q_PROPERTY(int condState1_index READ condState1Index WRITE setCondState1Index NOTIFY condMenusChanged)
  Q_PROPERTY(int condState2_index READ condState2Index WRITE setCondState2Index NOTIFY condMenusChanged)
  Q_PROPERTY(int condState3_index READ condState3Index WRITE setCondState3Index NOTIFY condMenusChanged)
  Q_PROPERTY(int condState4_index READ condState4Index WRITE setCondState4Index NOTIFY condMenusChanged)
  Q_PROPERTY(QStringList entriesCondState1 READ entriesCondState1 NOTIFY condMenusChanged)
  Q_PROPERTY(QStringList entriesCondState2 READ entriesCondState2 NOTIFY condMenusChanged)
  Q_PROPERTY(QStringList entriesCondState3 READ entriesCondState3 NOTIFY condMenusChanged)
  Q_PROPERTY(QStringList entriesCondState4 READ entriesCondState4 NOTIFY condMenusChanged)
  Q_PROPERTY(bool orCondition READ orCondition WRITE setOrCondition NOTIFY changed)
  Q_PROPERTY(int autoDeckSwitch READ autoDeckSwitch WRITE setAutoDeckSwitch NOTIFY changed)
  Q_PROPERTY(QStringList entriesDeckSwitch READ entriesDeckSwitch NOTIFY changed)
  Q_PROPERTY(bool show_deckSwitch READ showDeckSwitch NOTIFY changed)
public:
  /// A target's controller-facing translator, kept alive while the handle lives.
  struct ControllerHandle {
    ilx::RefPtr<Translator> translator;
    ExternalControllerTranslator* controller = nullptr;
    explicit operator bool() const { return controller != nullptr; }
    ExternalControllerTranslator* operator->() const { return controller; }
  };

  /// The translator of a plain (type-15) record.
  explicit AssignmentTranslator(Property* property) : AssignmentTranslator(property, 0) {}
  ~AssignmentTranslator() override;

  /// A record of the given type with blockOffset zero bytes in front (left for a subclass's
  /// record), an empty condition block and an empty path.
  static State createInitialState(int blockOffset = 0, int32_t type = StateType::Assignment);
  /// Whether a record holds blockOffset bytes, the condition block and at least the path's NUL.
  static bool isValidRecord(const State& state, int blockOffset);
  static bool isValidState(const State& state) { return isValidRecord(state, 0); }
  /// A condition text field: the UTF-8 text cut to 24 bytes at a character boundary (and at its
  /// first NUL), zero-padded to 25 bytes.
  static QByteArray conditionField(const QString& text);

  /// Bytes of the subclass record in front of the condition block.
  int blockOffset() const { return _blockOffset; }

  // ---- the record ----
  QString path();
  /// The path's bytes as stored (the key of the target in the state map).
  QByteArray pathBytes();
  /// Name of the control state of condition k (0 to 3); empty for another k.
  QString condName(int k);
  /// The state that control state k must be in.
  QString condState(int k);
  bool orCondition();
  int autoDeckSwitch();
  uint8_t conditionOption();
  /// qHash of the 200 condition text bytes, to notice a change of the texts cheaply.
  uint conditionsHash();

  void setPath(const QString& path);
  /// Sets the name of condition k (0 to 3) and announces the changed menus.
  void setCondName(int k, const QString& name);
  void setCondState(int k, const QString& state);
  void setAutoDeckSwitch(int mode);
  void setOrCondition(bool on);
  void setConditionOption(uint8_t option);

  // ---- condition menus ----
  /// The child list of /Engine/ControlStates/, null when that property is not a child list.
  ilx::RefPtr<ChildListTranslator> controlStatesList();
  /// The string list of the named control state, null for an empty name or another kind.
  ilx::RefPtr<StringListTranslator> controlStateValues(const QString& name);
  /// Position of condition k's name among the control states; -1 when empty or not listed.
  int conditionIndex(int k);
  /// Position of condition k's state among its control state's entries; 0 when not found.
  int conditionStateIndex(int k);
  /// The entries of condition k's control state, or "--" when there are none.
  QStringList entriesCondState(int k);
  /// Names condition k after control state i (negative: no condition); an i beyond the list
  /// changes nothing. A new name also selects that control state's first state.
  void setConditionIndex(int k, int i);
  /// Sets condition k's state to entry i of its control state; an i beyond the entries changes
  /// nothing.
  void setConditionStateIndex(int k, int i);
  /// Whether the target is deck-bound: "/Deck" after the path's first character, and no
  /// "DeckSwitch".
  bool showDeckSwitch();
  static QStringList entriesDeckSwitch();

  // ---- target ----
  /// The property at the path (created and requested when missing), null for an empty path.
  /// While its state has not arrived, targetTranslatorChanged follows once it does. Call on the
  /// thread that owns the state tree.
  Property* targetProperty();
  /// The target's translator when it is controller-facing.
  ControllerHandle targetControllerTranslator();

  /// Called when the target's translator becomes known: the skin re-reads path, values and menus.
  virtual void targetTranslatorChanged();

  State translateState(State current, const State& command) override;
  void emitStateChanged() override;

  // Qt property accessors of the four conditions.
  QString condName1() { return condName(0); }
  QString condName2() { return condName(1); }
  QString condName3() { return condName(2); }
  QString condName4() { return condName(3); }
  void setCondName1(const QString& name) { setCondName(0, name); }
  void setCondName2(const QString& name) { setCondName(1, name); }
  void setCondName3(const QString& name) { setCondName(2, name); }
  void setCondName4(const QString& name) { setCondName(3, name); }
  QString condState1() { return condState(0); }
  QString condState2() { return condState(1); }
  QString condState3() { return condState(2); }
  QString condState4() { return condState(3); }
  void setCondState1(const QString& state) { setCondState(0, state); }
  void setCondState2(const QString& state) { setCondState(1, state); }
  void setCondState3(const QString& state) { setCondState(2, state); }
  void setCondState4(const QString& state) { setCondState(3, state); }
  int condition1Index() { return conditionIndex(0); }
  int condition2Index() { return conditionIndex(1); }
  int condition3Index() { return conditionIndex(2); }
  int condition4Index() { return conditionIndex(3); }
  void setCondition1Index(int i) { setConditionIndex(0, i); }
  void setCondition2Index(int i) { setConditionIndex(1, i); }
  void setCondition3Index(int i) { setConditionIndex(2, i); }
  void setCondition4Index(int i) { setConditionIndex(3, i); }
  int condState1Index() { return conditionStateIndex(0); }
  int condState2Index() { return conditionStateIndex(1); }
  int condState3Index() { return conditionStateIndex(2); }
  int condState4Index() { return conditionStateIndex(3); }
  void setCondState1Index(int i) { setConditionStateIndex(0, i); }
  void setCondState2Index(int i) { setConditionStateIndex(1, i); }
  void setCondState3Index(int i) { setConditionStateIndex(2, i); }
  void setCondState4Index(int i) { setConditionStateIndex(3, i); }
  QStringList entriesCondState1() { return entriesCondState(0); }
  QStringList entriesCondState2() { return entriesCondState(1); }
  QStringList entriesCondState3() { return entriesCondState(2); }
  QStringList entriesCondState4() { return entriesCondState(3); }

signals:
  void pathChanged();
  void changed();
  void condMenusChanged();

protected:
  /// For a subclass whose record of blockOffset bytes precedes the condition block.
  AssignmentTranslator(Property* property, int blockOffset);
  void sendInt(int command, int32_t value);
  void sendFloat(int command, float value);
  void sendFlag(int command, bool on);
  /// A copy of current with the command's first width bytes at offset; current itself when the
  /// command is shorter.
  static State withField(const State& current, const State& command, int offset, int width);
  /// The decimal in text when it lies in [low, high]; outOfRange for another number and
  /// notANumber for a text that is none.
  static int parsedNumber(const QString& text, int low, int high, int outOfRange, int notANumber);
  /// The text property /Engine/AssignmentLearner/<name> of this map, null until it is a text.
  ilx::RefPtr<StringTranslator> learnerText(const char* name);
  /// The path of the translated property itself (not the target's).
  QString ownPath();

private:
  /// The condition text field at offset inside the block, read up to its NUL within its width.
  QString _blockText(const State& state, int offset) const;
  void _sendConditionText(int firstCommand, int k, const QString& text);
  void _setConditionState(int k, const QString& name, int i);

  const int _blockOffset;
  ilx::RefPtr<AssignmentTranslatorHelper> _helper;
};
