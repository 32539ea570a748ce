/*
 * Parses and builds VST 2 program and bank files in memory. Parsing goes through a Reader whose
 * failure sticks, so several fields can be read in a row before one ok() test covers them.
 * readProgram and readBank fill a local record and move it out only after full success, so a
 * failed read leaves the caller's record untouched. Single programs and the programs inside a bank
 * share readProgramAt, and the two program writers share writeProgramHeader.
 */
#include "vsthost/PresetFormat.h"

#include "vsthost/FixedUtf8.h"

#include <QtEndian>

#include <cstring>

namespace Velk::PresetFormat {

namespace {

// Each char passes through uint8_t so that a negative one cannot spread sign bits over its
// neighbours. 'C', 'c', 'n', 'K' gives 0x43636E4B.
constexpr std::int32_t word(char a, char b, char c, char d) {
  return std::int32_t((std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16) |
                      (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d)));
}

constexpr std::int32_t kChunkMagic = word('C', 'c', 'n', 'K');
constexpr std::int32_t kProgramParams = word('F', 'x', 'C', 'k');
constexpr std::int32_t kProgramChunk = word('F', 'P', 'C', 'h');
constexpr std::int32_t kBankPrograms = word('F', 'x', 'B', 'k');
constexpr std::int32_t kBankChunk = word('F', 'B', 'C', 'h');
// Fills the bank header from offset 32 up to kBankHeaderSize: 32 + 124 = 156.
constexpr int kBankReservedSize = 124;

// Reads big-endian words from a byte array; after the first read past the end every read fails.
class Reader {
public:
  Reader(const QByteArray& data, int position = 0) : _data(data), _position(position) {}

  bool ok() const { return _ok; }
  int position() const { return _position; }
  int remaining() const { return _data.size() - _position; }

