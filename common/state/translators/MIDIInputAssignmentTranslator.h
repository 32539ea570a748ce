#pragma once
// The typed face of a MIDI input assignment (type 16): which incoming MIDI message (note, note
// range, controller change, pitch wheel; on which channel and number) drives the target property,
// as what kind of control (button, fader, jog, radio buttons, keyboard range, switch) and how
// (trigger, hold, set or toggle values, steps, jog speed). Its 80-byte record precedes the
// condition block and the target path of AssignmentTranslator. For the skin's assignment editor
// it offers the fields, the menus and which controls to show for the chosen controller type and
// target; for the controller code, InputAssignmentTranslatorInterface; and it starts and stops
// learning the assignment from the next MIDI input through /Engine/AssignmentLearner.
//
// Every write sends one command; field commands store what they are given, without range tests.

#include "common/state/translators/AssignmentTranslator.h"
#include "common/state/translators/InputAssignmentTranslatorInterface.h"

class MIDIInputAssignmentTranslator : public AssignmentTranslator, public InputAssignmentTranslatorInterface {
  Q_OBJECT
  Q_INTERFACES(InputAssignmentTranslatorInterface)
  Q_PROPERTY(QString path READ path WRITE setPath NOTIFY changed)
  Q_PROPERTY(int msgType READ msgType WRITE setMsgType NOTIFY changed)
  Q_PROPERTY(int msgChannel READ msgChannel WRITE setMsgChannel NOTIFY changed)
  Q_PROPERTY(int controllerType READ controllerType WRITE setControllerType NOTIFY changed)
  Q_PROPERTY(int buttonInteractionType READ buttonInteractionType WRITE setButtonInteractionType NOTIFY changed)
  Q_PROPERTY(int jogInteractionType READ jogInteractionType WRITE setJogInteractionType NOTIFY changed)
  Q_PROPERTY(int jogType READ jogType WRITE setJogType NOTIFY changed)
  Q_PROPERTY(float jogSensivity READ jogSensivity WRITE setJogSensivity NOTIFY changed)
  Q_PROPERTY(float jogAcceleration READ jogAcceleration WRITE setJogAcceleration NOTIFY changed)
  Q_PROPERTY(float value1 READ value1 WRITE setValue1 NOTIFY changed)
  Q_PROPERTY(float value2 READ value2 WRITE setValue2 NOTIFY changed)
  Q_PROPERTY(float resolution READ resolution WRITE setResolution NOTIFY changed)
  Q_PROPERTY(float fineResolution READ fineResolution WRITE setFineResolution NOTIFY changed)
  Q_PROPERTY(float rangeMin READ rangeMin WRITE setRangeMin NOTIFY changed)
  Q_PROPERTY(float rangeMax READ rangeMax WRITE setRangeMax NOTIFY changed)
  Q_PROPERTY(bool invert READ invert WRITE setInvert NOTIFY changed)
  Q_PROPERTY(bool resetJogAfterUse READ resetJogAfterUse WRITE setResetJogAfterUse NOTIFY changed)
  Q_PROPERTY(bool autoRepeat READ autoRepeat WRITE setAutoRepeat NOTIFY changed)
  Q_PROPERTY(bool softTakeOver READ softTakeOver WRITE setSoftTakeOver NOTIFY changed)
  Q_PROPERTY(bool resetOnDeckSwitch READ resetOnDeckSwitch WRITE setResetOnDeckSwitch NOTIFY changed)
  Q_PROPERTY(bool learn READ learn WRITE setLearn NOTIFY changed)
  Q_PROPERTY(QString msgIndexText READ msgIndexText WRITE setMsgIndexText NOTIFY changed)
  Q_PROPERTY(QString msgIndexFineText READ msgIndexFineText WRITE setMsgIndexFineText NOTIFY changed)
  Q_PROPERTY(
      QString directFeedbackIndexText READ directFeedbackIndexText WRITE setDirectFeedbackIndexText NOTIFY changed)
  Q_PROPERTY(QString noteRangeText READ noteRangeText WRITE setNoteRangeText NOTIFY changed)
  Q_PROPERTY(QStringList entriesValue READ entriesValue NOTIFY menusChanged)
  Q_PROPERTY(QStringList entriesMsgType READ entriesMsgType NOTIFY menusChanged)
  Q_PROPERTY(QStringList entriesMsgChannel READ entriesMsgChannel NOTIFY menusChanged)
  Q_PROPERTY(QStringList entriesMsgIndex READ entriesMsgIndex NOTIFY menusChanged)
  Q_PROPERTY(QStringList entriesMsgIndexFine READ entriesMsgIndexFine NOTIFY menusChanged)
  Q_PROPERTY(QStringList entriesDirectFeedbackIndex READ entriesDirectFeedbackIndex NOTIFY menusChanged)
  Q_PROPERTY(QStringList entriesControllerType READ entriesControllerType NOTIFY menusChanged)
  Q_PROPERTY(QStringList entriesButtonInteractionType READ entriesButtonInteractionType NOTIFY menusChanged)
  Q_PROPERTY(QStringList entriesJogInteractionType READ entriesJogInteractionType NOTIFY menusChanged)
  Q_PROPERTY(QStringList entriesJogType READ entriesJogType NOTIFY menusChanged)
  Q_PROPERTY(QStringList entriesNoteRange READ entriesNoteRange NOTIFY menusChanged)
  Q_PROPERTY(QString value1_string READ value1String NOTIFY changed)
  Q_PROPERTY(QString value2_string READ value2String NOTIFY changed)
  Q_PROPERTY(QString min_string READ minString NOTIFY changed)
  Q_PROPERTY(QString max_string READ maxString NOTIFY changed)
  Q_PROPERTY(QString resolution_string READ resolutionString NOTIFY changed)
  Q_PROPERTY(QString fineResolution_string READ fineResolutionString NOTIFY changed)
  Q_PROPERTY(QString jogSensivity_string READ jogSensivityString NOTIFY changed)
  Q_PROPERTY(QString jogAcceleration_string READ jogAccelerationString NOTIFY changed)
  Q_PROPERTY(int value1_type READ value1Type NOTIFY changed)
  Q_PROPERTY(int value2_type READ value2Type NOTIFY changed)
  Q_PROPERTY(int value1_index READ value1Index WRITE setValue1Index NOTIFY changed)
  Q_PROPERTY(int value2_index READ value2Index WRITE setValue2Index NOTIFY changed)
  Q_PROPERTY(int min_index READ minIndex WRITE setMinIndex NOTIFY changed)
  Q_PROPERTY(int max_index READ maxIndex WRITE setMaxIndex NOTIFY changed)
  Q_PROPERTY(int minMax_type READ minMaxType NOTIFY changed)
  Q_PROPERTY(bool show_resolution READ showResolution NOTIFY changed)
  Q_PROPERTY(bool show_jog READ showJog NOTIFY changed)
  Q_PROPERTY(float maxReso READ maxReso NOTIFY changed)
  Q_PROPERTY(float maxFineReso READ maxFineReso NOTIFY changed)
  Q_PROPERTY(float maxJogSens READ maxJogSens NOTIFY changed)
  Q_PROPERTY(float maxJogAcc READ maxJogAcc NOTIFY changed)
  Q_PROPERTY(bool show_noteRange READ showNoteRange NOTIFY changed)
  Q_PROPERTY(bool show_jogInteractionType READ showJogInteractionType NOTIFY changed)
  Q_PROPERTY(bool show_jogType READ showJogType NOTIFY changed)
  Q_PROPERTY(bool show_jogParams READ showJogParams NOTIFY changed)
  Q_PROPERTY(bool show_fdbk READ showFeedback NOTIFY changed)
  Q_PROPERTY(bool show_resetOnDeckSwitch READ showResetOnDeckSwitch NOTIFY changed)
  Q_PROPERTY(bool show_autorepeat READ showAutoRepeat NOTIFY changed)
  Q_PROPERTY(bool show_invert READ showInvert NOTIFY changed)
  Q_PROPERTY(bool show_index READ showIndex NOTIFY changed)
  Q_PROPERTY(bool show_indexFine READ showIndexFine NOTIFY changed)
  Q_PROPERTY(bool show_buttonInteraction READ showButtonInteraction NOTIFY changed)
  Q_PROPERTY(bool show_softTakeOver READ showSoftTakeOver NOTIFY changed)
public:
  enum MsgType { Note = 0, NoteRange, ControlChange, PitchWheel, Aftertouch, ProgramChange, ChannelPressure };
  enum ControllerType { Button = 0, FaderKnob, JogEncoder, RadioButtons, KeyboardRange, OnOffSwitch };
  enum JogInteraction { Standard = 0, SetDeckSpeed };
  enum JogType { TypeA = 0, TypeB, TypeC, TypeD };

