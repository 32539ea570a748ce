// The host program as the engine meets it: a second process started with one argument, its exit
// codes and error text, the exchange through real shared memory, its session preset, and crashes.

#include "VstHostTestSupport.h"

#include "platform/ipc/NamedSemaphore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

using VstHostTest::HostProcess;
using VstHostTest::pluginPath;

namespace HostProgramTestLocal {

QString checkOnlyArgument(const QString& path, bool shouldLoadEffect) {
  FakeVstEngine engine;  // only for its uuid and argument: check-only touches no shared memory
  FakeVstEngine::Arguments arguments;
  arguments.path = path;
  arguments.checkOnly = true;
  arguments.shouldLoadEffect = shouldLoadEffect;
  return engine.argument(arguments);
}

// The arguments of a normal run on a deck, the session preset in `folder`.
FakeVstEngine::Arguments deckArguments(const char* variant, int deck, const QString& folder) {
  FakeVstEngine::Arguments arguments;
  arguments.path = pluginPath(variant);
  arguments.deck = deck;
  arguments.presetFolder = folder;
  return arguments;
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sends `blocks` blocks of a 0.5 sine through a started host; the worst |out - in / gain| and
// whether every sample was finite.
struct SineRun {
  bool answered = true;
  bool finite = true;
  double worstError = 0.0;     // against in × gain
  double largestChange = 0.0;  // |out - in|
};

SineRun runSine(FakeVstEngine& engine, int blocks, int frames, double gain) {
  SineRun run;
  VstHostTest::Sine sine;
  const auto size = static_cast<std::size_t>(frames);
  std::vector<float> in(size), left(size), right(size);
  for (int block = 0; block < blocks && run.answered; ++block) {
    sine.fill(in.data(), frames);
    run.answered = engine.processBlock(in.data(), in.data(), frames, 44100.0, left.data(), right.data(), 5000);
    for (int i = 0; i < frames; ++i) {
      for (float out : {left[std::size_t(i)], right[std::size_t(i)]}) {
        run.finite = run.finite && std::isfinite(out);
        run.worstError = std::max(run.worstError, std::fabs(double(out) - gain * in[std::size_t(i)]));
        run.largestChange = std::max(run.largestChange, std::fabs(double(out) - in[std::size_t(i)]));
      }
    }
  }
  return run;
}

TEST(VstHostProgram, WithoutAnArgumentItEndsWithOne) {
  HostProcess host(QString{});
  EXPECT_EQ(host.waitForExit(), 1);
}

TEST(VstHostProgram, CheckOnlyLoadsTheLibraryAndReportsWhatWasWrong) {
  QTemporaryDir folder;
  const QString text = folder.filePath("x.so");
  {
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a library\n");
  }
  struct Case {
    QString path;
    bool shouldLoadEffect;
    int exitCode;
    QByteArray error;
  };
  const std::vector<Case> cases = {
      {pluginPath("gain"), false, 0, ""},
      {pluginPath("vstmainonly"), false, 0, ""},
      {pluginPath("gain"), true, 0, ""},
      {pluginPath("vstmainonly"), true, 0, ""},
      {pluginPath("noentry"), false, 1, "Error loading plugin: Entry point 'main' not resolved"},
      {text, false, 1, "Error loading plugin: "},
      {folder.filePath("missing.so"), false, 1, "Error loading plugin: "},
      {pluginPath("synth"), true, 2, ""},
      {pluginPath("synth"), false, 0, ""},
      {pluginPath("badmagic"), true, 1, ""},
      {pluginPath("nullfx"), true, 1, ""},
      {pluginPath("toomany"), true, 1, ""},
      {pluginPath("toomany"), false, 0, ""},
  };
  for (const Case& check : cases) {
    SCOPED_TRACE(check.path.toStdString() + (check.shouldLoadEffect ? " +load" : ""));
    HostProcess host(checkOnlyArgument(check.path, check.shouldLoadEffect));
    EXPECT_EQ(host.waitForExit(), check.exitCode);
    const QByteArray error = host.standardError();
    if (check.error.isEmpty())
      EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    else
      EXPECT_TRUE(error.startsWith(check.error)) << error.toStdString();
  }
}

TEST(VstHostProgram, AnInstrumentIsOpenedAndClosedOnceBeforeItIsRefused) {
  QTemporaryDir folder;
  const QString log = folder.filePath("synth.log");
  HostProcess host(checkOnlyArgument(pluginPath("synth"), true), "log=" + log.toUtf8());
  EXPECT_EQ(host.waitForExit(), 2);
  EXPECT_EQ(VstHostTest::logLines(log), QStringList({"dispatch 0 0 0", "dispatch 1 0 0"}));
}

TEST(VstHostProgram, APathWithNonAsciiNamesAndEveryBase64SignLoads) {
  QTemporaryDir folder;
  ASSERT_TRUE(QDir(folder.path()).mkdir(QString::fromUtf8("Ünï dir")));
  // A file name whose full path encodes with "+", "/" and "=".
  QString path;
  const QString signs = QString::fromUtf8("~\xc3\xbf>?");  // bytes rich in set bits
  for (int n = 1; n < 100000 && path.isEmpty(); ++n) {
    QString name;
    for (int digits = n; digits > 0; digits /= 4)
      name += signs.at(digits % 4);
    const QString candidate = folder.filePath(QString::fromUtf8("Ünï dir/") + name + ".so");
    const QByteArray encoded = candidate.toUtf8().toBase64();
    if (encoded.contains('+') && encoded.contains('/') && encoded.contains('='))
      path = candidate;
  }
  ASSERT_FALSE(path.isEmpty());
  ASSERT_TRUE(QFile::copy(pluginPath("gain"), path));
  HostProcess host(checkOnlyArgument(path, true));
  EXPECT_EQ(host.waitForExit(), 0) << host.standardError().toStdString();
}

TEST(VstHostProgram, ArgumentsAndSharedMemoryThatDoNotFitEndWithOne) {
  FakeVstEngine engine;
  QTemporaryDir folder;
  const FakeVstEngine::Arguments arguments = deckArguments("gain", 0, folder.path());

  FakeVstEngine small(Velk::VstExchange::kBlockSize - 1);
  ASSERT_TRUE(small.isValid());
  FakeVstEngine::Arguments noDeck = arguments;
  noDeck.deck = -1;

  QString unknown = engine.argument(arguments);
  unknown.replace(engine.uuid(), "000000000000");
  const struct {
    const char* what;
    QString argument;
  } cases[] = {
      {"unknown uuid", unknown},
      {"block one byte short", small.argument(arguments)},
      {"no deck", engine.argument(noDeck)},
      {"bad URL", "?path=%zz&uuid=" + engine.uuid()},
  };
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad.what);
    HostProcess host(bad.argument);
    EXPECT_EQ(host.waitForExit(), 1);
  }
}