  // Returns 0 on failure, which a valid field may hold too, so only ok() tells them apart.
  std::int32_t int32() {
    if (!_take(4))
      return 0;
    // _take has already moved the position past the word, hence the step back by 4.
    return qFromBigEndian<std::int32_t>(_data.constData() + _position - 4);
  }
  float float32() {
    const std::uint32_t bits = std::uint32_t(int32());
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  // `count` bytes; nothing is allocated unless they are all there.
  QByteArray bytes(int count) {
    if (count < 0 || !_take(count))
      return {};
    return _data.mid(_position - count, count);
  }
  // Copies `count` bytes into `target` (which must hold them).
  void raw(char* target, int count) {
    // On failure `target` keeps its old contents, so the caller must have initialised it.
    if (_take(count))
      std::memcpy(target, _data.constData() + _position - count, std::size_t(count));
  }
  void skip(int count) { _take(count); }

private:
  // Compares with remaining() instead of adding to the position, so a huge count cannot overflow.
  // With 10 bytes and position 8, taking 4 fails and leaves the position at 8; taking 1 after that
  // fails as well. `count` must not be negative.
  bool _take(int count) {
    if (!_ok || count > remaining()) {
      _ok = false;
      return false;
    }
    _position += count;
    return true;
  }

  // Held by reference: the array must outlive the reader.
  const QByteArray& _data;
  int _position;
  bool _ok = true;
};

// Collects the output in big-endian order. take() moves the buffer out, so it comes last.
class Writer {
public:
  void int32(std::int32_t value) {
    char bytes[4];
    qToBigEndian(value, bytes);
    _data.append(bytes, 4);
  }
  void float32(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    int32(std::int32_t(bits));
  }
  void bytes(const QByteArray& data) { _data.append(data); }
  void zeros(int count) { _data.append(count, '\0'); }
  QByteArray take() { return std::move(_data); }

private:
  QByteArray _data;
};

// On success the reader stands just past the record, which lets readBank call this repeatedly. On
// failure `program` may be partly filled, so callers pass a record they can discard.
bool readProgramAt(Reader& in, const EffectIdentity& effect, ProgramRecord& program) {
  if (in.int32() != kChunkMagic)
    return false;
  in.int32();  // byte size: not trusted, the fields say how long the record is
  const std::int32_t form = in.int32();
  if (form != kProgramParams && form != kProgramChunk)
    return false;
  in.int32();  // format version
  if (in.int32() != effect.uniqueId || in.int32() != effect.version)
    return false;
  // The count serves only for this check; the number of values read comes from effect.numParams.
  const std::int32_t count = in.int32();
  if (!effect.programChunks && count != effect.numParams)
    return false;
  // Nothing is allocated until the record has proved to fit: a lying size costs nothing.
  char name[kNameFieldSize] = {};
  in.raw(name, kNameFieldSize);
  if (!in.ok())
    return false;
  // Guarantees a terminator even when the file fills all 28 bytes.
  name[kNameFieldSize - 1] = '\0';
  program.isChunk = form == kProgramChunk;
  if (program.isChunk) {
    const std::int32_t size = in.int32();
    // Without the ok() test a missing size would read as 0 and pass for an empty chunk. Bytes may
    // be left over, as in a bank the next record follows.
    if (!in.ok() || size < 0 || size > in.remaining())
      return false;
    program.chunk = in.bytes(size);
  } else {
    // Dividing avoids the overflow that 4 * numParams could cause. 10 bytes left hold 2 values, so
    // 3 parameters are refused.
    if (effect.numParams < 0 || effect.numParams > in.remaining() / 4)
      return false;
    program.values.resize(std::size_t(effect.numParams));
    for (float& value : program.values)
      value = in.float32();
  }
  if (!in.ok())
    return false;
  program.name = QString::fromUtf8(name, int(qstrnlen(name, kNameFieldSize)));
  return true;
}

// Writes the 56 bytes common to both forms. `byteSize` must already leave out the first 8 bytes of
// the record.
void writeProgramHeader(Writer& out, const EffectIdentity& effect, bool chunkForm, std::int32_t byteSize,
                        std::int32_t count, const QByteArray& nameUtf8) {
  out.int32(kChunkMagic);
  out.int32(byteSize);
  out.int32(chunkForm ? kProgramChunk : kProgramParams);
  out.int32(1);
  out.int32(effect.uniqueId);
  out.int32(effect.version);
  out.int32(count);
  // The name ends at its first zero byte and takes at most 27 bytes, so at least one zero always
  // follows: 5 bytes of name get 23 zeros.
  const QByteArray name =
      cutUtf8(nameUtf8.left(int(qstrnlen(nameUtf8.constData(), nameUtf8.size()))), kNameFieldSize - 1);
  out.bytes(name);
  out.zeros(kNameFieldSize - name.size());
}

}  // namespace

bool readProgram(const QByteArray& data, const EffectIdentity& effect, ProgramRecord& program) {
  Reader in(data);
  ProgramRecord read;
  if (!readProgramAt(in, effect, read))
    return false;
  program = std::move(read);
  return true;
}

// The id is compared before the version, so a bank of another effect gives OtherType whatever its
// version. ok() is tested before each comparison so that a cut file gives NotABank and not a
// mismatch.
BankError readBank(const QByteArray& data, const EffectIdentity& effect, BankRecord& bank) {
  Reader in(data);
  if (in.int32() != kChunkMagic)
    return BankError::NotABank;
  in.int32();  // byte size
  const std::int32_t form = in.int32();
  if (!in.ok() || (form != kBankPrograms && form != kBankChunk))
    return BankError::NotABank;
  in.int32();  // format version
  const std::int32_t id = in.int32();
  if (!in.ok())
    return BankError::NotABank;
  if (id != effect.uniqueId)
    return BankError::OtherType;
  const std::int32_t version = in.int32();
  if (!in.ok())
    return BankError::NotABank;
  if (version != effect.version)
    return BankError::OtherVersion;
  const std::int32_t count = in.int32();
  const std::int32_t current = in.int32();
  in.skip(kBankReservedSize);
  // A count of 0 never passes, as no current program is then in range.
  if (!in.ok() || count != effect.numPrograms || current < 0 || current >= count)
    return BankError::NotABank;

  BankRecord read;
  read.currentProgram = current;
  read.isChunk = form == kBankChunk;
  if (read.isChunk) {
    const std::int32_t size = in.int32();
    // Unlike a program's chunk, this one must fill the rest of the file exactly.
    if (!in.ok() || size != in.remaining())
      return BankError::NotABank;
    read.chunk = in.bytes(size);
  } else {
    // Each record takes at least its header: a count the file cannot hold allocates nothing.
    if (count > in.remaining() / kProgramHeaderSize)
      return BankError::NotABank;
    read.programs.resize(std::size_t(count));
    // Each record states its own form, so one bank may mix values and chunks.
    for (ProgramRecord& program : read.programs)
      if (!readProgramAt(in, effect, program))
        return BankError::NotABank;
    if (in.remaining() != 0)
      return BankError::NotABank;
  }
  if (!in.ok())
    return BankError::NotABank;
  bank = std::move(read);
  return BankError::None;
}

QByteArray writeProgramParams(const EffectIdentity& effect, const QByteArray& nameUtf8,
                              const std::vector<float>& values) {
  Writer out;
  const std::int32_t count = std::int32_t(values.size());
  // 48 is the 56-byte header less the first 8 bytes. Three values give 60 for a file of 68 bytes.
  writeProgramHeader(out, effect, false, 48 + 4 * count, count, nameUtf8);
  for (float value : values)
    out.float32(value);
  return out.take();
}

QByteArray writeProgramChunk(const EffectIdentity& effect, const QByteArray& nameUtf8, const QByteArray& chunk) {
  Writer out;
  // 52 also counts the 4-byte chunk size: a 10-byte chunk gives 62 for a file of 70 bytes.
  writeProgramHeader(out, effect, true, 52 + chunk.size(), 1, nameUtf8);
  out.int32(chunk.size());
  out.bytes(chunk);
  return out.take();
}

// `byteSize` comes from the caller, since the length of what follows the header is not known here.
QByteArray writeBankHeader(const EffectIdentity& effect, bool chunkForm, std::int32_t byteSize,
                           std::int32_t currentProgram) {
  Writer out;
  out.int32(kChunkMagic);
  out.int32(byteSize);
  out.int32(chunkForm ? kBankChunk : kBankPrograms);
  out.int32(2);
  out.int32(effect.uniqueId);
  out.int32(effect.version);
  out.int32(effect.numPrograms);
  out.int32(currentProgram);
  out.zeros(kBankReservedSize);
  return out.take();
}

QByteArray writeBankChunk(const EffectIdentity& effect, std::int32_t currentProgram, const QByteArray& chunk) {
  Writer out;
  // 152 is 156 + 4 - 8: a 10-byte chunk gives 162 for a file of 170 bytes.
  out.bytes(writeBankHeader(effect, true, 152 + chunk.size(), currentProgram));
  out.int32(chunk.size());
  out.bytes(chunk);
  return out.take();
}

}  // namespace Velk::PresetFormat
