// The decks' VST effect nodes on real racks whose VST place runs the real host program: the choice
// from the available plug-ins, learning, parameter changes both ways, the last-used states and their
// restoration after a restart, a host that ends, and rack presets.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "common/state/StateDeSerializer.h"
#include "common/state/files/StateSerializer.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controls/ControlStates.h"
#include "engine/controls/FxRackControl.h"
#include "engine/controls/MixerControl.h"
#include "engine/controls/VstFxControl.h"
#include "engine/core/NumberedName.h"
#include "engine/core/VelkNode.h"
#include "engine/effects/DeckEffectsRack.h"
#include "engine/effects/vst/VstEffectFactory.h"
#include "engine/facade/EngineWrapper.h"
#include "engine/nodes/ControlValues.h"
#include "fakes/WarningCapture.h"
#include "support/ScopedEnvironment.h"
#include "support/WaitUntil.h"
#include "tests/engine/controls/DeckRackNodes.h"
#include "tests/engine/signalpath/SignalPathRig.h"

namespace VstFxControlTestLocal {

// The lines a test plug-in logged.
QStringList logLines(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                                        : QStringList();
}

QString testPlugin(const char* variant) {
  return QStringLiteral(VELK_TEST_PLUGIN_DIR "/%1.so").arg(QLatin1String(variant));
}

// The program's own racks, whose VST place makes hosted effects from the tree's state map.
class HostedRackParts : public FakeSignalPathParts {
public:
  using FakeSignalPathParts::FakeSignalPathParts;
  std::unique_ptr<EffectsRack> createEffectsRack(int deck, EngineListener* listener, Device*,
                                                 LocationControl*) override {
    return std::make_unique<DeckEffectsRack>(
        deck, listener, createBuiltInEffect,
        [this](const QString& path, const EffectRecipe& recipe) { return hostedVstEffectFactory(map)(path, recipe); });
  }
  StateMap* map = nullptr;
};

// Four decks, each with a mixer, a rack node and its VstEffect node, over a real Device with four
// real paths; the states the node looks up are created as their owners would. A stored engine state
// file can be read while the nodes are built. The window checks the nodes ask for are noted.
// Made before the paths that record into it.
struct PartsLog {
  CallLog partsLog;
};

struct VstDecks : PartsLog, FourPaths {
  explicit VstDecks(const QString& cacheFolder, const QString& stateFile = QString(), float startupProgress = 1.0f)
      : VstDecks(std::make_shared<HostedRackParts>(partsLog), cacheFolder, stateFile, startupProgress) {}