TEST(VstHostProgram, RunsTheEffectForTheEngineAndKeepsItsSessionPreset) {
  QTemporaryDir folder;
  const QString preset = folder.filePath("deck0(gain.so).fxp");
  {
    VstHostTest::EngineHost engine(folder.path());
    ASSERT_TRUE(engine.start(pluginPath("gain"), 0));
    EXPECT_EQ(engine.host().parameterName(0), "Gain");
    const VstHostTest::SineRun run = VstHostTest::runSine(engine.host(), 200, 512, 0.5);
    EXPECT_TRUE(run.finite);
    EXPECT_LT(run.worstError, 1e-6);
    EXPECT_TRUE(engine.stop());
  }
  QByteArray bytes = readFile(preset);
  ASSERT_EQ(bytes.size(), 96);

  // The next run starts from the preset: make its gain 0.3.
  const float gain = 0.3f;
  std::uint32_t bits;
  std::memcpy(&bits, &gain, 4);
  qToBigEndian(bits, bytes.data() + 56);
  {
    QFile file(preset);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }
  VstHostTest::EngineHost engine(folder.path());
  ASSERT_TRUE(engine.start(pluginPath("gain"), 0));
  EXPECT_FLOAT_EQ(float(engine.host().parameterValue(0)), 0.3f);
  EXPECT_LT(VstHostTest::runSine(engine.host(), 5, 256, 0.3).worstError, 1e-6);
  EXPECT_TRUE(engine.stop());
}

TEST(VstHostProgram, EndsWithOneOnAnOversizedBlockOrASilentEngine) {
  for (bool oversized : {true, false}) {
    SCOPED_TRACE(oversized);
    FakeVstEngine engine;
    QTemporaryDir folder;
    const FakeVstEngine::Arguments arguments = deckArguments("gain", 1, folder.path());
    HostProcess host(engine.argument(arguments));
    ASSERT_TRUE(engine.handshake());
    if (oversized) {
      std::vector<float> in(1025, 0.0f);
      EXPECT_FALSE(engine.processBlock(in.data(), in.data(), 1025, 44100.0, nullptr, nullptr, 5000));
    }
    // Silent: no block for five seconds.
    EXPECT_EQ(host.waitForExit(20000), 1);
  }
}

