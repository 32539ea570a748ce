#pragma once
// What the assignment file tests share: the handler on fake ports with a user folder and an
// assignment folder of its own (preset files and device definitions written by the test), a MIDI
// device made apart from the handler, file text helpers and the numbers of a device's assignments.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "DeviceHandlerTestSupport.h"
#include "engine/controllers/MIDIDevice.h"

namespace AssignmentFiles {

inline QByteArray readText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeText(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(text), text.size());
}

/// An input element: note on channel 1 toggling target.
inline QByteArray noteInput(int note, const char* target) {
  return QByteArray(" <VelkMIDIInputAssignment DestinationPath=\"") + target +
         "\" ControllerType=\"Button\" ButtonInteraction=\"ToggleValues\" InputType=\"Note\" InputChannel=\"1\" "
         "ButtonValue1=\"1\" "
         "ButtonValue2=\"0\" "
         "InputIndex1=\"" +
         QByteArray::number(note) + "\"/>\n";
}

/// An output element: note on channel 1 showing source.
inline QByteArray noteOutput(int note, const char* source) {
  return QByteArray(" <VelkMIDIOutputAssignment SourcePath=\"") + source +
         "\" OutputType=\"NoteOnNoteOff\" OutputChannel=\"1\" OutputIndex=\"" + QByteArray::number(note) + "\"/>\n";
}

/// A whole file around elements.
inline QByteArray document(const QByteArray& elements, const char* root = "VelkMIDIDeviceAssignments") {
  return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<") + root + ">\n" + elements + "</" + root + ">\n";
}

/// The assignment numbers of device, inputs first.
inline std::vector<int> numbers(const MIDIDevice& device) {
  std::vector<int> result;
  int deviceId = 0, number = 0;
  for (const auto& input : device.inputAssignments()) {
    input->ids(&deviceId, &number);
    result.push_back(number);
  }
  for (const auto& output : device.outputAssignments()) {
    output->ids(&deviceId, &number);
    result.push_back(number);
  }
  return result;
}

/// The handler with a user folder and an assignment folder of the test's own.
struct FileTree : HandlerTree {
  explicit FileTree(std::shared_ptr<Velk::MidiPortSystem> portSystem = nullptr) : HandlerTree(std::move(portSystem)) {
    handler->setUserAssignmentPath(user.path());
    handler->setAssignmentPath(assignments.path());
  }
  QString userFile(const QString& name) const { return QDir(user.path()).filePath(name); }
  QString presetFile(const QString& name) const { return assignments.path() + "/PresetAssignmentFiles/" + name; }
  /// A device of the handler's kind that the handler does not own.
  std::unique_ptr<MIDIDevice> looseDevice(const QString& name = "Loose") {
    return std::make_unique<MIDIDevice>(900, name, map.get(), nullptr, nullptr);
  }

  QTemporaryDir user;
  QTemporaryDir assignments;
};

}  // namespace AssignmentFiles