  VstDecks(std::shared_ptr<HostedRackParts> deckParts, const QString& cacheFolder, const QString& stateFile,
           float startupProgress)
      : FourPaths(512, deckParts), hosted(std::move(deckParts)) {
    hosted->map = map.map.get();
    listener->setEngineWrapper(wrapper.get());
    map->createProperty("/Engine/Locations/CachedVstPluginsPath",
                        StringTranslator::createInitialState(cacheFolder.toUtf8()), true);
    map->createProperty("/Engine/Locations/EffectsPath", StringTranslator::createInitialState(cacheFolder.toUtf8()),
                        true);
    map->createProperty("/Engine/Preferences/EffectsMode",
                        TwoStateTranslator::createInitialState(false, false, "Default", "Chain"), true);
    map->createProperty(
        "/Engine/StartupProgress",
        NormalizedFloatTranslator::createInitialState(startupProgress, 0.0f, 0.0f, 100.0f, -1.0f, "%.0f %%"), true);
    map->createProperty("/Engine/AssignmentLearner/LearnPath", StringTranslator::createInitialState(QByteArray()),
                        true);
    map->createProperty("/Engine/VstManager/AvailablePlugins",
                        StringListTranslator::createInitialState(-1, -1, QStringList()), true);
    ilx::RefPtr<StateDeSerializer> reader(stateFile.isEmpty() ? nullptr
                                                              : new StateDeSerializer(stateFile, map.map.get(), ""));
    for (int deck = 0; deck < 4; ++deck) {
      const ilx::RefPtr<FxRackControl> rack = addDeckRack(root.get(), deck, map.map.get(), listener.get());
      ilx::RefPtr<VstFxControl> vst(new VstFxControl(rack.get(), deck, listener.get(), map.map.get(),
                                                     [this](int ms) { windowChecks.push_back(ms); }));
      rack->addChildWithValue(vst.get(), "Node");
      nodes.push_back(vst);
    }
    map->setDeSerializer(nullptr);
    wrapper->setDevice(device.get());
    map->notifyAllProperties();
    for (int deck = 0; deck < 4; ++deck)
      if (std::shared_ptr<FakeTimeStretchableAudioSource> source = hosted->newest(deck)) {
        source->output = 0.5;
        source->sineHz = 1000.0;
      }
  }
  ~VstDecks() {
    // The hosts end before the racks go, also those of effects the racks have let go of.
    for (int deck = 0; deck < 4; ++deck)
      if (MixerChannelWrapper* channel = wrapper->mixerChannel(deck))
        channel->shutdownVstHost();
    TestSupport::waitUntil(
        [&] {
          device->idle();
          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
          return childProcesses() == 0;
        },
        20000);
  }
  // The processes this test process started that still run.
  static int childProcesses() { return int(childIds().size()); }
  static std::vector<pid_t> childIds() {
    std::vector<pid_t> ids;
    const QByteArray self = QByteArray::number(qint64(::getpid()));
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
      QFile stat("/proc/" + entry + "/stat");
      if (!entry.at(0).isDigit() || !stat.open(QIODevice::ReadOnly))
        continue;
      const QByteArray text = stat.readAll();
      const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
      if (fields.size() > 1 && fields.at(1) == self && fields.at(0) != "Z")
        ids.push_back(pid_t(entry.toInt()));
    }
    return ids;
  }

  Property* state(int deck, const char* name) {
    return map->getProperty("/Engine/Deck" + std::to_string(deck + 1) + "/Mixer/FXRack/VstEffect/" + name);
  }
  Property* learnPath() { return map->getProperty("/Engine/AssignmentLearner/LearnPath"); }
  void setAvailable(const QStringList& paths) {
    map->setPropertyState(map->getProperty("/Engine/VstManager/AvailablePlugins"),
                          StringListTranslator::createInitialState(-1, -1, paths));
  }
  void choose(int deck, const char* name) {
    Property* effect = state(deck, "Effect");
    ilx::RefPtr<StringListTranslator> list = effect->translatorAs<StringListTranslator>();
    list->setValue(StringListTranslator::valueForIndex(list->indexOf(name), effect->state()), 0, 0);
  }
  // One engine tick and one block of each deck's audio.
  void tick() {
    device->idle();
    for (int deck = 0; deck < 4; ++deck)
      peak(deck, frames);
    QCoreApplication::processEvents();
  }
  bool tickUntil(const std::function<bool()>& condition, int timeoutMs = 30000) {
    return TestSupport::waitUntil(
        [&] {
          tick();
          return condition();
        },
        timeoutMs);
  }
  MixerChannelWrapper& channel(int deck) { return *wrapper->mixerChannel(deck); }

  std::shared_ptr<HostedRackParts> hosted;
  ilx::RefPtr<VelkNode> root{new VelkNode(nullptr, "Engine", map.map.get(), nullptr)};
  ilx::RefPtr<EngineWrapper> wrapper{new EngineWrapper(0)};
  std::vector<ilx::RefPtr<VstFxControl>> nodes;
  std::vector<int> windowChecks;
};