  explicit MIDIInputAssignmentTranslator(Property* property);

  /// A type-16 record with the defaults (a note 36 on any channel, a hold-action button), no
  /// conditions and no path.
  static State createInitialState();
  static bool isValidState(const State& state) { return isValidRecord(state, kRecordSize); }

  // ---- the record ----
  int msgType();
  int msgChannel();
  int msgIndex();
  int msgIndexFine();
  int controllerType();
  int buttonInteractionType();
  int jogInteractionType();
  int directFeedbackIndex();
  int jogType();
  int noteRange();
  float jogSensivity();
  float jogAcceleration();
  float value1();
  float value2();
  float resolution();
  float fineResolution();
  bool invert();
  bool resetJogAfterUse();
  bool autoRepeat();
  bool softTakeOver();
  bool learn();

  void setMsgType(int value);
  void setMsgChannel(int value);
  void setMsgIndex(int value);
  void setMsgIndexFine(int value);
  void setControllerType(int value);
  void setButtonInteractionType(int value);
  void setJogInteractionType(int value);
  void setDirectFeedbackIndex(int value);
  void setJogType(int value);
  void setNoteRange(int value);
  void setJogSensivity(float value);
  void setJogAcceleration(float value);
  void setValue1(float value);
  void setValue2(float value);
  void setResolution(float value);
  void setFineResolution(float value);
  void setInvert(bool on);
  void setResetJogAfterUse(bool on);
  void setAutoRepeat(bool on);
  void setSoftTakeOver(bool on);
  /// Starts (or stops) learning this assignment from the next MIDI input: writes this property's
  /// path (or the empty text) to the learner, then sends the flag. Without a path it stops.
  void setLearn(bool on);

