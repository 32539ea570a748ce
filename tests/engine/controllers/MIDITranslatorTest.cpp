// The translator plug-in loader with small plug-ins that log their calls: which features a
// plug-in's exports and version turn on, which entries the engine calls, what it does with the
// results (counts out of range included), and the names it refuses to load.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

#include "MIDIDeviceTestSupport.h"
#include "engine/controllers/MIDITranslator.h"
#include "fakes/WarningCapture.h"
#include "support/ScopedEnvironment.h"

namespace MIDITranslatorTestLocal {

const QString kFolder = QStringLiteral(VELK_TEST_TRANSLATOR_DIR);
const std::string kA = "/Engine/Deck1/Deck/Volume";

/// A device on in-process ports whose plug-in calls are logged to a temporary file.
class Translator : public DeviceFixture, public ::testing::Test {
protected:
  void load(const QString& name, const QByteArray& script = QByteArray()) {
    _script = std::make_unique<ScopedEnvironment>("VELK_TRANSLATOR_SCRIPT", script);
    device->setup(output.get(), nullptr, nullptr, nullptr, nullptr, nullptr, kFolder, name);
    takeSent();
  }
  /// The calls logged so far, one "name detail" each.
  QStringList calls() const {
    QFile file(_log);
    if (!file.open(QIODevice::ReadOnly))
      return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  }
  /// The names of the calls logged so far.
  QStringList callNames() const {
    QStringList names;
    for (const QString& call : calls())
      names.append(call.section(' ', 0, 0));
    return names;
  }
  /// Learns the incoming messages, as the device handles them, on the engine thread.
  void learnIncoming() {
    device->setLearnStep([this](const juce::MidiMessage& message) {
      learned.push_back(bytesOf(message));
      return true;
    });
  }
  void sendDisplay() {
    device->setText(1, 0, "Hi");
    device->setNumber(1, 0, 1.5f);
    device->setTime(1, 0, 0, 1, 2, 3);
  }

  QTemporaryDir dir;
  const QString _log = dir.filePath("calls.txt");
  ScopedEnvironment logEnvironment{"VELK_TRANSLATOR_LOG", _log.toUtf8()};
  std::unique_ptr<ScopedEnvironment> _script;
  std::vector<Bytes> learned;
  WarningCapture warnings;
};

// ---- loading ------------------------------------------------------------------------------------

struct LoadCase {
  const char* name;
  bool translates;
  bool display;
  QStringList loadCalls;   // the calls while loading
  QStringList closeCalls;  // what unloading adds
};

class Loading : public ::testing::TestWithParam<LoadCase> {};

TEST_P(Loading, ExportsAndVersionDecideTheFeaturesAndTheCalls) {
  const LoadCase& c = GetParam();
  QTemporaryDir dir;
  const QString log = dir.filePath("calls.txt");
  ScopedEnvironment environment("VELK_TRANSLATOR_LOG", log.toUtf8());
  auto calls = [&] {
    QFile file(log);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  };
  {
    MIDIDevice::MIDITranslator translator(kFolder, c.name);
    EXPECT_EQ(translator.translatesMidi(), c.translates);
    EXPECT_EQ(translator.drivesDisplay(), c.display);
    EXPECT_EQ(calls(), c.loadCalls);
  }
  EXPECT_EQ(calls(), c.loadCalls + c.closeCalls);
}

INSTANTIATE_TEST_SUITE_P(Translator, Loading,
                         ::testing::Values(LoadCase{"tr_textonly", false, true, {"newDevice 0"}, {}},
                                           LoadCase{"tr_v199", false, false, {"newDevice 0", "getVersion 0"}, {}},
                                           LoadCase{"tr_noversion", false, false, {"newDevice 0"}, {}},
                                           // 1: the handle came back whole, above 32 bits.
                                           LoadCase{"tr_script", true, false, {"newDevice 0"}, {"closeDevice 1"}},
                                           LoadCase{"no_such_translator", false, false, {}, {}},
                                           // An import no library defines: refused at the load.
                                           LoadCase{"tr_unresolved", false, false, {}, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Translator, AnEmptyNameMakesNoLoaderAndTheDisplaySendsNothing) {
  load(QString());
  sendDisplay();
  device->sendControlChange(1, 7, 5);
  EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0xB0, 7, 5}}));
  EXPECT_TRUE(warnings.warnings().isEmpty());
  EXPECT_TRUE(calls().isEmpty());
}

TEST_F(Translator, ALibraryThatDoesNotLoadIsLoggedOnceAndMessagesPassUnchanged) {
  load("no_such_translator");
  EXPECT_EQ(warnings.warnings(), QStringList{"Translator: Cannot load lib " + kFolder + "no_such_translator"});
  learnIncoming();
  play({midi({0xB0, 7, 0x10})});
  ASSERT_TRUE(serveUntil([&] { return learned.size() == 1; }));
  EXPECT_EQ(learned, (std::vector<Bytes>{{0xB0, 7, 0x10}}));
  sendDisplay();
  device->sendControlChange(1, 7, 5);
  EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0xB0, 7, 5}}));
}