TEST(VstHostProgram, ACrashingEffectTakesOnlyItsOwnProcessDown) {
  FakeVstEngine engine;
  QTemporaryDir folder;
  FakeVstEngine::Arguments arguments = deckArguments("crasher", 0, folder.path());
  HostProcess host(engine.argument(arguments));
  ASSERT_TRUE(engine.handshake());

  // It leaves no core file behind.
  const QByteArray limits = readFile(QStringLiteral("/proc/%1/limits").arg(host.process().processId()));
  const int line = limits.indexOf("Max core file size");
  ASSERT_GE(line, 0);
  EXPECT_TRUE(limits.mid(line, limits.indexOf('\n', line) - line).simplified().startsWith("Max core file size 0 0"))
      << limits.toStdString();

  const SineRun run = runSine(engine, 5, 128, 0.5);
  EXPECT_TRUE(run.answered);
  float in[128] = {};
  EXPECT_FALSE(engine.processBlock(in, in, 128, 44100.0, nullptr, nullptr, 1500));
  EXPECT_EQ(host.waitForExit(1500), -2000);

  // A new host runs.
  FakeVstEngine next;
  arguments.path = pluginPath("gain");
  HostProcess again(next.argument(arguments));
  ASSERT_TRUE(next.handshake());
  EXPECT_TRUE(runSine(next, 3, 128, 0.5).answered);
  EXPECT_TRUE(next.stop(5000));
  EXPECT_EQ(again.waitForExit(), 0);
}

TEST(VstHostProgram, AnEffectDyingWhileSavingLeavesTheOldPresetAsItWas) {
  QTemporaryDir folder;
  const FakeVstEngine::Arguments arguments = deckArguments("chunky", 2, folder.path());
  const QString preset = FakeVstEngine::sessionPresetPath(folder.path(), 2, arguments.path);
  {
    FakeVstEngine engine;
    HostProcess host(engine.argument(arguments));
    ASSERT_TRUE(engine.handshake());
    EXPECT_TRUE(engine.stop(5000));
    EXPECT_EQ(host.waitForExit(), 0);
  }
  const QByteArray old = readFile(preset);
  ASSERT_EQ(old.size(), 60 + 44);

  FakeVstEngine engine;
  HostProcess host(engine.argument(arguments), "crashchunk=1");
  ASSERT_TRUE(engine.handshake());
  engine.stop(5000);
  EXPECT_EQ(host.waitForExit(), -2000);
  EXPECT_EQ(readFile(preset), old);
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList({QFileInfo(preset).fileName()}));
}

// Effects with other channel counts than two in and two out: each gets a buffer for every channel it
// declares, the engine's stereo in the first two inputs (a mono effect hears the mean of both sides)
// and silence in the others, and its first two outputs go back (a mono effect's to both sides). The
// test effects read and write every buffer they declare, and add inputs beyond the second to their
// first output.
TEST(VstHostProgram, EveryDeclaredChannelHasABufferOfItsOwn) {
  const struct {
    const char* variant;
    // Output = these × (left input, right input); the effects' gain is 0.5.
    float leftFromLeft, leftFromRight, rightFromLeft, rightFromRight;
  } cases[] = {
      {"gain", 0.5f, 0.0f, 0.0f, 0.5f},
      {"multichannel", 0.5f, 0.0f, 0.0f, 0.5f},  // 4 in, 18 out
      {"mono", 0.25f, 0.25f, 0.25f, 0.25f},      // 1 in, 1 out
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant);
    FakeVstEngine engine;
    QTemporaryDir folder;
    HostProcess host(engine.argument(deckArguments(c.variant, 0, folder.path())));
    ASSERT_TRUE(engine.handshake()) << host.standardError().toStdString();
    VstHostTest::Sine sine;
    float left[256], right[256], outLeft[256], outRight[256];
    double worst = 0.0;
    for (int block = 0; block < 20; ++block) {
      sine.fill(left, 256);
      for (int i = 0; i < 256; ++i)
        right[i] = -0.6f * left[i];
      ASSERT_TRUE(engine.processBlock(left, right, 256, 44100.0, outLeft, outRight, 5000)) << "block " << block;
      for (int i = 0; i < 256; ++i) {
        worst =
            std::max(worst, std::fabs(double(outLeft[i]) - (c.leftFromLeft * left[i] + c.leftFromRight * right[i])));
        worst =
            std::max(worst, std::fabs(double(outRight[i]) - (c.rightFromLeft * left[i] + c.rightFromRight * right[i])));
      }
    }
    EXPECT_LT(worst, 1e-6);
    EXPECT_TRUE(engine.stop(5000));
    EXPECT_EQ(host.waitForExit(), 0);
  }
}

}  // namespace HostProgramTestLocal