  // ---- InputAssignmentTranslatorInterface ----
  void setRangeMin(float value) override;
  float rangeMin() override;
  void setRangeMax(float value) override;
  float rangeMax() override;
  void setResetOnDeckSwitch(bool on) override;
  bool resetOnDeckSwitch() override;
  QString path() override { return AssignmentTranslator::path(); }
  /// Sets the target path; the value menus may change with it.
  void setPath(const QString& path) override;

  // ---- editor ----
  QString msgIndexText();
  /// A decimal 0 to 127; anything else sends the current index again.
  void setMsgIndexText(const QString& text);
  QString msgIndexFineText();
  /// A decimal 0 to 127; a text that is no number (the menu's "No Fine Index") means none.
  void setMsgIndexFineText(const QString& text);
  QString directFeedbackIndexText();
  /// A decimal 0 to 127; a text that is no number (the menu's "No Feedback") means none.
  void setDirectFeedbackIndexText(const QString& text);
  QString noteRangeText();
  /// A decimal 2 to 128; anything else sends the current range again.
  void setNoteRangeText(const QString& text);

  QStringList entriesValue();
  QStringList entriesMsgType();
  QStringList entriesMsgChannel();
  QStringList entriesMsgIndex();
  QStringList entriesMsgIndexFine();
  QStringList entriesDirectFeedbackIndex();
  QStringList entriesControllerType();
  QStringList entriesButtonInteractionType();
  QStringList entriesJogInteractionType();
  QStringList entriesJogType();
  QStringList entriesNoteRange();

  QString value1String();
  QString value2String();
  QString minString();
  QString maxString();
  QString resolutionString();
  QString fineResolutionString();
  QString jogSensivityString();
  QString jogAccelerationString();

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
  int minMaxType();

  bool showResolution();
  bool showJog();
  float maxReso();
  float maxFineReso();
  float maxJogSens() { return 10.0f; }
  float maxJogAcc() { return 10.0f; }
  bool showNoteRange();
  bool showJogInteractionType();
  bool showJogType();
  bool showJogParams();
  bool showFeedback();
  bool showResetOnDeckSwitch();
  bool showAutoRepeat();
  bool showInvert();
  bool showIndex();
  bool showIndexFine();
  bool showButtonInteraction();
  bool showSoftTakeOver();

  State translateState(State current, const State& command) override;
  void emitStateChanged() override;
  void targetTranslatorChanged() override;

signals:
  void menusChanged();
  void changed();

private:
  static constexpr int kRecordSize = sizeof(AssignmentRecord::MIDIInputRecord);
  void _sendField(int command, const void* value, int size);
  void _sendInt(int command, int32_t value) { _sendField(command, &value, sizeof value); }
  void _sendFloat(int command, float value) { _sendField(command, &value, sizeof value); }
  bool _isStepButton();
  bool _jogSetsDeckSpeed();
};
