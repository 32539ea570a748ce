// The assignment files of the controller device handler: a MIDI device's assignments read from and
// written to one file each.

#include <QFile>
#include <QFileInfo>
#include <QtGlobal>
#include <optional>

#include "engine/controllers/ControllerDeviceHandler.h"
#include "engine/controllers/ControllerXmlFormat.h"

namespace {

// Reading and writing share these tags. If one is changed, existing files still parse but none of
// their elements are found, so the device ends up without those assignments.
constexpr const char* kInputTag = "VelkMIDIInputAssignment";
constexpr const char* kOutputTag = "VelkMIDIOutputAssignment";
constexpr const char* kKeyTag = "KeyAssignment";

}  // namespace

// Replaces the device's assignments with those of the file. Everything that can fail is done
// before the first change, so false means the old assignments are intact and the caller can try
// another file. The device is disabled meanwhile and gets its former state back on both ways out.
bool ControllerDeviceHandler::readMidiAssignments(MIDIDevice* device, const QString& path) {
  if (!device)
    return false;
  const bool wasEnabled = device->setEnabled(false);
  std::unique_ptr<StateXmlElement> document = ControllerXml::readFile(
      path, "VelkEngine: Cannot open Input Assignment file %s !", "VelkEngine: Cannot init dom document!");
  std::vector<const StateXmlElement*> inputs, outputs;
  if (document) {
    inputs = ControllerXml::findAll(*document, kInputTag);
    outputs = ControllerXml::findAll(*document, kOutputTag);
    if (inputs.size() + outputs.size() > std::size_t(kMaxAssignmentElements)) {
      qWarning("VelkEngine: %s holds %d assignments, more than %d; not read", qUtf8Printable(path),
               int(inputs.size() + outputs.size()), kMaxAssignmentElements);
      // Dropping the document sends a file with too many elements down the same path as one that
      // could not be parsed.
      document.reset();
    }
  }
  if (!document) {
    // What the user made there must survive the device's next save.
    if (QFileInfo(path).isFile())
      _unreadableFiles.insert(QDir::cleanPath(path));
    device->setEnabled(wasEnabled);
    return false;
  }
  // The index is built once, for all the file's inputs.
  std::optional<MIDIDevice::IndexHold> hold(std::in_place, *device);
  device->clearAssignments(false);
  // Assignments the clear kept hold their numbers; a new one never takes a number twice.
  std::set<int> used;
  int deviceId = 0, number = 0;
  for (const auto& input : device->inputAssignments()) {
    input->ids(&deviceId, &number);
    used.insert(number);
  }
  for (const auto& output : device->outputAssignments()) {
    output->ids(&deviceId, &number);
    used.insert(number);
  }
  // An input moves the number counter on by two, an output by one. With the counter at 10 and 10
  // in use, two inputs get 11 and 13, and the output after them gets 15.
  for (const StateXmlElement* element : inputs)
    device->createInputAssignment(_takeAssignmentNumber(used, 2))->readXml(*element);
  for (const StateXmlElement* element : outputs) {
    MIDIOutputAssignment* output = device->createOutputAssignment(_takeAssignmentNumber(used, 1));
    output->readXml(*element);
    output->refresh();
  }
  // The hold sits in an optional so that it can end here, before updateAssignmentInfo and before
  // the device is enabled again, and not at the end of the method.
  hold.reset();
  device->updateAssignmentInfo();
  if (wasEnabled)
    device->setEnabled(true);
  return true;
}

// Skips numbers held by assignments that survived the clear, then reserves step numbers. The
// counter is shared by all devices and the keyboard and does not go back, so a later read
// continues where this one stopped.
int ControllerDeviceHandler::_takeAssignmentNumber(const std::set<int>& used, int step) {
  while (used.count(_nextAssignmentNumber))
    ++_nextAssignmentNumber;
  const int number = _nextAssignmentNumber;
  _nextAssignmentNumber += step;
  return number;
}