// The settings with the host program's folder, the plug-in cache folder and a state file folder.
class VstNode : public ::testing::Test {
protected:
  void SetUp() override {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, _settings.path());
    QSettings("Corvane", "Velk").setValue("ApplicationPath", QFileInfo(QStringLiteral(VELK_VSTHOST)).absolutePath());
  }
  QString stateFile() const { return QDir(_folder.path()).filePath("state.xml"); }
  bool save(VstDecks& decks) {
    StateSerializer serializer(decks.map.map.get());
    return serializer.write(stateFile(), "/Engine/");
  }

  QTemporaryDir _settings;
  QTemporaryDir _folder;
  const QString _gain = testPlugin("gain");
};

QStringList entriesOf(Property* property) {
  ilx::RefPtr<StringListTranslator> list = property->translatorAs<StringListTranslator>();
  return list ? list->entries() : QStringList();
}

TEST_F(VstNode, OffersThePluginsByNameSortedWithoutCase) {
  VstDecks decks(_folder.path());
  decks.setAvailable({"/x/b.so", "/x/A.so", "/y/My.Reverb.so", "/z/c.so"});
  for (int deck = 0; deck < 4; ++deck)
    EXPECT_EQ(entriesOf(decks.state(deck, "Effect")), (QStringList{"", "A", "b", "c", "My"}));
  EXPECT_EQ(Velk::selectedEntry(decks.state(0, "Effect")), 0);
  for (const char* name : {"Enable", "Mix", "SendMode", "Visible", "ParamKnob1", "ParamButton2"})
    EXPECT_FALSE(Velk::isEditable(decks.state(0, name))) << name;
}

TEST_F(VstNode, ChoosingLearningAndMovingAParameterBothWaysThenARestartRestoresIt) {
  const QString log = QDir(_folder.path()).filePath("plugin.log");
  ScopedEnvironment script("VELK_TEST_PLUGIN", ("automate=3@400;log=" + log).toUtf8());
  const std::string knob2 = "/Engine/Deck2/Mixer/FXRack/VstEffect/ParamKnob2";
  {
    VstDecks decks(_folder.path());
    decks.setAvailable({_gain});
    decks.choose(1, "gain");
    EXPECT_EQ(Velk::textOf(decks.state(1, "LastUsedEffectPath")), _gain);
    for (const char* name : {"Visible", "Enable", "Mix", "SendMode", "ParamKnob2"})
      EXPECT_TRUE(Velk::isEditable(decks.state(1, name))) << name;
    EXPECT_TRUE(Velk::switchState(decks.state(1, "Visible"))) << "a chosen plug-in opens its window";
    EXPECT_FALSE(Velk::isEditable(decks.state(0, "Enable"))) << "other decks stay empty";
    EXPECT_EQ(decks.windowChecks, std::vector<int>{0});
    Velk::setSwitch(decks.state(1, "Enable"), true);
    Velk::setControllerValue(decks.state(1, "Mix"), 0.5f);
    Velk::setSwitch(decks.state(1, "SendMode"), true);

    // Learning, once the host runs: the plug-in's automation of parameter 3 in block 400 is the touch.
    // (The last name arrives as the host starts running.)
    ASSERT_TRUE(decks.tickUntil([&] { return !decks.channel(1).effectParameterName(9).isEmpty(); }));
    Velk::setText(decks.learnPath(), QString::fromStdString(knob2));
    ASSERT_TRUE(decks.tickUntil([&] { return Velk::textOf(decks.learnPath()).isEmpty(); }));
    EXPECT_EQ(Velk::textOf(decks.state(1, "ParamKnobName2")), decks.channel(1).effectParameterName(3));
    QDomDocument document;
    ASSERT_TRUE(document.setContent(Velk::textOf(decks.state(1, "LastUsedLearnedState"))));
    const QDomNodeList ps = document.documentElement().elementsByTagName("p");
    ASSERT_EQ(ps.size(), 1);
    const QDomElement p = ps.at(0).toElement();
    EXPECT_EQ(p.attribute("type"), "knob");
    EXPECT_EQ(p.attribute("number"), "1");
    EXPECT_EQ(p.attribute("index"), "3");
    EXPECT_EQ(p.attribute("path"), QString::fromStdString(knob2));

    // The knob reaches parameter 3.
    Velk::setControllerValue(decks.state(1, "ParamKnob2"), 0.25f);
    ASSERT_TRUE(decks.tickUntil([&] {
      const QStringList lines = logLines(log);
      return lines.contains("set 3 0.25");
    }));
    ASSERT_TRUE(save(decks));
  }

  // A restart: nothing is chosen until a scan makes the plug-in available; then it comes back with
  // its settings and its learned knob, its window hidden.
  QFile::remove(log);
  VstDecks decks(_folder.path(), stateFile());
  EXPECT_TRUE(Velk::selectedText(decks.state(1, "Effect")).isEmpty());
  EXPECT_EQ(decks.channel(1).vstParameterCount(), 0);
  decks.setAvailable({_gain});
  EXPECT_EQ(Velk::selectedText(decks.state(1, "Effect")), "gain");
  EXPECT_TRUE(Velk::switchState(decks.state(1, "Enable")));
  EXPECT_FLOAT_EQ(Velk::controllerValue(decks.state(1, "Mix")), 0.5f);
  EXPECT_TRUE(Velk::switchState(decks.state(1, "SendMode")));
  EXPECT_FALSE(Velk::switchState(decks.state(1, "Visible")));
  ASSERT_TRUE(decks.tickUntil([&] { return !Velk::textOf(decks.state(1, "ParamKnobName2")).isEmpty(); }));
  // The plug-in's own change of parameter 3 shows on the knob and is not sent back.
  ASSERT_TRUE(decks.tickUntil([&] { return Velk::controllerValue(decks.state(1, "ParamKnob2")) == 0.75f; }));
  for (int i = 0; i < 20; ++i)
    decks.tick();
  // (The plug-in logs only what the host sets; the session preset it starts with set 0.25.)
  EXPECT_FALSE(logLines(log).contains("set 3 0.75"));
  EXPECT_TRUE(logLines(log).contains("set 3 0.25"));
}

