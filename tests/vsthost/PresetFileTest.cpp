// Presets (FXP) and banks (FXB): the files this host writes, byte for byte; every way a file can be
// wrong, with its message and no change to the effect; and mutated files that must never crash.

#include "VstHostTestSupport.h"

#include "support/ThreadActivity.h"
#include "vsthost/PresetFormat.h"
#include "vsthost/VstAbi.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QtEndian>

#include <gtest/gtest.h>

#include <vector>

using Velk::Plugin;
using VstHostTest::InProcessHost;

namespace PresetFileTestLocal {

// A file that can't be opened yields an empty array, so a save that wrote nothing shows up as a
// size mismatch in the test instead of an error here.
QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The return type has to be void because ASSERT_TRUE returns from the enclosing function; a failed
// open ends this helper, not the calling test. The QFile closes on return, which flushes the bytes
// before the path is loaded.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// The words in these files are big-endian and signed, whatever the machine's byte order. The
// offset isn't checked, so the caller must know that offset + 4 lies within the array; this is why
// the tests assert the size before they read words.
std::int32_t wordAt(const QByteArray& bytes, int offset) {
  return qFromBigEndian<std::int32_t>(bytes.constData() + offset);
}

// Calling data() detaches an implicitly shared QByteArray, so patching one copy leaves the array
// it was copied from as it was. The four bytes at offset must already exist, as nothing here grows
// the array.
void setWordAt(QByteArray& bytes, int offset, std::int32_t value) {
  qToBigEndian(value, bytes.data() + offset);
}

// Every program's values and name, and the current program.
struct EffectState {
  // Flattened program after program: with ten parameters, parameter 4 of program 1 sits at index
  // 14. The comparison is exact, with no tolerance.
  std::vector<float> values;
  QStringList names;
  std::intptr_t program = 0;
  bool operator==(const EffectState& other) const {
    return values == other.values && names == other.names && program == other.program;
  }
};

// Values and names are read from the current program, so each program is selected in turn before
// it is read.
EffectState stateOf(Plugin& plugin) {
  EffectState state;
  state.program = plugin.dispatch(effGetProgram);
  for (int program = 0; program < plugin.effect()->numPrograms; ++program) {
    plugin.dispatch(effSetProgram, 0, program);
    state.names << plugin.programName();
    for (int index = 0; index < plugin.parameterCount(); ++index)
      state.values.push_back(float(plugin.parameterValue(index)));
  }
  // Goes back to the program that was current at the start; otherwise taking a snapshot would
  // itself be a change, and comparing a state before and after a load would mean nothing.
  plugin.dispatch(effSetProgram, 0, state.program);
  return state;
}

class PresetFiles : public ::testing::Test {
protected:
  QString file(const char* name) const { return QDir(host.folder()).filePath(name); }

