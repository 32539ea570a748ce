// The skin's assignment editor binds to these Qt properties by name: each class's own properties
// and signals, in declaration order, against the tables the editor is written for. Each entry is
// "name type access notify" (access r or rw).

#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QMetaProperty>

#include "common/state/translators/AssignmentInfoTranslator.h"
#include "common/state/translators/AssignmentTranslator.h"
#include "common/state/translators/KeyInputAssignmentTranslator.h"
#include "common/state/translators/MIDIInputAssignmentTranslator.h"
#include "common/state/translators/MIDIOutputAssignmentTranslator.h"
#include "common/state/translators/TimeTranslator.h"

namespace {

// Turns the properties a class declares itself into one line of text each, in the form the tests'
// tables use. The tests compare whole lists, so a property that is added, dropped, renamed,
// retyped or moved fails just as a changed signal does.
QStringList ownProperties(const QMetaObject& meta) {
  QStringList found;
  // propertyOffset() is the index of the first property that isn't inherited. Starting there keeps
  // objectName and, for the derived assignment classes, the condition block out of the list.
  for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
    const QMetaProperty property = meta.property(i);
    // A property without a notify signal gives an invalid method here, so it is reported as
    // "(foreign)" too and can't match a table entry.
    const QMetaMethod notify = property.notifySignal();
    // A notify signal of a base class would be a different signal of the same name.
    const bool own = notify.isValid() && notify.enclosingMetaObject() == &meta;
    // A writable QString named path whose signal is the class's own changed() becomes "path
    // QString rw changed". The signal is given by name alone, without the parentheses that
    // ownSignals() keeps.
    found << QString("%1 %2 %3 %4")
                 .arg(property.name(), property.typeName(), property.isWritable() ? "rw" : "r",
                      own ? QString(notify.name()) : QString("(foreign)"));
  }
  return found;
}

// Walks the class's own methods, again from the offset past the inherited ones, and keeps just the
// signals, since slots and invokable methods share the same index range. The entries are full
// signatures such as "changed()", so a signal that gained a parameter would no longer match.
QStringList ownSignals(const QMetaObject& meta) {
  QStringList found;
  for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
    if (meta.method(i).methodType() == QMetaMethod::Signal)
      found << meta.method(i).methodSignature();
  return found;
}

// Expands "name{1..4}rest" into four entries.
QStringList fourOf(const QString& pattern) {
  QStringList entries;
  // The pattern is copied on each pass because replace() changes the string it is called on.
  // "condState{k}_index int rw condMenusChanged" yields condState1_index to condState4_index, in
  // that order; a pattern without "{k}" would give four equal entries.
  for (int k = 1; k <= 4; ++k)
    entries << QString(pattern).replace("{k}", QString::number(k));
  return entries;
}

// The list is built from groups: the four names come first, then the four states, then the two
// sets of indexes and the entries, not all the properties of condition 1 followed by those of
// condition 2. With path in front and the four deck and option entries at the end, that makes 25
// properties. The order of the groups has to follow the declarations in the class.
TEST(EditorProperties, AssignmentTranslator) {
  QStringList expected{"path QString rw changed"};
  expected << fourOf("condName{k} QString rw changed") << fourOf("condState{k} QString rw changed")
           << fourOf("condition{k}_index int rw condMenusChanged")
           << fourOf("condState{k}_index int rw condMenusChanged")
           << fourOf("entriesCondState{k} QStringList r condMenusChanged")
           << QStringList{"orCondition bool rw changed", "autoDeckSwitch int rw changed",
                          "entriesDeckSwitch QStringList r changed", "show_deckSwitch bool r changed"};
  EXPECT_EQ(ownProperties(AssignmentTranslator::staticMetaObject), expected);
  // pathChanged() is part of the expected signals although path itself notifies through changed(),
  // so no entry of the property table would reveal its loss. The parentheses around the list are
  // needed because the preprocessor would otherwise split the macro's arguments at the commas
  // inside the braces.
  EXPECT_EQ(ownSignals(AssignmentTranslator::staticMetaObject),
            (QStringList{"pathChanged()", "changed()", "condMenusChanged()"}));
}

