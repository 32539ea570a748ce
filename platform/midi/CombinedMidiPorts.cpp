/*
 * Joins the port lists of several backends end to end and turns an index in the joined list back
 * into a backend and that backend's own index. Listing and opening walk the backends in the same
 * order, which keeps the two in step.
 */
#include "platform/midi/CombinedMidiPorts.h"

#include "platform/midi/AlsaMidiPorts.h"
#include "platform/midi/JackMidiPorts.h"

namespace Velk {

CombinedMidiPorts::CombinedMidiPorts(std::vector<std::unique_ptr<MidiPortSystem>> backends)
    : _backends(std::move(backends)) {}

std::unique_ptr<MidiPortSystem> CombinedMidiPorts::createSystemPorts() {
  std::vector<std::unique_ptr<MidiPortSystem>> backends;
  backends.push_back(std::make_unique<AlsaMidiPorts>());
  backends.push_back(std::make_unique<JackMidiPorts>());
  return std::make_unique<CombinedMidiPorts>(std::move(backends));
}

QStringList CombinedMidiPorts::inputNames() const {
  QStringList names;
  for (const auto& backend : _backends)
    names << backend->inputNames();
  return names;
}

QStringList CombinedMidiPorts::outputNames() const {
  QStringList names;
  for (const auto& backend : _backends)
    names << backend->outputNames();
  return names;
}

void CombinedMidiPorts::rescan() {
  for (const auto& backend : _backends)
    backend->rescan();
}

// Takes each passed backend's count off the index. With 2 and 3 inputs, index 3 becomes 1 in the
// second backend; index 5 runs past both and gives null, as does a negative one.
std::unique_ptr<MidiInputPort> CombinedMidiPorts::openInput(int index, MidiInputCallback& callback) {
  for (const auto& backend : _backends) {
    const int count = int(backend->inputNames().size());
    if (index >= 0 && index < count)
      return backend->openInput(index, callback);
    index -= count;
  }
  return nullptr;
}

// Counts outputs only; null from the chosen backend is returned without trying another.
std::unique_ptr<MidiOutputPort> CombinedMidiPorts::openOutput(int index) {
  for (const auto& backend : _backends) {
    const int count = int(backend->outputNames().size());
    if (index >= 0 && index < count)
      return backend->openOutput(index);
    index -= count;
  }
  return nullptr;
}

}  // namespace Velk
