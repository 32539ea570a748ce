#pragma once
// The typed face of a MIDI output assignment (type 17): which MIDI message carries the value of a
// source property to a controller's LEDs and displays (note, controller change, pitch wheel, text,
// number or time), steadily or as a flash. Its 36-byte record precedes the condition block and
// the source path of AssignmentTranslator. For the skin's editor it offers the menus and the
// visibility switches of each field; the message types offered depend on the source's kind (a
// time source can send "Text" or "Time", a text source only "Text").

#include "common/state/translators/AssignmentTranslator.h"
#include "common/state/translators/OutputAssignmentTranslatorInterface.h"

class MIDIOutputAssignmentTranslator : public AssignmentTranslator, public OutputAssignmentTranslatorInterface {
  Q_OBJECT
  Q_INTERFACES(OutputAssignmentTranslatorInterface)
  Q_PROPERTY(QString path READ path WRITE setPath NOTIFY changed)
  Q_PROPERTY(int msgType READ msgType WRITE setMsgType NOTIFY changed)
  Q_PROPERTY(int outMsgType READ outMsgType WRITE setOutMsgType NOTIFY changed)
  Q_PROPERTY(int msgChannel READ msgChannel WRITE setMsgChannel NOTIFY changed)
  Q_PROPERTY(int mode READ mode WRITE setMode NOTIFY changed)
  Q_PROPERTY(float minValue READ minValue WRITE setMinValue NOTIFY changed)
  Q_PROPERTY(float maxValue READ maxValue WRITE setMaxValue NOTIFY changed)
  Q_PROPERTY(float pulseLength READ pulseLength WRITE setPulseLength NOTIFY changed)
  Q_PROPERTY(bool invert READ invert WRITE setInvert NOTIFY changed)
  Q_PROPERTY(bool flashInBeatSpeed READ flashInBeatSpeed WRITE setFlashInBeatSpeed NOTIFY changed)
  Q_PROPERTY(QString pulseLength_string READ pulseLengthString NOTIFY changed)
  Q_PROPERTY(QStringList entriesMsgType READ entriesMsgType NOTIFY menusChanged)
  Q_PROPERTY(QStringList entriesMsgChannel READ entriesMsgChannel NOTIFY menusChanged)
  Q_PROPERTY(QStringList entriesMsgIndex READ entriesMsgIndex NOTIFY menusChanged)
  Q_PROPERTY(QStringList entriesNoteRange READ entriesNoteRange NOTIFY menusChanged)
  Q_PROPERTY(QStringList entriesMode READ entriesMode NOTIFY menusChanged)
  Q_PROPERTY(QStringList entriesValue READ entriesValue NOTIFY menusChanged)
  Q_PROPERTY(bool show_noteRange READ showNoteRange NOTIFY changed)
  Q_PROPERTY(int minMax_type READ minMaxType NOTIFY changed)
  Q_PROPERTY(bool show_invert READ showInvert NOTIFY changed)
  Q_PROPERTY(bool show_flashInBeatSpeed READ showFlashInBeatSpeed NOTIFY changed)
  Q_PROPERTY(bool show_pulseLength READ showPulseLength NOTIFY changed)
  Q_PROPERTY(bool show_index READ showIndex NOTIFY changed)
  Q_PROPERTY(int min_index READ minIndex WRITE setMinIndex NOTIFY changed)
  Q_PROPERTY(int max_index READ maxIndex WRITE setMaxIndex NOTIFY changed)
  Q_PROPERTY(QString msgIndexText READ msgIndexText WRITE setMsgIndexText NOTIFY changed)
  Q_PROPERTY(QString noteRangeText READ noteRangeText WRITE setNoteRangeText NOTIFY changed)
public:
  /// Message types of the record.
  enum MsgType { NoteOn = 0, NoteOnOff, NoteRange, ControlChange, PitchWheel, Text, Number, Time };

  explicit MIDIOutputAssignmentTranslator(Property* property);

  /// A type-17 record: Control Change on channel 1, index 0, mode Show value, 12 notes, values
  /// 0 to 1, 0.1 s pulses, not inverted, flashing at beat speed; no conditions, no path.
  static State createInitialState();
  static bool isValidState(const State& state) { return isValidRecord(state, kRecordSize); }

  // ---- the record ----
  int msgType();
  int msgChannel();
  int msgIndex();
  int mode();
  int noteRange();
  float minValue();
  float maxValue();
  float pulseLength();
  bool invert();
  bool flashInBeatSpeed();

  void setMsgType(int type);
  void setMsgChannel(int channel);
  /// Sends the index as given (controller assignments use it).
  void setMsgIndex(int index);
  void setMode(int mode);
  /// Sends the range as given (controller assignments use it).
  void setNoteRange(int range);
  void setMinValue(float value);
  void setMaxValue(float value);
  void setPulseLength(float seconds);
  void setInvert(bool on);
  void setFlashInBeatSpeed(bool on);

  // ---- OutputAssignmentTranslatorInterface ----
  QString path() override { return AssignmentTranslator::path(); }
  /// Sets the source path; the message types offered may change with it.
  void setPath(const QString& path) override;
  int deckSwitch() override { return autoDeckSwitch(); }
  void setDeckSwitch(int mode) override { setAutoDeckSwitch(mode); }

  // ---- editor ----
  /// The position of msgType in entriesMsgType.
  int outMsgType();
  /// Selects entry i of entriesMsgType; a position outside the list changes nothing.
  void setOutMsgType(int i);
  /// The message types offered for the source's kind.
  QStringList entriesMsgType();
  QStringList entriesMsgChannel();
  QStringList entriesMsgIndex();
  QStringList entriesNoteRange();
  QStringList entriesMode();
  QStringList entriesValue();
  /// pulseLength with two decimals and " s".
  QString pulseLengthString();
  bool showNoteRange();
  int minMaxType();
  bool showInvert();
  bool showFlashInBeatSpeed();
  bool showPulseLength();
  bool showIndex();
  /// minValue on the scale 0 to 127.
  int minIndex();
  void setMinIndex(int index);
  int maxIndex();
  void setMaxIndex(int index);
  QString msgIndexText();
  /// A decimal 0 to 127; anything else sends the current index again.
  void setMsgIndexText(const QString& text);
  QString noteRangeText();
  /// A decimal 2 to 128; anything else sends the current range again.
  void setNoteRangeText(const QString& text);

  State translateState(State current, const State& command) override;
  void emitStateChanged() override;
  void targetTranslatorChanged() override;

signals:
  void changed();
  void menusChanged();

private:
  static constexpr int kRecordSize = sizeof(AssignmentRecord::MIDIOutputRecord);
  enum class SourceKind { Other, Time, Text };
  SourceKind _sourceKind();
  static const QStringList& _messageTypes(SourceKind kind);
};