// Each of the four properties is read-only, so a setter added to one of them turns its "r" into
// "rw" and fails the test. All share the single signal of the class.
TEST(EditorProperties, AssignmentInfoTranslator) {
  EXPECT_EQ(ownProperties(AssignmentInfoTranslator::staticMetaObject),
            (QStringList{"path QString r changed", "pathToAssignment QString r changed", "type int r changed",
                         "flags int r changed"}));
  EXPECT_EQ(ownSignals(AssignmentInfoTranslator::staticMetaObject), QStringList{"changed()"});
}

// Here each property has a signal of its own. The signals are declared in the opposite order to
// the properties, and because both lists are compared in order, the two expectations can't be
// lined up with each other.
TEST(EditorProperties, TimeTranslator) {
  EXPECT_EQ(ownProperties(TimeTranslator::staticMetaObject),
            (QStringList{"string QString rw timeChanged", "flashing bool rw flashingChanged"}));
  EXPECT_EQ(ownSignals(TimeTranslator::staticMetaObject), (QStringList{"flashingChanged()", "timeChanged()"}));
}

// path appears here although the base class has a property of that name: the derived class
// declares it again, and so it counts as its own. The same goes for changed(), which both classes
// declare. A property bound to the base's changed() would show up as "(foreign)" and fail.
TEST(EditorProperties, MIDIOutputAssignmentTranslator) {
  // The signals split the table in two: the entries lists announce themselves through
  // menusChanged, everything else through changed. The show_ flags and minMax_type are read-only,
  // while min_index and max_index can be written like the float values beside them.
  const QStringList expected{
      "path QString rw changed",
      "msgType int rw changed",
      "outMsgType int rw changed",
      "msgChannel int rw changed",
      "mode int rw changed",
      "minValue float rw changed",
      "maxValue float rw changed",
      "pulseLength float rw changed",
      "invert bool rw changed",
      "flashInBeatSpeed bool rw changed",
      "pulseLength_string QString r changed",
      "entriesMsgType QStringList r menusChanged",
      "entriesMsgChannel QStringList r menusChanged",
      "entriesMsgIndex QStringList r menusChanged",
      "entriesNoteRange QStringList r menusChanged",
      "entriesMode QStringList r menusChanged",
      "entriesValue QStringList r menusChanged",
      "show_noteRange bool r changed",
      "minMax_type int r changed",
      "show_invert bool r changed",
      "show_flashInBeatSpeed bool r changed",
      "show_pulseLength bool r changed",
      "show_index bool r changed",
      "min_index int rw changed",
      "max_index int rw changed",
      "msgIndexText QString rw changed",
      "noteRangeText QString rw changed",
  };
  EXPECT_EQ(ownProperties(MIDIOutputAssignmentTranslator::staticMetaObject), expected);
  EXPECT_EQ(ownSignals(MIDIOutputAssignmentTranslator::staticMetaObject), (QStringList{"changed()", "menusChanged()"}));
}