  InProcessHost host{"gain", {}, false};
};

class ChunkPresetFiles : public PresetFiles {
protected:
  // This host hides the one in the base class, which is still constructed. file() is repeated
  // below because the base version resolves names in the folder of the base's own host.
  InProcessHost host{"chunky", {}, false};
  QString file(const char* name) const { return QDir(host.folder()).filePath(name); }
};

TEST_F(PresetFiles, APresetOfTenParametersIs96BytesAndABankOfThreePrograms444) {
  ASSERT_TRUE(host.ok());
  host.plugin().setParameter(1, 0.375, false);
  ASSERT_TRUE(host.plugin().savePreset(file("p.fxp"))) << host.plugin().errorString().toStdString();
  const QByteArray preset = readFile(file("p.fxp"));
  // 56 bytes of header and name plus ten 4-byte values make 96. The size word at offset 4 leaves
  // out the first 8 bytes, hence 88. It is an ASSERT because the reads below rely on the length.
  ASSERT_EQ(preset.size(), 96);
  EXPECT_EQ(preset.left(4), "CcnK");
  EXPECT_EQ(wordAt(preset, 4), 88);
  EXPECT_EQ(preset.mid(8, 4), "FxCk");
  EXPECT_EQ(wordAt(preset, 12), 1);
  EXPECT_EQ(preset.mid(16, 4), "VkTs");
  EXPECT_EQ(wordAt(preset, 20), 3);
  EXPECT_EQ(wordAt(preset, 24), 10);
  // Compares the whole 28-byte field, so the padding after the name must be zeros too.
  EXPECT_EQ(preset.mid(28, 28), QByteArray("Program 1").leftJustified(28, '\0'));
  // Parameter 1 lies at 56 + 1 * 4 = 60. Its bits are read as a big-endian word and copied into a
  // float; 0.375 has an exact binary form, so plain equality holds.
  const std::uint32_t bits = std::uint32_t(wordAt(preset, 60));
  float value;
  std::memcpy(&value, &bits, 4);
  EXPECT_EQ(value, 0.375f);

  ASSERT_TRUE(host.plugin().saveBank(file("b.fxb")));
  const QByteArray bank = readFile(file("b.fxb"));
  // 156 bytes of bank header plus three complete preset records of 96 bytes make 444; less the
  // first 8, the size word is 436.
  ASSERT_EQ(bank.size(), 444);
  EXPECT_EQ(wordAt(bank, 4), 436);
  EXPECT_EQ(bank.mid(8, 4), "FxBk");
  EXPECT_EQ(wordAt(bank, 12), 2);
  EXPECT_EQ(wordAt(bank, 24), 3);
  EXPECT_EQ(bank.mid(32, 124), QByteArray(124, '\0'));
  EXPECT_EQ(bank.mid(156, 96), preset);  // program 1, as the preset holds it
  // The second program's record starts at 156 + 96 = 252, and its name lies 28 bytes into the
  // record.
  EXPECT_EQ(bank.mid(252 + 28, 9), "Program 2");
}

TEST_F(PresetFiles, PresetsAndBanksRestoreWhatWasSaved) {
  ASSERT_TRUE(host.ok());
  host.plugin().setParameter(2, 0.875, false);
  host.plugin().setProgramName(QString::fromUtf8("A name of more than 24 bytes"));
  ASSERT_TRUE(host.plugin().savePreset(file("p.fxp")));
  host.plugin().dispatch(effSetProgram, 0, 2);
  host.plugin().setParameter(4, 0.0625, false);
  ASSERT_TRUE(host.plugin().saveBank(file("b.fxb")));
  const EffectState saved = stateOf(host.plugin());
  EXPECT_EQ(saved.program, 2);  // saving the bank came back to the current program

  // Spoils parameter 2 of program 2, then parameter 4 of program 1, and leaves program 1 current.
  // The bank load must therefore put back two programs and the selection to equal the saved state.
  host.plugin().setParameter(2, 0.0, false);
  host.plugin().dispatch(effSetProgram, 0, 1);
  host.plugin().setParameter(4, 1.0, false);
  ASSERT_TRUE(host.plugin().loadBank(file("b.fxb"))) << host.plugin().errorString().toStdString();
  EXPECT_EQ(stateOf(host.plugin()), saved);

  host.plugin().dispatch(effSetProgram, 0, 0);
  // The bank load has just restored 0.875 here, so without this reset the preset load could do
  // nothing and still pass.
  host.plugin().setParameter(2, 0.0, false);
  ASSERT_TRUE(host.plugin().loadPreset(file("p.fxp")));
  EXPECT_FLOAT_EQ(host.plugin().parameterValue(2), 0.875f);
  // The name went through 28 bytes in the file and is cut to 24 when applied.
  EXPECT_EQ(host.plugin().programName(), QString("A name of more than 24 b"));
  double published = 0.0;
  // The loaded value must also come out through takeValue, as 0.875 and not the 0.0 set just
  // before the load.
  EXPECT_TRUE(host.plugin().takeValue(2, published));
  EXPECT_DOUBLE_EQ(published, 0.875);
}

TEST_F(ChunkPresetFiles, ChunkFormsCarryTheEffectsChunkAfter52And152Bytes) {
  ASSERT_TRUE(host.ok());
  host.plugin().setParameter(3, 0.25, false);
  ASSERT_TRUE(host.plugin().savePreset(file("c.fxp")));
  const QByteArray preset = readFile(file("c.fxp"));
  const int programChunk = 4 * 11;
  // The chunk's length is the word at 56 and its data starts at 60, so 44 bytes of chunk make a
  // file of 104 and a size word of 96.
  ASSERT_EQ(preset.size(), 60 + programChunk);
  EXPECT_EQ(wordAt(preset, 4), 52 + programChunk);
  EXPECT_EQ(preset.mid(8, 4), "FPCh");
  EXPECT_EQ(wordAt(preset, 24), 1);
  EXPECT_EQ(wordAt(preset, 56), programChunk);

  ASSERT_TRUE(host.plugin().saveBank(file("c.fxb")));
  const QByteArray bank = readFile(file("c.fxb"));
  const int bankChunk = 4 * 31;
  // In a bank the length word is at 156 and the data starts at 160: 124 bytes of chunk make a file
  // of 284 and a size word of 276.
  ASSERT_EQ(bank.size(), 160 + bankChunk);
  EXPECT_EQ(wordAt(bank, 4), 152 + bankChunk);
  EXPECT_EQ(bank.mid(8, 4), "FBCh");
  EXPECT_EQ(wordAt(bank, 156), bankChunk);

  host.plugin().setParameter(3, 0.0, false);
  ASSERT_TRUE(host.plugin().loadPreset(file("c.fxp")));
  EXPECT_FLOAT_EQ(host.plugin().parameterValue(3), 0.25f);
  // Set back to zero between the two loads, so that the bank has to restore the value by itself.
  host.plugin().setParameter(3, 0.0, false);
  ASSERT_TRUE(host.plugin().loadBank(file("c.fxb")));
  EXPECT_FLOAT_EQ(host.plugin().parameterValue(3), 0.25f);
}

TEST_F(PresetFiles, AWrongFileNamesItsFaultAndChangesNothing) {
  ASSERT_TRUE(host.ok());
  ASSERT_TRUE(host.plugin().savePreset(file("good.fxp")));
  ASSERT_TRUE(host.plugin().saveBank(file("good.fxb")));
  const QByteArray preset = readFile(file("good.fxp"));
  const QByteArray bank = readFile(file("good.fxb"));
  // Changed after both files were saved, to set the live state apart from what they hold; a wrong
  // file that was applied after all could otherwise go unnoticed.
  host.plugin().setParameter(0, 0.125, false);
  const EffectState before = stateOf(host.plugin());

  struct Case {
    const char* what;
    bool isBank;
    std::function<QByteArray()> bytes;  // null: no file at all
    const char* message;
  };
  const char* notPreset = "Not an FX Preset file";
  const char* notBank = "Not an FX Bank file";
  // Takes the bytes by value, so each case damages its own copy and the good preset and bank stay
  // intact for the next.
  auto patched = [](QByteArray bytes, int offset, std::int32_t value) {
    setWordAt(bytes, offset, value);
    return bytes;
  };
  // Each case breaks one thing, often by the smallest step: 95 bytes of 96, 443 of 444, or current
  // program 3 where 0 to 2 exist. Offset 252 + 16 is the plug-in word inside the second program's
  // record, which shows that the nested records are checked too. The lambdas refer to locals of
  // this test, so the table must not outlive it.
  const std::vector<Case> cases = {
      {"preset of another plug-in", false, [&] { return patched(preset, 16, 0x41424344); }, notPreset},
      {"preset of another version", false, [&] { return patched(preset, 20, 4); }, notPreset},
      {"preset with another parameter count", false, [&] { return patched(preset, 24, 9); }, notPreset},
      {"preset of another kind", false, [&] { return patched(preset, 8, 0x46784231); }, notPreset},
      {"preset cut short", false, [&] { return preset.left(95); }, notPreset},
      {"bank as a preset", false, [&] { return bank.mid(0, 156); }, notPreset},
      {"missing preset", false, nullptr, "Failed to read from file"},
      {"bank of another plug-in", true, [&] { return patched(bank, 16, 0x41424344); },
       "This FX Bank is for the other plugin type"},
      {"bank of another version", true, [&] { return patched(bank, 20, 4); },
       "This FX Bank is for the other plugin version"},
      {"bank with a byte after the last program", true, [&] { return bank + QByteArray(1, 'x'); }, notBank},
      {"bank whose current program is the count", true, [&] { return patched(bank, 28, 3); }, notBank},
      {"bank with a negative current program", true, [&] { return patched(bank, 28, -1); }, notBank},
      {"bank with another program count", true, [&] { return patched(bank, 24, 2); }, notBank},
      {"bank cut short", true, [&] { return bank.left(443); }, notBank},
      {"bank cut in its reserved bytes", true, [&] { return bank.left(100); }, notBank},
      {"bank with a bad program", true, [&] { return patched(bank, 252 + 16, 7); }, notBank},
      {"preset as a bank", true, [&] { return preset; }, notBank},
      {"text as a bank", true, [&] { return QByteArray("not a bank at all"); }, notBank},
      {"missing bank", true, nullptr, "Failed to read from file"},
  };
  for (const Case& wrong : cases) {
    SCOPED_TRACE(wrong.what);
    const QString path = file("wrong");
    // All cases share one path, so the previous case's file has to go first; otherwise a case
    // without bytes would find that file instead of none.
    QFile::remove(path);
    if (wrong.bytes)
      writeFile(path, wrong.bytes());
    const bool loaded = wrong.isBank ? host.plugin().loadBank(path) : host.plugin().loadPreset(path);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(host.plugin().errorString(), QString(wrong.message));
    EXPECT_EQ(stateOf(host.plugin()), before);
  }

  // Bytes after a preset's record are no concern of it.
  writeFile(file("long.fxp"), preset + QByteArray(7, 'x'));
  EXPECT_TRUE(host.plugin().loadPreset(file("long.fxp")));
  // The last case left an error message behind, so a load that succeeds has to clear it.
  EXPECT_TRUE(host.plugin().errorString().isEmpty());
}

TEST_F(ChunkPresetFiles, ChunkSizesMustMatchTheBytesThatFollow) {
  ASSERT_TRUE(host.ok());
  ASSERT_TRUE(host.plugin().savePreset(file("c.fxp")));
  ASSERT_TRUE(host.plugin().saveBank(file("c.fxb")));
  QByteArray preset = readFile(file("c.fxp"));
  QByteArray bank = readFile(file("c.fxb"));
  host.plugin().setParameter(1, 0.5, false);
  const EffectState before = stateOf(host.plugin());

  // The bank claims 123 bytes while 124 follow; the preset below claims 45 while 44 follow.
  // Between them they cover a size too small and one too large.
  setWordAt(bank, 156, wordAt(bank, 156) - 1);
  writeFile(file("short.fxb"), bank);
  EXPECT_FALSE(host.plugin().loadBank(file("short.fxb")));
  EXPECT_EQ(host.plugin().errorString(), "Not an FX Bank file");
  setWordAt(preset, 56, wordAt(preset, 56) + 1);
  writeFile(file("long.fxp"), preset);
  EXPECT_FALSE(host.plugin().loadPreset(file("long.fxp")));
  EXPECT_EQ(host.plugin().errorString(), "Not an FX Preset file");
  EXPECT_EQ(stateOf(host.plugin()), before);
}

TEST(PresetFormat, AChunkSizeTheFileCannotHoldAllocatesNothing) {
  if (!Velk::ThreadActivity::isAvailable())
    GTEST_SKIP() << "sanitizer build: allocations are not counted";
  Velk::PresetFormat::EffectIdentity identity;
  identity.uniqueId = 7;
  identity.version = 1;
  identity.programChunks = true;
  QByteArray record(200, '\0');
  std::memcpy(record.data(), "CcnK", 4);
  std::memcpy(record.data() + 8, "FPCh", 4);
  // The plug-in and version words are made to match the identity, so that neither is a reason to
  // refuse the record.
  setWordAt(record, 16, 7);
  setWordAt(record, 20, 1);
  setWordAt(record, 56, 0x7FFFFFFF);
  Velk::PresetFormat::ProgramRecord program;
  // Opened after the record and the output object exist, so that their own allocations aren't
  // counted.
  Velk::ThreadActivity::Scope counting;
  const bool read = Velk::PresetFormat::readProgram(record, identity, program);
  // Taken before the first EXPECT, so that whatever gtest allocates stays out of the count.
  const auto counts = counting.counts();
  EXPECT_FALSE(read);
  EXPECT_EQ(counts.allocations(), 0) << counts;

  QByteArray bank(200, '\0');
  std::memcpy(bank.data(), "CcnK", 4);
  std::memcpy(bank.data() + 8, "FxBk", 4);
  setWordAt(bank, 16, 7);
  setWordAt(bank, 20, 1);
  setWordAt(bank, 24, 0x7FFFFFFF);
  // The identity expects the same huge count, so the count can't be refused as a mismatch. That
  // many records of at least 56 bytes also exceed what 32 bits can hold, so a size computed in 32
  // bits would wrap.
  identity.numPrograms = 0x7FFFFFFF;
  Velk::PresetFormat::BankRecord record2;
  Velk::ThreadActivity::Scope countingBank;
  EXPECT_EQ(Velk::PresetFormat::readBank(bank, identity, record2), Velk::PresetFormat::BankError::NotABank);
  EXPECT_EQ(countingBank.counts().allocations(), 0);
}

TEST(PresetFormat, MutatedFilesLoadOrFailCleanly) {
  InProcessHost gain("gain", {}, false);
  ASSERT_TRUE(gain.ok());
  const QString folder = gain.folder();
  ASSERT_TRUE(gain.plugin().savePreset(folder + "/g.fxp"));
  ASSERT_TRUE(gain.plugin().saveBank(folder + "/g.fxb"));
  const QByteArray goldens[] = {readFile(folder + "/g.fxp"), readFile(folder + "/g.fxb")};

  const std::int32_t kEdgeValues[] = {0, -1, 1, 0x7FFFFFFF, std::int32_t(0x80000000), 3};
  // A fixed seed gives the same mutants on each run, so the round number in a failure message is
  // enough to reproduce it.
  QRandomGenerator random(20251214);
  int loaded = 0;
  for (int round = 0; round < 20000; ++round) {
    const bool isBank = round % 2 == 1;
    QByteArray bytes = goldens[isBank ? 1 : 0];
    const int mutations = 1 + int(random.bounded(4));
    for (int m = 0; m < mutations; ++m) {
      switch (random.bounded(4)) {
        case 0:  // a random byte
          bytes[int(random.bounded(bytes.size()))] = char(random.bounded(256));
          break;
        case 1:  // a word set to an edge value
          // With fewer than 4 bytes there is no whole word to set. A 96-byte preset has 24 words,
          // so the offsets run from 0 to 92 in steps of 4.
          if (bytes.size() >= 4)
            setWordAt(bytes, int(random.bounded(bytes.size() / 4)) * 4, kEdgeValues[random.bounded(6)]);
          break;
        case 2:  // cut
          // The new length can be anything from zero to the current size, so a cut may also change
          // nothing.
          bytes.truncate(int(random.bounded(bytes.size() + 1)));
          break;
        default:  // grown
          bytes.append(QByteArray(int(random.bounded(8)), char(random.bounded(256))));
          break;
      }
      // Leaves the mutation loop, since an empty array has no byte for a further round to change.
      // The empty file is still read below.
      if (bytes.isEmpty())
        break;
    }
    // Every mutant is read as the loads read it; one in fifty goes all the way through a file into
    // the effect.
    const Velk::PresetFormat::EffectIdentity identity{0x566B5473 /* "VkTs" */, 3, 10, 3, false};
    bool ok;
    // Remainders 0 and 1 are an even and an odd round, so both a preset and a bank take the long
    // way in each fifty.
    if (round % 50 < 2) {
      const QString path = folder + "/mutant";
      writeFile(path, bytes);
      ok = isBank ? gain.plugin().loadBank(path) : gain.plugin().loadPreset(path);
      // The result and the message must agree: a failure has to leave a message, and a success
      // must clear one left by an earlier mutant.
      EXPECT_EQ(ok, gain.plugin().errorString().isEmpty()) << round;
    } else if (isBank) {
      Velk::PresetFormat::BankRecord bank;
      ok = Velk::PresetFormat::readBank(bytes, identity, bank) == Velk::PresetFormat::BankError::None;
      // A refused bank may leave the record in any state; an accepted one must hold exactly the
      // three programs the identity names.
      EXPECT_TRUE(!ok || bank.programs.size() == 3u) << round;
    } else {
      Velk::PresetFormat::ProgramRecord program;
      ok = Velk::PresetFormat::readProgram(bytes, identity, program);
      EXPECT_TRUE(!ok || program.values.size() == 10u) << round;
    }
    loaded += ok ? 1 : 0;
  }
  // Some mutants must still load, for instance when only a value or a name byte changed; if none
  // did, the rounds would have exercised nothing but refusals.
  EXPECT_GT(loaded, 0);
}

}  // namespace PresetFileTestLocal