TEST_F(VstNode, ChoosingNothingEmptiesThePlaceLocksTheControlsAndForgetsThePlugin) {
  VstDecks decks(_folder.path());
  decks.setAvailable({_gain});
  decks.choose(2, "gain");
  ASSERT_TRUE(decks.tickUntil([&] { return decks.channel(2).vstParameterCount() > 0; }));
  Velk::setControllerValue(decks.state(2, "Mix"), 0.5f);
  decks.choose(2, "");
  EXPECT_EQ(decks.channel(2).vstParameterCount(), 0);
  for (const char* name : {"Enable", "Mix", "SendMode", "Visible", "ParamKnob1", "ParamKnob2", "ParamButton1"})
    EXPECT_FALSE(Velk::isEditable(decks.state(2, name))) << name;
  EXPECT_EQ(Velk::controllerValue(decks.state(2, "Mix")), 0.0f);
  EXPECT_EQ(Velk::textOf(decks.state(2, "LastUsedEffectPath")), QString());

  // A later scan without the plug-in in use does the same.
  decks.choose(2, "gain");
  EXPECT_EQ(Velk::textOf(decks.state(2, "LastUsedEffectPath")), _gain);
  decks.setAvailable({});
  EXPECT_EQ(decks.channel(2).vstParameterCount(), 0);
  EXPECT_EQ(Velk::textOf(decks.state(2, "LastUsedEffectPath")), QString());
}

