// A key record through the keyboard device into its target's change (a key that toggles a switch,
// pressed and released in turn), and one default lookup on a defaults file of 300 groups, which is
// read and parsed anew for every lookup. The map is a real one whose pipe leads nowhere; the debug
// log of each key is dropped, so the time is the device's, the assignment's and the translators'.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "common/keyboard/KeyEventRecord.h"
#include "common/state/StateMap.h"
#include "common/state/StateNode.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/translators/AssignmentRecords.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controllers/AssignmentLearner.h"
#include "engine/controllers/KeyboardDevice.h"
#include "fakes/PanelFrames.h"

namespace {

void dropMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

struct Keyboard {
  Keyboard() {
    for (const char* modifier : {"Shift", "Alt", "Control"})
      map->getProperty(std::string("/Engine/ControlStates/") + modifier)
          ->setState(StringListTranslator::createInitialState(0, 0, {"Released", "Pressed"}), true);
    map->getProperty("/Engine/Deck1/Deck/Play")
        ->setState(TwoStateTranslator::createInitialState(false, false, "Off", "On"), true);
    learner = new AssignmentLearner(root.get(), map.get());
    device = std::make_unique<KeyboardDevice>(0, "Keyboard", map.get(), learner.get(), nullptr);
  }
  ~Keyboard() { device.reset(); }

  ilx::RefPtr<TranslatorFactory> factory{new TranslatorFactory};
  ilx::RefPtr<StateMap> map{new StateMap(factory.get(), nullptr)};
  ilx::RefPtr<StateNode> root{new StateNode(nullptr, "Engine", map.get())};
  ilx::RefPtr<AssignmentLearner> learner;
  std::unique_ptr<KeyboardDevice> device;
};

void BM_KeyRecordToTarget(benchmark::State& state) {
  const QtMessageHandler previous = qInstallMessageHandler(&dropMessages);
  {
    Keyboard keyboard;
    KeyInputAssignment* assignment = keyboard.device->createKeyAssignment(2);
    assignment->setTargetPath("/Engine/Deck1/Deck/Play");
    assignment->setKey(Qt::Key_P);
    assignment->setKeyInteractionType(AssignmentRecord::HoldAction);
    // Other keys in the index, as a real keyboard file has them.
    for (int i = 0; i < 40; ++i)
      keyboard.device->createKeyAssignment(3 + i)->setKey(Qt::Key_A + (i % 20));
    const QByteArray press = PanelFrames::keyRecord(Velk::KeyEventRecord::kPress, Qt::Key_P, 33);
    const QByteArray release = PanelFrames::keyRecord(Velk::KeyEventRecord::kRelease, Qt::Key_P, 33);
    bool down = false;
    for (auto _ : state) {
      keyboard.device->processKeyEvent((down ? release : press).constData());
      down = !down;
    }
  }
  qInstallMessageHandler(previous);
}
BENCHMARK(BM_KeyRecordToTarget);

void BM_DefaultLookupIn300Groups(benchmark::State& state) {
  const QtMessageHandler previous = qInstallMessageHandler(&dropMessages);
  {
    QTemporaryDir folder;
    QByteArray text = "<DefaultAssignments>\n";
    // Each group as a target with defaults of its own has it: one message with two kinds, one with a
    // condition on the deck; the last group is the looked-up one.
    for (int group = 0; group < 300; ++group) {
      const QByteArray name = "EngineDeckNGroup" + QByteArray::number(group);
      text += " <" + name + "><NoteAssignment>" +
              "<TwoStateValue ControllerType=\"Button\" ButtonInteraction=\"ToggleValues\">"
              "<Condition Name=\"QuickCueModeDeckN\" Value=\"Set\"/></TwoStateValue>"
              "<Action ControllerType=\"Button\" ButtonInteraction=\"TriggerAction\"/>"
              "</NoteAssignment></" +
              name + ">\n";
    }
    text +=
        " <EngineDeckNGroup300><KeyAssignment><TwoStateValue KeyInteraction=\"ToggleValues\"/>"
        "</KeyAssignment></EngineDeckNGroup300>\n";
    text +=
        " <DefaultPath><KeyAssignment><TwoStateValue KeyInteraction=\"ToggleValues\"/></KeyAssignment>"
        "</DefaultPath>\n</DefaultAssignments>\n";
    QFile file(folder.filePath("DefaultAssignments.xml"));
    file.open(QIODevice::WriteOnly);
    file.write(text);
    file.close();

    Keyboard keyboard;
    keyboard.learner->setDefaultAssignmentsPath(folder.path());
    KeyInputAssignment* assignment = keyboard.device->createKeyAssignment(2);
    // The looked-up group comes last: the lookup walks the whole file.
    for (auto _ : state)
      benchmark::DoNotOptimize(keyboard.learner->applyDefaultAssignment(assignment, "KeyAssignment",
                                                                        "/Engine/Deck3/Group300", "TwoStateValue"));
    state.counters["file_kB"] = double(text.size()) / 1024.0;
  }
  qInstallMessageHandler(previous);
}
BENCHMARK(BM_DefaultLookupIn300Groups)->Unit(benchmark::kMillisecond);

}  // namespace
