#pragma once
// The typed face of a keyboard assignment (type 18): which key, by Qt key code or by the
// keyboard's native scan code, drives the target property and how (trigger, hold, set or toggle
// values, steps). Its 40-byte record precedes the condition block and the target path of
// AssignmentTranslator. For the skin's assignment editor it offers the fields, the menus and
// which controls to show; for the controller code, InputAssignmentTranslatorInterface; and it
// starts and stops learning a key or a scan code through /Engine/AssignmentLearner (one kind at
// a time: starting one ends the other).
//
// Scan codes are the native codes the panel's key events carry (on X11 the X keycode, the
// kernel's key number plus 8); they are stored and shown as they are.

#include "common/state/translators/AssignmentTranslator.h"
#include "common/state/translators/InputAssignmentTranslatorInterface.h"

class KeyInputAssignmentTranslator : public AssignmentTranslator, public InputAssignmentTranslatorInterface {
  Q_OBJECT
  Q_INTERFACES(InputAssignmentTranslatorInterface)
  Q_PROPERTY(QString path READ path WRITE setPath NOTIFY changed)
  Q_PROPERTY(int key READ key WRITE setKey NOTIFY changed)
  Q_PROPERTY(int keyInteractionType READ keyInteractionType WRITE setKeyInteractionType NOTIFY changed)
  Q_PROPERTY(float value1 READ value1 WRITE setValue1 NOTIFY changed)
  Q_PROPERTY(float value2 READ value2 WRITE setValue2 NOTIFY changed)
  Q_PROPERTY(float resolution READ resolution WRITE setResolution NOTIFY changed)
  Q_PROPERTY(float fineResolution READ fineResolution WRITE setFineResolution NOTIFY changed)
  Q_PROPERTY(float rangeMin READ rangeMin WRITE setRangeMin NOTIFY changed)
  Q_PROPERTY(float rangeMax READ rangeMax WRITE setRangeMax NOTIFY changed)
  Q_PROPERTY(bool autoRepeat READ autoRepeat WRITE setAutoRepeat NOTIFY changed)
  Q_PROPERTY(bool useScanCode READ useScanCode WRITE setUseScanCode NOTIFY changed)
  Q_PROPERTY(bool resetOnDeckSwitch READ resetOnDeckSwitch WRITE setResetOnDeckSwitch NOTIFY changed)
  Q_PROPERTY(QStringList entriesKeyInteractionType READ entriesKeyInteractionType NOTIFY menusChanged)
  Q_PROPERTY(QStringList entriesValue READ entriesValue NOTIFY menusChanged)
  Q_PROPERTY(QString value1_string READ value1String NOTIFY changed)
  Q_PROPERTY(QString value2_string READ value2String NOTIFY changed)
  Q_PROPERTY(QString min_string READ minString NOTIFY changed)
  Q_PROPERTY(QString max_string READ maxString NOTIFY changed)
  Q_PROPERTY(QString resolution_string READ resolutionString NOTIFY changed)
  Q_PROPERTY(QString fineResolution_string READ fineResolutionString NOTIFY changed)
  Q_PROPERTY(QString keyText READ keyText NOTIFY changed)
  Q_PROPERTY(bool learnKey READ learnKey WRITE setLearnKey NOTIFY changed)
  Q_PROPERTY(bool learnCode READ learnCode WRITE setLearnCode NOTIFY changed)
  Q_PROPERTY(float maxReso READ maxReso NOTIFY changed)
  Q_PROPERTY(float maxFineReso READ maxFineReso NOTIFY changed)
  Q_PROPERTY(int minMax_type READ minMaxType NOTIFY changed)
  Q_PROPERTY(int value1_type READ value1Type NOTIFY changed)
  Q_PROPERTY(int value2_type READ value2Type NOTIFY changed)
  Q_PROPERTY(int value1_index READ value1Index WRITE setValue1Index NOTIFY changed)
  Q_PROPERTY(int value2_index READ value2Index WRITE setValue2Index NOTIFY changed)
  Q_PROPERTY(int min_index READ minIndex WRITE setMinIndex NOTIFY changed)
  Q_PROPERTY(int max_index READ maxIndex WRITE setMaxIndex NOTIFY changed)
  Q_PROPERTY(bool show_resolution READ showResolution NOTIFY changed)
  Q_PROPERTY(bool show_resetOnDeckSwitch READ showResetOnDeckSwitch NOTIFY changed)
  Q_PROPERTY(bool show_autorepeat READ showAutoRepeat NOTIFY changed)
public:
  explicit KeyInputAssignmentTranslator(Property* property);

  /// A type-18 record with the defaults (no key, hold action, values 0 and 1), no conditions and
  /// no path.
  static State makeDefaultKeyInputAssignmentState();
  static bool isValidState(const State& state) { return isValidRecord(state, kRecordSize); }

  // ---- the record ----
  int key();
  int keyInteractionType();
  float value1();
  float value2();
  float resolution();
  float fineResolution();
  bool autoRepeat();
  bool useScanCode();
  bool learnKey();
  bool learnCode();

  void setKey(int key);
  void setKeyInteractionType(int value);
  void setValue1(float value);
  void setValue2(float value);
  void setResolution(float value);
  void setFineResolution(float value);
  void setAutoRepeat(bool on);
  void setUseScanCode(bool on);
  /// Starts (or stops) learning a key for this assignment: ends a pending scan-code learn, writes
  /// this property's path (or the empty text) to the key learner, then sends the flag. Without a
  /// path it stops.
  void setLearnKey(bool on);
  /// The same for a scan code, through the code learner.
  void setLearnCode(bool on);

  // ---- InputAssignmentTranslatorInterface ----
  void setRangeMin(float value) override;
  float rangeMin() override;
  void setRangeMax(float value) override;
  float rangeMax() override;
  void setResetOnDeckSwitch(bool on) override;
  bool resetOnDeckSwitch() override;
  QString path() override { return AssignmentTranslator::path(); }
  /// Sets the target path; the value menu may change with it.
  void setPath(const QString& path) override;

  // ---- editor ----
  QStringList entriesKeyInteractionType();
  /// The target's entries; one empty text for a target without any.
  QStringList entriesValue();
  QString value1String();
  QString value2String();
  QString minString();
  QString maxString();
  QString resolutionString();
  QString fineResolutionString();
  /// "Scan Code: <n>", "Key: <name>" or "Unassigned".
  QString keyText();
  float maxReso();
  float maxFineReso();
  int minMaxType();
  int value1Type();
  int value2Type();
  int value1Index();
  void setValue1Index(int index);
  int value2Index();
  void setValue2Index(int index);
  int minIndex();
  void setMinIndex(int index);
  int maxIndex();
  void setMaxIndex(int index);
  bool showResolution();
  bool showResetOnDeckSwitch();
  bool showAutoRepeat();

  State translateState(State current, const State& command) override;
  void emitStateChanged() override;
  void targetTranslatorChanged() override;

signals:
  void changed();
  void menusChanged();

private:
  static constexpr int kRecordSize = sizeof(AssignmentRecord::KeyInputRecord);
  /// Points the named learner at this assignment (or at nothing) and sends its flag; starting
  /// first ends a pending learn of the other kind.
  void _learn(const char* learner, const char* otherLearner, int command, int otherCommand, bool on);
};