// The number after each entry is its position among the class's own properties, counted from 0.
// Qt's absolute index is that number plus propertyOffset(). The numbers are plain comments that
// nothing checks, so an insertion means renumbering those below it by hand.
TEST(EditorProperties, MIDIInputAssignmentTranslator) {
  // Several values come in up to four forms: value1 is the writable float, value1_string a
  // read-only text, value1_type a read-only int and value1_index a writable one. The spelling of
  // names such as jogSensivity is part of the contract, because a binding by name finds nothing
  // under a corrected spelling.
  const QStringList expected{
      "path QString rw changed",                                  // 0
      "msgType int rw changed",                                   // 1
      "msgChannel int rw changed",                                // 2
      "controllerType int rw changed",                            // 3
      "buttonInteractionType int rw changed",                     // 4
      "jogInteractionType int rw changed",                        // 5
      "jogType int rw changed",                                   // 6
      "jogSensivity float rw changed",                            // 7
      "jogAcceleration float rw changed",                         // 8
      "value1 float rw changed",                                  // 9
      "value2 float rw changed",                                  // 10
      "resolution float rw changed",                              // 11
      "fineResolution float rw changed",                          // 12
      "rangeMin float rw changed",                                // 13
      "rangeMax float rw changed",                                // 14
      "invert bool rw changed",                                   // 15
      "resetJogAfterUse bool rw changed",                         // 16
      "autoRepeat bool rw changed",                               // 17
      "softTakeOver bool rw changed",                             // 18
      "resetOnDeckSwitch bool rw changed",                        // 19
      "learn bool rw changed",                                    // 20
      "msgIndexText QString rw changed",                          // 21
      "msgIndexFineText QString rw changed",                      // 22
      "directFeedbackIndexText QString rw changed",               // 23
      "noteRangeText QString rw changed",                         // 24
      "entriesValue QStringList r menusChanged",                  // 25
      "entriesMsgType QStringList r menusChanged",                // 26
      "entriesMsgChannel QStringList r menusChanged",             // 27
      "entriesMsgIndex QStringList r menusChanged",               // 28
      "entriesMsgIndexFine QStringList r menusChanged",           // 29
      "entriesDirectFeedbackIndex QStringList r menusChanged",    // 30
      "entriesControllerType QStringList r menusChanged",         // 31
      "entriesButtonInteractionType QStringList r menusChanged",  // 32
      "entriesJogInteractionType QStringList r menusChanged",     // 33
      "entriesJogType QStringList r menusChanged",                // 34
      "entriesNoteRange QStringList r menusChanged",              // 35
      "value1_string QString r changed",                          // 36
      "value2_string QString r changed",                          // 37
      "min_string QString r changed",                             // 38
      "max_string QString r changed",                             // 39
      "resolution_string QString r changed",                      // 40
      "fineResolution_string QString r changed",                  // 41
      "jogSensivity_string QString r changed",                    // 42
      "jogAcceleration_string QString r changed",                 // 43
      "value1_type int r changed",                                // 44
      "value2_type int r changed",                                // 45
      "value1_index int rw changed",                              // 46
      "value2_index int rw changed",                              // 47
      "min_index int rw changed",                                 // 48
      "max_index int rw changed",                                 // 49
      "minMax_type int r changed",                                // 50
      "show_resolution bool r changed",                           // 51
      "show_jog bool r changed",                                  // 52
      "maxReso float r changed",                                  // 53
      "maxFineReso float r changed",                              // 54
      "maxJogSens float r changed",                               // 55
      "maxJogAcc float r changed",                                // 56
      "show_noteRange bool r changed",                            // 57
      "show_jogInteractionType bool r changed",                   // 58
      "show_jogType bool r changed",                              // 59
      "show_jogParams bool r changed",                            // 60
      "show_fdbk bool r changed",                                 // 61
      "show_resetOnDeckSwitch bool r changed",                    // 62
      "show_autorepeat bool r changed",                           // 63
      "show_invert bool r changed",                               // 64
      "show_index bool r changed",                                // 65
      "show_indexFine bool r changed",                            // 66
      "show_buttonInteraction bool r changed",                    // 67
      "show_softTakeOver bool r changed",                         // 68
  };
  EXPECT_EQ(ownProperties(MIDIInputAssignmentTranslator::staticMetaObject), expected);
  // menusChanged() comes before changed() here, the reverse of the MIDI output and key classes.
  // The order follows the declarations, so copying the expectation from another class would fail.
  EXPECT_EQ(ownSignals(MIDIInputAssignmentTranslator::staticMetaObject), (QStringList{"menusChanged()", "changed()"}));
}