// A definition names a file in the translator folder, never a path: a name that leaves the folder
// loads nothing, even when it names a loadable plug-in.
TEST_F(Translator, ANameThatIsNoBareFileNameLoadsNothing) {
  for (const QString& name :
       {QString("../x"), QString("/usr/lib/x"), QString("a/b"), QString("a\\b"), QString("../modules/tr_script")}) {
    warnings.clear();
    MIDIDevice::MIDITranslator translator(kFolder, name);
    EXPECT_FALSE(translator.translatesMidi()) << name.toStdString();
    EXPECT_EQ(warnings.warnings(), QStringList{"Translator: Cannot load lib " + kFolder + name});
  }
  EXPECT_TRUE(calls().isEmpty());
}

// ---- translation --------------------------------------------------------------------------------

TEST_F(Translator, ADisplayOnlyPluginShowsTextAndPassesMessagesUnchanged) {
  load("tr_textonly");
  learnIncoming();
  play({midi({0xB0, 7, 0x10})});
  ASSERT_TRUE(serveUntil([&] { return learned.size() == 1; }));
  EXPECT_EQ(learned, (std::vector<Bytes>{{0xB0, 7, 0x10}}));
  device->sendControlChange(1, 7, 5);
  sendDisplay();
  // 'H' on controller 0: the text reached the plug-in with its line; numbers and times send nothing.
  EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0xB0, 7, 5}, {0xB0, 0, 'H'}}));
  EXPECT_EQ(callNames(), (QStringList{"newDevice", "setText"}));
  EXPECT_EQ(calls().last(), "setText 0") << "the handle came back whole";
}

TEST_F(Translator, AnOldVersionTranslatesNothingAndGetsNoCalls) {
  load("tr_v199");
  learnIncoming();
  play({midi({0xB0, 7, 0x10})});
  ASSERT_TRUE(serveUntil([&] { return learned.size() == 1; }));
  device->sendControlChange(1, 7, 5);
  sendDisplay();
  EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0xB0, 7, 5}}));
  device.reset();
  EXPECT_EQ(callNames(), (QStringList{"newDevice", "getVersion"}));
}

struct IncomingCase {
  const char* script;
  std::vector<Bytes> handled;
};

class Incoming : public Translator, public ::testing::WithParamInterface<IncomingCase> {};

TEST_P(Incoming, TheResultsAreHandledInOrderInsteadOfTheMessage) {
  load("tr_script", GetParam().script);
  learnIncoming();
  play({midi({0xB0, 7, 0x10}), midi({0xB0, 9, 0x11})});
  const auto& expected = GetParam().handled;
  ASSERT_TRUE(serveUntil([&] { return callNames().count("handleIncomingMidi") == 2; }));
  ASSERT_TRUE(serveUntil([&] { return learned.size() >= expected.size(); }));
  serveUntil([] { return false; }, 100);  // nothing more follows
  EXPECT_EQ(learned, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Translator, Incoming,
    ::testing::Values(
        IncomingCase{"0 0 1", {}},
        IncomingCase{
            "3 0 1",
            {{0xB0, 100, 0}, {0xB0, 101, 1}, {0xB0, 102, 2}, {0xB0, 100, 0}, {0xB0, 101, 1}, {0xB0, 102, 2}}}));

TEST_F(Translator, FlagOneRefreshesEveryOutputAssignmentAfterTheResults) {
  continuous(kA, 0.5f);
  load("tr_script", "1 1 1");
  addOutput(1, kA, MIDIOutputAssignment::ControlChange, 20);
  addOutput(2, kA, MIDIOutputAssignment::ControlChange, 21);
  ASSERT_TRUE(serveUntil([&] { return callNames().count("handleOutcomingMidi") >= 2; }));
  const int before = int(callNames().count("handleOutcomingMidi"));
  play({midi({0xB0, 7, 0x10})});
  ASSERT_TRUE(serveUntil([&] { return callNames().count("handleOutcomingMidi") == before + 2; }))
      << callNames().join(',').toStdString();
  QStringList refreshed;
  for (const QString& call : calls())
    if (call.startsWith("handleOutcomingMidi"))
      refreshed.append(call);
  EXPECT_EQ(refreshed.mid(before), (QStringList{"handleOutcomingMidi 20", "handleOutcomingMidi 21"}));
}

TEST_F(Translator, OutgoingResultsAreSentInsteadOfTheMessage) {
  load("tr_script", "1 0 2");
  device->sendControlChange(1, 7, 5);
  EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0xB0, 100, 0}, {0xB0, 101, 1}}));
  EXPECT_EQ(calls().last(), "handleOutcomingMidi 7");
}