bool ControllerDeviceHandler::writeMidiAssignments(MIDIDevice* device, const QString& path) {
  if (!device)
    return false;
  StateXmlElement document;
  document.tag = "VelkMIDIDeviceAssignments";
  for (const auto& input : device->inputAssignments()) {
    StateXmlElement element;
    element.tag = kInputTag;
    input->writeXml(element);
    document.children.push_back(std::move(element));
  }
  for (const auto& output : device->outputAssignments()) {
    StateXmlElement element;
    element.tag = kOutputTag;
    output->writeXml(element);
    document.children.push_back(std::move(element));
  }
  // The order protects the user's file: if an unreadable one cannot be moved aside, the write is
  // skipped and the result is false.
  return _setAsideUnreadable(path) && ControllerXml::writeFile(path, document, {kInputTag, kOutputTag});
}

// Tells whether path may be written. True means that no unreadable file stands there, or that it
// has just been renamed.
bool ControllerDeviceHandler::_setAsideUnreadable(const QString& path) {
  const auto found = _unreadableFiles.find(QDir::cleanPath(path));
  if (found == _unreadableFiles.end())
    return true;
  // The file has been removed since the failed read, so there is nothing left to keep and the
  // entry is forgotten.
  if (!QFileInfo(path).isFile()) {
    _unreadableFiles.erase(found);
    return true;
  }
  // Earlier copies are kept too: the first is "PadAssignments.xml.unreadable", the next ones end
  // in ".unreadable.2" and ".unreadable.3".
  QString aside = path + ".unreadable";
  for (int n = 2; QFileInfo::exists(aside); ++n)
    aside = QString("%1.unreadable.%2").arg(path).arg(n);
  if (!QFile::rename(path, aside)) {
    qWarning("VelkEngine: %s could not be read nor moved aside; not overwritten", qUtf8Printable(path));
    return false;
  }
  qWarning("VelkEngine: %s could not be read; kept as %s", qUtf8Printable(path), qUtf8Printable(aside));
  // Forgotten only after the rename worked; after a failure the entry stays and the next save
  // tries again.
  _unreadableFiles.erase(found);
  return true;
}

// Follows the same rule as readMidiAssignments: the current keys are cleared only once the file
// has been read and its size accepted. On false they are unchanged, and an existing file is marked
// to be set aside at the next write.
bool ControllerDeviceHandler::readKeyboardAssignments(const QString& path) {
  std::unique_ptr<StateXmlElement> document = ControllerXml::readFile(
      path, "VelkEngine: Cannot open Keyboard Assignment file %s !", "VelkEngine: Cannot init dom document!");
  std::vector<const StateXmlElement*> keys;
  if (document) {
    keys = ControllerXml::findAll(*document, kKeyTag);
    if (keys.size() > std::size_t(kMaxAssignmentElements)) {
      qWarning("VelkEngine: %s holds %d assignments, more than %d; not read", qUtf8Printable(path), int(keys.size()),
               kMaxAssignmentElements);
      document.reset();
    }
  }
  if (!document) {
    if (QFileInfo(path).isFile())
      _unreadableFiles.insert(QDir::cleanPath(path));
    return false;
  }
  _keyboard->clearAssignments(false);
  std::set<int> used;
  int deviceId = 0, number = 0;
  // Keys that the clear kept still hold their numbers, so these are collected before new ones are
  // given out.
  for (KeyInputAssignment* kept : _keyboard->keyAssignments()) {
    kept->ids(&deviceId, &number);
    used.insert(number);
  }
  for (const StateXmlElement* element : keys)
    _keyboard->createKeyAssignment(_takeAssignmentNumber(used, 1))->readXml(*element);
  _keyboard->updateAssignmentInfo();
  return true;
}

// Writes the keys in the order the keyboard lists them, and like the MIDI writer leaves the file
// alone if an unreadable one there cannot be moved aside.
bool ControllerDeviceHandler::writeKeyboardAssignments(const QString& path) {
  StateXmlElement document;
  document.tag = "VelkKeyboardAssignments";
  for (KeyInputAssignment* key : _keyboard->keyAssignments()) {
    StateXmlElement element;
    element.tag = kKeyTag;
    key->writeXml(element);
    document.children.push_back(std::move(element));
  }
  return _setAsideUnreadable(path) && ControllerXml::writeFile(path, document, {kKeyTag});
}
