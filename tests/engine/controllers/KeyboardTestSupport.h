#pragma once
// What the keyboard and learner tests share: the engine's root node with the learner below it on a
// real state map, the keyboard device registered with it, the shipped default assignments, the
// records the panel sends, and shortcuts to a key assignment's record and to the learner's states.

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "ControllerTestSupport.h"
#include "common/keyboard/KeyEventRecord.h"
#include "common/state/StateNode.h"
#include "common/state/translators/IntegerTranslator.h"
#include "common/state/translators/KeyInputAssignmentTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "engine/controllers/AssignmentLearner.h"
#include "engine/controllers/KeyboardDevice.h"
#include "fakes/PanelFrames.h"

struct KeyboardFixture : ControllerMap {
  static constexpr const char* kLearner = "/Engine/AssignmentLearner/";

  KeyboardFixture() {
    controlState("Control", {"Released", "Pressed"});
    learner = new AssignmentLearner(root.get(), map.get());
    root->addChildWithValue(learner.get(), "Node");
    learner->setDefaultAssignmentsPath(VELK_SHIPPED_ASSIGNMENTS);
    keyboard = std::make_unique<KeyboardDevice>(0, "Keyboard", map.get(), learner.get(), assignmentOperator.get());
  }
  ~KeyboardFixture() {
    keyboard.reset();
    root->removeChild(learner.get());
  }

  void press(int key, int scanCode = 0, bool repeat = false) {
    keyboard->processKeyEvent(PanelFrames::keyRecord(Velk::KeyEventRecord::kPress, key, scanCode, repeat).constData());
  }
  void release(int key, int scanCode = 0) {
    keyboard->processKeyEvent(PanelFrames::keyRecord(Velk::KeyEventRecord::kRelease, key, scanCode).constData());
  }
  void typeKey(int key, int scanCode = 0) {
    press(key, scanCode);
    release(key, scanCode);
  }

  /// A key assignment of the keyboard on key (a scan code with byScanCode) driving path.
  KeyInputAssignment* assign(int key, const char* path, int interaction, bool byScanCode = false) {
    KeyInputAssignment* assignment = keyboard->createKeyAssignment(_nextNumber++);
    assignment->setTargetPath(path);
    assignment->setUseScanCode(byScanCode);
    assignment->setKey(key);
    assignment->setKeyInteractionType(interaction);
    return assignment;
  }
  ilx::RefPtr<KeyInputAssignmentTranslator> recordOf(KeyInputAssignment* assignment) {
    return property(assignment->assignmentPath().toStdString())->translatorAs<KeyInputAssignmentTranslator>();
  }

  // ---- the learner's states ----
  Property* learnerState(const char* name) { return property(std::string(kLearner) + name); }
  void setLearnerText(const char* name, const QString& text) {
    learnerState(name)->translatorAs<StringTranslator>()->setString(text);
  }
  QString learnerText(const char* name) { return StringTranslator::stringOf(learnerState(name)->state()); }
  int learnerIndex(const char* name) { return DeckSwitches::selectedIndex(learnerState(name)); }
  int currentId() { return learnerState("LearnActionCurrentId")->translatorAs<IntegerTranslator>()->value(); }
  /// Asks for a learn of path, the Shift layer on shiftPath, with a button type: the panel writes
  /// the learn path last.
  void learn(const QString& path, const QString& shiftPath = QString(), int buttonType = 0) {
    setLearnerText("LearnPathShift", shiftPath);
    learnerState("LearnButtonType")->translatorAs<StringListTranslator>()->setIndex(buttonType);
    setLearnerText("LearnPath", path);
  }
  /// A folder of defaults holding text as "DefaultAssignments.xml", made the learner's.
  void useDefaults(const QByteArray& text) {
    QFile file(defaultsFolder.filePath("DefaultAssignments.xml"));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
    file.close();
    learner->setDefaultAssignmentsPath(defaultsFolder.path());
  }

  ilx::RefPtr<StateNode> root{new StateNode(nullptr, "Engine", map.get())};
  ilx::RefPtr<RecordingAssignmentOperator> assignmentOperator{new RecordingAssignmentOperator};
  ilx::RefPtr<AssignmentLearner> learner;
  std::unique_ptr<KeyboardDevice> keyboard;
  QTemporaryDir defaultsFolder;

private:
  int _nextNumber = 2;
};
