// The plug-in's presets (FXP) and banks (FXB): reading them completely and checking them before
// anything reaches the effect, and writing them through a temporary file that replaces the old one
// only once the new one is whole.

#include "vsthost/FixedUtf8.h"
#include "vsthost/Plugin.h"
#include "vsthost/VstAbi.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

namespace Velk {

namespace {

QString presetsTr(const char* text) {
  return QCoreApplication::translate("Plugin", text);
}

bool readWholeFile(const QString& path, QByteArray& data) {
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
    return false;
  data = file.readAll();
  return file.error() == QFileDevice::NoError;
}

}  // namespace

PresetFormat::EffectIdentity Plugin::_identity() const {
  PresetFormat::EffectIdentity identity;
  identity.uniqueId = _effect->uniqueID;
  identity.version = _effect->version;
  identity.numParams = _parameterCount;
  identity.numPrograms = _effect->numPrograms;
  identity.programChunks = (VstAbi::effectFlags(_effect) & effFlagsProgramChunks) != 0;
  return identity;
}

void Plugin::_applyProgram(const PresetFormat::ProgramRecord& program) {
  setProgramName(program.name);
  if (program.isChunk) {
    QByteArray chunk = program.chunk;  // the effect gets a buffer of its own
    dispatch(effSetChunk, 1, chunk.size(), chunk.data());
    return;
  }
  for (int index = 0; index < _parameterCount && index < int(program.values.size()); ++index)
    setParameter(index, program.values[std::size_t(index)], true);
}

bool Plugin::_writeFile(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    _errorText = presetsTr("Failed to write to file");
    return false;
  }
  return true;
}

std::vector<float> Plugin::_currentValues() const {
  std::vector<float> values;
  values.reserve(static_cast<std::size_t>(_parameterCount));
  for (int index = 0; index < _parameterCount; ++index)
    values.push_back(_effect->getParameter(_effect, index));
  return values;
}

// A copy of the chunk the effect gives for the current program (index 1) or the bank (index 0);
// false when the effect gives none that can be taken.
bool Plugin::_effectChunk(int index, QByteArray& chunk) {
  void* data = nullptr;
  const std::intptr_t size = dispatch(effGetChunk, index, 0, &data);
  if (size < 0 || size > INT_MAX / 2 || (size > 0 && !data))
    return false;
  chunk = QByteArray(static_cast<const char*>(data), int(size));
  return true;
}

// The current program as a record: chunk form when the effect keeps chunks, else its values.
// Empty when the effect gives no chunk.
QByteArray Plugin::_currentProgramRecord() {
  const PresetFormat::EffectIdentity identity = _identity();
  const QByteArray name = programName().toUtf8();
  if (identity.programChunks) {
    QByteArray chunk;
    if (!_effectChunk(1, chunk))
      return {};
    return PresetFormat::writeProgramChunk(identity, name, chunk);
  }
  return PresetFormat::writeProgramParams(identity, name, _currentValues());
}

bool Plugin::loadPreset(const QString& path) {
  _errorText.clear();
  QByteArray data;
  if (!readWholeFile(path, data)) {
    _errorText = presetsTr("Failed to read from file");
    return false;
  }
  PresetFormat::ProgramRecord program;
  if (!PresetFormat::readProgram(data, _identity(), program)) {
    _errorText = presetsTr("Not an FX Preset file");
    return false;
  }
  _applyProgram(program);
  publishAllValues();
  return true;
}

bool Plugin::savePreset(const QString& path) {
  _errorText.clear();
  // Everything is asked of the effect before the file is touched: an effect that fails (or dies)
  // while giving its state leaves the old file as it was.
  const QByteArray bytes = _currentProgramRecord();
  if (bytes.isEmpty()) {
    _errorText = presetsTr("Failed to write to file");
    return false;
  }
  return _writeFile(path, bytes);
}

bool Plugin::loadBank(const QString& path) {
  _errorText.clear();
  QByteArray data;
  if (!readWholeFile(path, data)) {
    _errorText = presetsTr("Failed to read from file");
    return false;
  }
  PresetFormat::BankRecord bank;
  switch (PresetFormat::readBank(data, _identity(), bank)) {
    case PresetFormat::BankError::None:
      break;
    case PresetFormat::BankError::OtherType:
      _errorText = presetsTr("This FX Bank is for the other plugin type");
      return false;
    case PresetFormat::BankError::OtherVersion:
      _errorText = presetsTr("This FX Bank is for the other plugin version");
      return false;
    case PresetFormat::BankError::NotABank:
      _errorText = presetsTr("Not an FX Bank file");
      return false;
  }
  if (bank.isChunk) {
    dispatch(effSetChunk, 0, bank.chunk.size(), bank.chunk.data());
  } else {
    for (std::size_t program = 0; program < bank.programs.size(); ++program) {
      dispatch(effSetProgram, 0, std::intptr_t(program));
      _applyProgram(bank.programs[program]);
    }
  }
  dispatch(effSetProgram, 0, bank.currentProgram);
  publishAllValues();
  return true;
}

bool Plugin::saveBank(const QString& path) {
  _errorText.clear();
  const PresetFormat::EffectIdentity identity = _identity();
  const std::int32_t current = std::int32_t(dispatch(effGetProgram));
  QByteArray bytes;
  if (identity.programChunks) {
    void* data = nullptr;
    const std::intptr_t size = dispatch(effGetChunk, 0, 0, &data);
    if (size < 0 || size > INT_MAX / 2 || (size > 0 && !data)) {
      _errorText = presetsTr("Failed to write to file");
      return false;
    }
    bytes = PresetFormat::writeBankChunk(identity, current, QByteArray(static_cast<const char*>(data), int(size)));
  } else {
    const std::int32_t programSize = PresetFormat::kProgramHeaderSize + 4 * identity.numParams;
    bytes = PresetFormat::writeBankHeader(identity, false, 148 + identity.numPrograms * programSize, current);
    for (std::int32_t program = 0; program < identity.numPrograms; ++program) {
      dispatch(effSetProgram, 0, program);
      bytes += PresetFormat::writeProgramParams(identity, programName().toUtf8(), _currentValues());
    }
    dispatch(effSetProgram, 0, current);
  }
  return _writeFile(path, bytes);
}

}  // namespace Velk