TEST_F(VstNode, DuringStartUpNothingIsStoredAsLastUsed) {
  VstDecks decks(_folder.path(), QString(), 0.9f);
  decks.setAvailable({_gain});
  decks.choose(0, "gain");
  EXPECT_TRUE(Velk::isEditable(decks.state(0, "Enable")));
  Velk::setSwitch(decks.state(0, "Enable"), true);
  Velk::setControllerValue(decks.state(0, "Mix"), 0.5f);
  Velk::setSwitch(decks.state(0, "SendMode"), true);
  EXPECT_EQ(Velk::textOf(decks.state(0, "LastUsedEffectPath")), QString());
  EXPECT_FALSE(Velk::switchState(decks.state(0, "LastUsedEnabled")));
  EXPECT_EQ(Velk::controllerValue(decks.state(0, "LastUsedMix")), 0.0f);
  EXPECT_FALSE(Velk::switchState(decks.state(0, "LastUsedSendMode")));
}

TEST_F(VstNode, AHostThatEndsEmptiesThePlaceAndKeepsTheLastUsedPlugin) {
  ScopedEnvironment script("VELK_TEST_PLUGIN", "crashblock=20");
  const QString crasher = testPlugin("crasher");
  VstDecks decks(_folder.path());
  decks.setAvailable({crasher, _gain});
  decks.choose(3, "crasher");
  Velk::setSwitch(decks.state(3, "Enable"), true);
  Velk::setControllerValue(decks.state(3, "Mix"), 1.0f);
  ASSERT_TRUE(decks.tickUntil([&] { return decks.channel(3).vstParameterCount() > 0; }));
  ASSERT_TRUE(decks.tickUntil([&] { return Velk::selectedText(decks.state(3, "Effect")).isEmpty(); }));
  EXPECT_EQ(decks.channel(3).vstParameterCount(), 0);
  EXPECT_FALSE(Velk::isEditable(decks.state(3, "Enable")));
  EXPECT_EQ(Velk::textOf(decks.state(3, "LastUsedEffectPath")), crasher);
  EXPECT_TRUE(Velk::switchState(decks.state(3, "LastUsedEnabled")));
  EXPECT_EQ(Velk::controllerValue(decks.state(3, "LastUsedMix")), 1.0f);

  // Chosen again, it starts again.
  decks.choose(3, "crasher");
  EXPECT_TRUE(decks.tickUntil([&] { return decks.channel(3).vstParameterCount() > 0; }));
}

// A host that stops answering (its process stopped for two seconds) fails once a second of late
// blocks has summed up and is ended: the deck shows no plug-in, as it plays none, and choosing the
// plug-in again starts a new host.
TEST_F(VstNode, AHostThatStopsAnsweringIsEndedAndChoosingThePluginAgainStartsANewOne) {
  VstDecks decks(_folder.path());
  decks.setAvailable({_gain});
  const double dry = decks.peak(2, 8 * decks.frames);
  ASSERT_GT(dry, 0.1);
  decks.choose(2, "gain");
  Velk::setSwitch(decks.state(2, "Enable"), true);
  Velk::setControllerValue(decks.state(2, "Mix"), 1.0f);
  // Running: the plug-in halves the deck.
  ASSERT_TRUE(decks.tickUntil([&] { return decks.peak(2, 8 * decks.frames) < 0.75 * dry; }));
  const std::vector<pid_t> hosts = VstDecks::childIds();
  ASSERT_EQ(hosts.size(), 1u);
  ASSERT_EQ(::kill(hosts.front(), SIGSTOP), 0);
  QElapsedTimer stopped;
  stopped.start();
  while (stopped.elapsed() < 2000)
    decks.tick();
  ::kill(hosts.front(), SIGCONT);

  ASSERT_TRUE(decks.tickUntil([&] { return Velk::selectedText(decks.state(2, "Effect")).isEmpty(); }))
      << Velk::selectedText(decks.state(2, "Effect")).toStdString();
  EXPECT_EQ(decks.channel(2).vstParameterCount(), 0);
  EXPECT_FALSE(Velk::isEditable(decks.state(2, "Enable")));
  EXPECT_NEAR(decks.peak(2, 8 * decks.frames), dry, 1e-9) << "what it plays: dry";
  EXPECT_TRUE(decks.tickUntil([&] { return VstDecks::childProcesses() == 0; }));

  decks.choose(2, "gain");
  Velk::setSwitch(decks.state(2, "Enable"), true);
  Velk::setControllerValue(decks.state(2, "Mix"), 1.0f);
  EXPECT_TRUE(decks.tickUntil([&] { return decks.peak(2, 8 * decks.frames) < 0.75 * dry; }));
  EXPECT_EQ(VstDecks::childProcesses(), 1);
}

