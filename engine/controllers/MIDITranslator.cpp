#include "engine/controllers/MIDITranslator.h"

#include <QFileInfo>
#include <QtGlobal>

namespace {

/// A plug-in name from a definition file: a bare file name, so that the library comes from the
/// translator folder and nowhere else.
bool isBareName(const QString& name) {
  return !name.isEmpty() && !name.contains('/') && !name.contains('\\') && !name.contains(QLatin1String(".."));
}

template <class Function>
Function resolved(QLibrary& library, const char* name) {
  return reinterpret_cast<Function>(library.resolve(name));
}

}  // namespace

MIDIDevice::MIDITranslator::MIDITranslator(const QString& folder, const QString& name) {
  const QString path = folder + name;
  if (!isBareName(name)) {
    qWarning("Translator: Cannot load lib %s", qUtf8Printable(path));
    return;
  }
  _library.setFileName(path);
  // Every import resolved now: one left open would end the whole process at the first call that
  // needs it.
  _library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
  if (!_library.load()) {
    qWarning("Translator: Cannot load lib %s", qUtf8Printable(path));
    // The loader's reason, where a library is there: an open import, a wrong architecture.
    for (const QString& file : {name, name + ".so", "lib" + name + ".so"})
      if (QFileInfo(folder + file).isFile()) {
        qWarning("Translator: %s", qUtf8Printable(_library.errorString()));
        break;
      }
    return;
  }
  _newDevice = resolved<TranslatorNewDevice>(_library, "newDevice");
  _closeDevice = resolved<TranslatorCloseDevice>(_library, "closeDevice");
  _handleIncomingMidi = resolved<TranslatorHandleIncomingMidi>(_library, "handleIncomingMidi");
  _handleOutcomingMidi = resolved<TranslatorHandleOutcomingMidi>(_library, "handleOutcomingMidi");
  _setText = resolved<TranslatorSetText>(_library, "setText");
  _setNumber = resolved<TranslatorSetNumber>(_library, "setNumber");
  _setTime = resolved<TranslatorSetTime>(_library, "setTime");
  _getVersion = resolved<TranslatorGetVersion>(_library, "getVersion");
  qWarning(" Translator: Functions found %ld %ld %ld %ld", long(reinterpret_cast<intptr_t>(_newDevice)),
           long(reinterpret_cast<intptr_t>(_closeDevice)), long(reinterpret_cast<intptr_t>(_handleIncomingMidi)),
           long(reinterpret_cast<intptr_t>(_handleOutcomingMidi)));
  _translatesMidi = _getVersion && _newDevice && _closeDevice && _handleIncomingMidi && _handleOutcomingMidi;
  _drivesDisplay = _newDevice && (_setText || _setNumber || _setTime);
  if (_translatesMidi || _drivesDisplay)
    _newDevice("None", &_deviceHandle);
  // A plug-in of another version may have made a handle already; it is never closed, as that
  // plug-in's close cannot be trusted either. A display-only plug-in (no translation export at
  // all) needs no version; one that translates must state it.
  const bool claimsTranslation = _closeDevice || _handleIncomingMidi || _handleOutcomingMidi;
  const bool versionKnown = _getVersion != nullptr;
  if ((versionKnown && _getVersion() != Velk::kTranslatorVersion) || (!versionKnown && claimsTranslation)) {
    _translatesMidi = false;
    _drivesDisplay = false;
  }
}

MIDIDevice::MIDITranslator::~MIDITranslator() {
  if (!_library.isLoaded())
    return;
  if ((_translatesMidi || _drivesDisplay) && _closeDevice)
    _closeDevice(_deviceHandle);
  _library.unload();
}

void MIDIDevice::MIDITranslator::_dropBusy() {
  _droppedCalls.fetch_add(1, std::memory_order_relaxed);
  if (!_busyReported.exchange(true, std::memory_order_relaxed))
    qWarning(
        "Translator: %s has not returned from a call for %d ms; the device's messages are dropped while it is "
        "busy",
        qUtf8Printable(_library.fileName()), kCallWaitMs);
}

void MIDIDevice::MIDITranslator::_busyEnded() {
  _busyReported.store(false, std::memory_order_relaxed);
  qWarning("Translator: %s answers again; %d messages were dropped while it was busy",
           qUtf8Printable(_library.fileName()), _droppedCalls.exchange(0, std::memory_order_relaxed));
}

int MIDIDevice::MIDITranslator::_checkedCount(int count) {
  if (count >= 0 && count <= Velk::kTranslatorResults)
    return count;
  if (!_badCountLogged.exchange(true, std::memory_order_relaxed))
    qWarning("Translator: %s returned %d messages, at most %d are taken", qUtf8Printable(_library.fileName()), count,
             Velk::kTranslatorResults);
  return count < 0 ? 0 : Velk::kTranslatorResults;
}