// A count beyond the result array is cut to the array (and logged once); one below 0 sends nothing.
TEST_F(Translator, ACountOutOfRangeIsKeptInsideTheResultArray) {
  load("tr_overflow", "1 0 1");
  device->sendControlChange(1, 7, 5);
  device->sendControlChange(1, 7, 6);
  EXPECT_EQ(takeSent().size(), size_t(2 * Velk::kTranslatorResults));
  const QStringList logged = warnings.warnings().filter("Translator:");
  EXPECT_EQ(logged.size(), 2) << logged.join('\n').toStdString();  // the functions found, and one count
  EXPECT_TRUE(logged.last().contains("500")) << logged.last().toStdString();

  qputenv("VELK_TRANSLATOR_SCRIPT", "1 0 -1");
  device->sendControlChange(1, 7, 5);
  EXPECT_TRUE(takeSent().empty());
}

TEST_F(Translator, APluginWithAnOpenImportIsRefusedWithItsReason) {
  load("tr_unresolved");
  const QStringList logged = warnings.warnings().filter("Translator:");
  ASSERT_EQ(logged.size(), 2) << logged.join('\n').toStdString();
  EXPECT_EQ(logged[0], "Translator: Cannot load lib " + kFolder + "tr_unresolved");
  EXPECT_TRUE(logged[1].contains("velkTranslatorTestMissing")) << logged[1].toStdString();
  // Messages pass unchanged, and the process lives on.
  learnIncoming();
  play({midi({0xB0, 7, 0x10})});
  ASSERT_TRUE(serveUntil([&] { return learned.size() == 1; }));
  EXPECT_EQ(learned, (std::vector<Bytes>{{0xB0, 7, 0x10}}));
}

// A plug-in stuck in an incoming call holds up no sender: the feedback the engine sends meanwhile
// is dropped after a short wait (only the first one waits), counted and reported once; once the
// plug-in returns, messages pass again.
TEST_F(Translator, APluginThatDoesNotReturnHoldsUpNoSender) {
  const QString release = dir.filePath("release");
  ScopedEnvironment releaseEnvironment("VELK_TRANSLATOR_RELEASE", release.toUtf8());
  load("tr_stall");
  std::thread input([&] { ports.inject("Panel In", midi({0xB0, 119, 1}), 0.0); });
  ASSERT_TRUE(TestSupport::waitFor([&] { return calls().contains("handleIncomingMidi 119"); }));

  std::atomic<bool> sendsReturned{false};
  std::thread engine([&] {
    for (int value = 0; value < 3; ++value)
      device->sendControlChange(1, 7, value);
    sendsReturned.store(true);
  });
  const bool returned = TestSupport::waitFor([&] { return sendsReturned.load(); }, 5000);
  QFile(release).open(QIODevice::WriteOnly);
  input.join();
  engine.join();
  ASSERT_TRUE(returned) << "a send waited for the stuck plug-in";
  EXPECT_FALSE(callNames().contains("handleOutcomingMidi"));
  const QStringList busy = warnings.warnings().filter("has not returned");
  ASSERT_EQ(busy.size(), 1) << warnings.warnings().join('\n').toStdString();
  EXPECT_TRUE(busy[0].contains("tr_stall")) << busy[0].toStdString();

  takeSent();
  device->sendControlChange(1, 7, 5);
  EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0xB0, 100, 0}}));
  const QStringList again = warnings.warnings().filter("answers again");
  ASSERT_EQ(again.size(), 1);
  EXPECT_TRUE(again[0].contains("tr_stall")) << again[0].toStdString();
  EXPECT_TRUE(again[0].endsWith("3 messages were dropped while it was busy")) << again[0].toStdString();
}

// ---- the player's plug-in ----------------------------------------------------------------------

TEST_F(Translator, DeckBridgeFromTheTranslatorFolderDrivesAFineControlAndTheLeds) {
  continuous(kA, 0.0f);
  device->setup(output.get(), nullptr, nullptr, nullptr, nullptr, nullptr, VELK_TRANSLATOR_FOLDER, "deckbridge");
  EXPECT_TRUE(warnings.warnings().filter("Cannot load").isEmpty());
  addInput(1, InputRecord::ControlChange, 126, 1, InputRecord::RadioButtons, kA, 127);
  // Jog steps 20 ms apart: the fourth gives the speed as a 14-bit control on 126 and 127.
  play({midi({0xB0, 81, 65}, 10.0), midi({0xB0, 81, 65}, 10.02), midi({0xB0, 81, 65}, 10.04),
        midi({0xB0, 81, 65}, 10.06)});
  const float expected = 8867.0f / 16383.0f;
  ASSERT_TRUE(serveUntil([&] { return std::abs(ControllerMap::valueOf(property(kA)) - expected) < 1e-6f; }))
      << ControllerMap::valueOf(property(kA));
  takeSent();
  device->sendNoteOn(1, 21, 127);
  EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0xB0, 0x4A, 0x1E}}));
}

}  // namespace MIDITranslatorTestLocal