TEST_F(VstNode, ALearnedDocumentBindsOnlyItsSoundElements) {
  VstDecks decks(_folder.path());
  const std::string base = "/Engine/Deck1/Mixer/FXRack/VstEffect/";
  const QString document = QString::fromStdString(
      "<root>\n"
      "<p type=\"knob\" number=\"2\" index=\"1\" path=\"" +
      base +
      "ParamKnob3\"/>\n"
      "<p type=\"dial\" number=\"0\" index=\"1\" path=\"" +
      base +
      "ParamKnob1\"/>\n"
      "<p type=\"knob\" number=\"0\" index=\"x\" path=\"" +
      base +
      "ParamKnob1\"/>\n"
      "<p type=\"button\" number=\"1\" index=\"4\" path=\"\"/>\n"
      "<p type=\"button\" number=\"0\" index=\"2\" path=\"" +
      base +
      "ParamButton1\"/>\n"
      "<p type=\"knob\" number=\"1\" index=\"40\" path=\"" +
      base +
      "ParamKnob2\"/>\n"
      "</root>\n");
  Velk::setText(decks.state(0, "LastUsedLearnedState"), document);
  Velk::setText(decks.state(0, "LastUsedEffectPath"), _gain);
  decks.setAvailable({_gain});
  ASSERT_TRUE(decks.tickUntil([&] { return !Velk::textOf(decks.state(0, "ParamButtonName1")).isEmpty(); }));
  EXPECT_EQ(Velk::textOf(decks.state(0, "ParamButtonName1")), decks.channel(0).effectParameterName(2));
  // Index 40 is beyond the plug-in's parameters: dropped when its host starts.
  for (const char* name : {"ParamKnobName1", "ParamKnobName2", "ParamButtonName2"})
    EXPECT_EQ(Velk::textOf(decks.state(0, name)), QString()) << name;
}

TEST_F(VstNode, ARackPresetChoosesByNameAndLoadsOnlyScannedPlugins) {
  VstDecks decks(_folder.path());
  decks.setAvailable({_gain});
  decks.choose(0, "gain");
  Velk::setSwitch(decks.state(0, "Enable"), true);
  Property* rackSave = decks.map->getProperty("/Engine/Deck1/Mixer/FXRack/Save");
  Property* rackLoad = decks.map->getProperty("/Engine/Deck1/Mixer/FXRack/Load");
  Velk::setText(rackSave, "gain.efx");
  decks.choose(0, "");

  // Another plug-in now takes the preset's index: the name decides.
  decks.setAvailable({"/elsewhere/aaa.so", _gain});
  Velk::setText(rackLoad, "gain.efx");
  EXPECT_EQ(Velk::selectedText(decks.state(0, "Effect")), "gain");
  EXPECT_TRUE(Velk::switchState(decks.state(0, "Enable")));
  EXPECT_TRUE(decks.tickUntil([&] { return decks.channel(0).vstParameterCount() > 0; }));

  // Not scanned now: nothing loads.
  decks.choose(0, "");
  decks.setAvailable({"/elsewhere/aaa.so"});
  Velk::setText(rackLoad, "gain.efx");
  EXPECT_TRUE(Velk::selectedText(decks.state(0, "Effect")).isEmpty());
  EXPECT_EQ(decks.channel(0).vstParameterCount(), 0);
}

}  // namespace VstFxControlTestLocal
