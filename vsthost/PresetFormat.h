#pragma once

// The VST 2 preset (FXP: one program) and bank (FXB: all programs) files, read and written as byte
// arrays. All integers are 32-bit big-endian, values 32-bit IEEE floats, big-endian.
//
// Program record (an FXP file; each program of a bank in program form):
//   0 "CcnK" · 4 byte size (record size - 8) · 8 "FxCk" (values) or "FPCh" (chunk) · 12 format
//   version 1 · 16 fx id · 20 fx version · 24 parameter count (1 in chunk form) · 28 name, 28 bytes,
//   the last one 0 · 56 values, 4 × count · or 56 chunk size, 60 chunk bytes.
// Bank:
//   0 "CcnK" · 4 byte size (file size - 8) · 8 "FxBk" (programs) or "FBCh" (chunk) · 12 format
//   version 2 · 16 fx id · 20 fx version · 24 program count · 28 current program · 32 124 zero
//   bytes · 156 the program records · or 156 chunk size, 160 chunk bytes.
//
// A file is untrusted input: every count and size is checked against the effect and against the
// bytes that are really there before anything is allocated.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace Velk::PresetFormat {

inline constexpr int kProgramHeaderSize = 56;
inline constexpr int kBankHeaderSize = 156;
inline constexpr int kNameFieldSize = 28;

// What a file must match.
struct EffectIdentity {
  std::int32_t uniqueId = 0;
  std::int32_t version = 0;
  std::int32_t numParams = 0;
  std::int32_t numPrograms = 0;
  bool programChunks = false;  // the effect keeps its state as chunks
};

struct ProgramRecord {
  QString name;
  bool isChunk = false;
  std::vector<float> values;  // numParams values in parameter form
  QByteArray chunk;           // chunk form
};

struct BankRecord {
  std::int32_t currentProgram = 0;
  bool isChunk = false;
  std::vector<ProgramRecord> programs;  // program form: numPrograms records
  QByteArray chunk;                     // chunk form
};

enum class BankError { None, OtherType, OtherVersion, NotABank };

// Reads a program record from the start of `data`; bytes after it are ignored. False when it does
// not fit the effect or is cut short.
bool readProgram(const QByteArray& data, const EffectIdentity& effect, ProgramRecord& program);

// Reads a whole bank; any byte after its end is an error.
BankError readBank(const QByteArray& data, const EffectIdentity& effect, BankRecord& bank);

// A program record in parameter form; `name` is cut to 27 bytes of whole UTF-8 characters.
QByteArray writeProgramParams(const EffectIdentity& effect, const QByteArray& nameUtf8,
                              const std::vector<float>& values);
// A program record in chunk form.
QByteArray writeProgramChunk(const EffectIdentity& effect, const QByteArray& nameUtf8, const QByteArray& chunk);

// The bank header (in program or chunk form) with the program count and current program; the
// caller appends the records, or writeBankChunk the chunk.
QByteArray writeBankHeader(const EffectIdentity& effect, bool chunkForm, std::int32_t byteSize,
                           std::int32_t currentProgram);
QByteArray writeBankChunk(const EffectIdentity& effect, std::int32_t currentProgram, const QByteArray& chunk);

}  // namespace Velk::PresetFormat