// Many names match the MIDI input table, among them resolution, autoRepeat and the value1 and
// value2 groups, but their positions differ, so the two lists can't be swapped or merged. Where
// MIDI input has one learn property, this class has learnKey and learnCode, both writable, with
// the read-only keyText just ahead of them.
TEST(EditorProperties, KeyInputAssignmentTranslator) {
  const QStringList expected{
      "path QString rw changed",                               // 0
      "key int rw changed",                                    // 1
      "keyInteractionType int rw changed",                     // 2
      "value1 float rw changed",                               // 3
      "value2 float rw changed",                               // 4
      "resolution float rw changed",                           // 5
      "fineResolution float rw changed",                       // 6
      "rangeMin float rw changed",                             // 7
      "rangeMax float rw changed",                             // 8
      "autoRepeat bool rw changed",                            // 9
      "useScanCode bool rw changed",                           // 10
      "resetOnDeckSwitch bool rw changed",                     // 11
      "entriesKeyInteractionType QStringList r menusChanged",  // 12
      "entriesValue QStringList r menusChanged",               // 13
      "value1_string QString r changed",                       // 14
      "value2_string QString r changed",                       // 15
      "min_string QString r changed",                          // 16
      "max_string QString r changed",                          // 17
      "resolution_string QString r changed",                   // 18
      "fineResolution_string QString r changed",               // 19
      "keyText QString r changed",                             // 20
      "learnKey bool rw changed",                              // 21
      "learnCode bool rw changed",                             // 22
      "maxReso float r changed",                               // 23
      "maxFineReso float r changed",                           // 24
      "minMax_type int r changed",                             // 25
      "value1_type int r changed",                             // 26
      "value2_type int r changed",                             // 27
      "value1_index int rw changed",                           // 28
      "value2_index int rw changed",                           // 29
      "min_index int rw changed",                              // 30
      "max_index int rw changed",                              // 31
      "show_resolution bool r changed",                        // 32
      "show_resetOnDeckSwitch bool r changed",                 // 33
      "show_autorepeat bool r changed",                        // 34
  };
  // Both comparisons use EXPECT, so a mismatch in the properties doesn't hide one in the signals.
  EXPECT_EQ(ownProperties(KeyInputAssignmentTranslator::staticMetaObject), expected);
  EXPECT_EQ(ownSignals(KeyInputAssignmentTranslator::staticMetaObject), (QStringList{"changed()", "menusChanged()"}));
}

// The assignment classes inherit the condition block's properties, and the controller code
// reaches their interfaces by name.
TEST(EditorProperties, InheritedPropertiesAndInterfaces) {
  for (const QMetaObject* meta :
       {&MIDIInputAssignmentTranslator::staticMetaObject, &MIDIOutputAssignmentTranslator::staticMetaObject,
        &KeyInputAssignmentTranslator::staticMetaObject}) {
    // superClass() returns the direct parent only, so putting another class between one of these
    // and AssignmentTranslator fails here even though the properties would still be inherited.
    EXPECT_EQ(meta->superClass(), &AssignmentTranslator::staticMetaObject) << meta->className();
    // indexOfProperty() searches the base classes as well and returns -1 for an unknown name,
    // hence the test against 0. The four names are samples from the base class's table, which its
    // own test checks in full. The class name in the message tells which pass of the loop failed.
    for (const char* name : {"condName1", "condition4_index", "entriesCondState2", "show_deckSwitch"})
      EXPECT_GE(meta->indexOfProperty(name), 0) << meta->className() << " " << name;
  }
  // The identifier is the string given where the interface is declared to Qt, and qobject_cast
  // matches on it. An interface that was never declared yields a null pointer, which EXPECT_STREQ
  // reports as a mismatch instead of reading through it. The comparison is by content, so a
  // changed identifier fails even if the C++ type keeps its name.
  EXPECT_STREQ(qobject_interface_iid<InputAssignmentTranslatorInterface*>(), "InputAssignmentTranslatorInterface");
  EXPECT_STREQ(qobject_interface_iid<OutputAssignmentTranslatorInterface*>(), "OutputAssignmentTranslatorInterface");
  EXPECT_STREQ(qobject_interface_iid<ExternalTimeControllerTranslator*>(), "ExternalTimeControllerTranslator");
}

}  // namespace
