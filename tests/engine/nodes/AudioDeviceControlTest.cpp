// The engine host's sound card as the node "/Engine/AudioDeviceControl", against a scripted host
// manager (tests/fakes/FakeAudioDeviceManager.h) and real state files in a temporary folder: the first start,
// the default routing for each channel layout, saving and restoring the choices, a stored device or
// layout that is no longer there, known controllers found through the ALSA card list and USB product
// strings, the user's changes, auto-detection, external control, input that must not route, and the
// lines the start-up selection logs.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common/state/StateDeSerializer.h"
#include "common/state/StateTestSupport.h"
#include "common/state/files/StateSerializer.h"
#include "common/state/translators/ChildListTranslator.h"
#include "common/state/translators/ControllerStateHeader.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/core/EngineListener.h"
#include "engine/nodes/AudioDeviceControl.h"
#include "engine/nodes/PreferencesControl.h"
#include "fakes/FakeAudioDeviceManager.h"
#include "fakes/WarningCapture.h"

namespace {

FakeSoundCard card(const char* name, int outputPairs, int inputPairs = 0) {
  FakeSoundCard result;
  result.name = name;
  result.outputPairs = outputPairs;
  result.inputPairs = inputPairs;
  return result;
}

/// A host with the two Linux driver types; ALSA lists the given cards, JACK none (no server).
std::vector<FakeDriverType> linuxTypes(std::vector<FakeSoundCard> cards) {
  return {{"ALSA", std::move(cards)}, {"JACK", {}}};
}

// The order is a contract: routingIndexes() returns list positions in this order, and
// host.routing() is compared field by field against the same positions. Master, cue and sampler
// take 0 to 2, the decks 3 to 6, the line inputs 7 to 10 and the control inputs 11 to 14. Tests
// slice by these offsets, so moving a name breaks them.
const char* const kRouting[] = {"MasterOutput", "CueOutput",     "SamplerOutput", "Deck1Output",   "Deck2Output",
                                "Deck3Output",  "Deck4Output",   "LineInput1",    "LineInput2",    "LineInput3",
                                "LineInput4",   "ControlInput1", "ControlInput2", "ControlInput3", "ControlInput4"};

/// The engine's tree as the start-up leaves it in standalone mode (the engine's own SaveState and
/// MixerMode, the preferences), with the audio device node built last against the given host. The
/// folder holds the state files and stands in for the system's lists of attached devices.
struct HostedEngine {
  // The device selection runs while this constructor builds the node, so whatever a test wants the
  // start-up to see, such as attached cards, a state file or a host without a driver object, must
  // be prepared before the HostedEngine is created.
  HostedEngine(FakeAudioDeviceManager* host, const QTemporaryDir& folder, bool autoSetup = false,
               const QString& engineStateFile = QString()) {
    // Created ahead of the properties below, so that the reader already exists when the audio
    // device node is built and looks for its own state.
    if (!engineStateFile.isEmpty())
      engineReader = new StateDeSerializer(engineStateFile, map.map.get(), "");
    root->createProperty("SaveState", ActionTriggerTranslator::createInitialState(false, false, "", ""), false, true,
                         false);
    root->createProperty("MixerMode", TwoStateTranslator::createInitialState(true, true, "External", "Internal"), false,
                         false, true);
    preferences = new PreferencesControl(root.get(), nullptr, map.map.get());
    root->addChildWithValue(preferences.get(), "Node");
    // Set before the node is constructed, because the start-up selection already depends on it:
    // with true an attached known controller is preferred to the stored device.
    map->getProperty("/Engine/Preferences/AutoSetupKnownDevices")
        ->translatorAs<TwoStateTranslator>()
        ->setState(autoSetup);
    // Neither path has to exist. Tests that attach nothing leave both missing, which then means
    // that no known controller is found.
    sources.soundCards = folder.filePath("cards");
    sources.usbDevices = folder.filePath("usb");
    control = new AudioDeviceControl(root.get(), listener.get(), map.map.get(), host, folder.path(), sources);
    root->addChildWithValue(control.get(), "Node");
  }
  Property* property(const char* name) { return map->getProperty(std::string("/Engine/AudioDeviceControl/") + name); }
  ilx::RefPtr<StringListTranslator> list(const char* name) {
    return property(name)->translatorAs<StringListTranslator>();
  }
  std::string selected(const char* name) { return list(name)->string().toStdString(); }
  // Chooses by the visible text, so a test does not depend on the position of an entry. A missing
  // entry is a fatal failure, but ASSERT_GE returns from this helper alone and the calling test
  // runs on with the old selection.
  void select(const char* name, const QString& entry) {
    const int index = list(name)->entries().indexOf(entry);
    ASSERT_GE(index, 0) << name << " has no entry " << entry.toStdString();
    list(name)->setIndex(index);
  }
  // Returns positions in the lists, while host.routing() holds channel numbers. Position n names
  // the n-th stereo pair and becomes channel 2n - 1, so position 2, "Out 3 -- Out 4", is field 3.
  // Position 0 is "-" and becomes 0; an empty list has position -1.
  std::vector<int> routingIndexes() {
    std::vector<int> indexes;
    for (const char* name : kRouting)
      indexes.push_back(list(name)->index());
    return indexes;
  }
  std::string deviceName() { return textOf(property("DeviceName")).toStdString(); }
  // Acts like a button press: the state goes to true and straight back to false, so that the next
  // call is a change to true again.
  void fire(const char* path) {
    ilx::RefPtr<TwoStateTranslator> action = map->getProperty(path)->translatorAs<TwoStateTranslator>();
    action->setState(true);
    action->setState(false);
  }

  // Must stay the first member. The initializers of root and listener below use it, and since
  // members are destroyed in reverse order, it outlives the references to the nodes that were
  // given its raw pointer.
  MapWithFactory map{nullptr};
  ilx::RefPtr<VelkNode> root{new VelkNode(nullptr, "Engine", map.map.get(), nullptr)};
  ilx::RefPtr<EngineListener> listener{new EngineListener(map.map.get())};
  ilx::RefPtr<StateDeSerializer> engineReader;  // the engine state file's reader, when one is given
  ilx::RefPtr<PreferencesControl> preferences;
  PresentDeviceSources sources;
  ilx::RefPtr<AudioDeviceControl> control;
};

// QFile creates no folders, so the parent folder must exist already. The bytes are flushed to disk
// when the QFile goes out of scope at the end.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

/// Lists a sound card in the folder's ALSA card list, as the kernel writes it.
void attachCard(const QTemporaryDir& folder, int number, const char* id, const char* name) {
  QFile cards(folder.filePath("cards"));
  ASSERT_TRUE(cards.open(QIODevice::Append));
  cards.write(QString(" %1 [%2]: USB-Audio - %3\n                      Zentro %3 at usb-0000:00:14.0-2, high speed\n")
                  .arg(number)
                  .arg(id, -15)
                  .arg(name)
                  .toUtf8());
}

// Lets an expected list stand inside EXPECT_EQ. The preprocessor splits macro arguments at commas
// within bare braces, but not at commas within the parentheses of a call.
std::vector<int> pairsOf(std::initializer_list<int> indexes) {
  return indexes;
}

}  // namespace

// ---- first start and defaults ------------------------------------------------------------------------

TEST(AudioDeviceControl, AFirstStartTakesTheHostsDeviceWithDefaultRoutingAndWritesNoFile) {
  QTemporaryDir folder;
  FakeAudioDeviceManager host(linuxTypes({card("Card A", 2, 1), card("Card B", 4, 4)}));
  HostedEngine engine(&host, folder);

  // Fatal on purpose, since the next lines read element 0 of this list.
  ASSERT_FALSE(host.changes().empty());
  EXPECT_EQ(host.changes()[0].id(), "manager.setDeviceByName");
  EXPECT_EQ(host.changes()[0].text, "");  // nothing stored: the fast select of the empty name fails

  EXPECT_EQ(engine.list("DeviceType")->entries(), (QStringList{"ALSA", "JACK"}));
  EXPECT_EQ(engine.selected("DeviceType"), "ALSA");
  EXPECT_EQ(engine.list("Device")->entries(), (QStringList{"Card A", "Card B", "No Device"}));
  EXPECT_EQ(engine.selected("Device"), "Card A");
  EXPECT_EQ(engine.deviceName(), "Card A");
  EXPECT_EQ(engine.selected("SampleRate"), "44100");
  EXPECT_EQ(engine.selected("BufferSize"), "256");
  EXPECT_EQ(engine.selected("MasterOutput"), "Out 1 -- Out 2");
  EXPECT_EQ(engine.selected("CueOutput"), "Out 3 -- Out 4");
  // "-" is entry 0 of a routing list and means not routed. The sampler starts there even when
  // pairs are available.
  EXPECT_EQ(engine.selected("SamplerOutput"), "-");
  // master, cue, sampler, decks 1-4, line inputs 1-4, control inputs 1-4 (one input pair)
  EXPECT_EQ(engine.routingIndexes(), pairsOf({1, 2, 0, 1, 1, 2, 2, 1, 1, 1, 1, 1, 0, 0, 0}));
  // The same choices as channel numbers: the cue on position 2 becomes 2 * 2 - 1 = 3, as do decks
  // 3 and 4, while position 1 stays 1 and position 0 stays 0.
  EXPECT_EQ(host.routing(), pairsOf({1, 3, 0, 1, 1, 3, 3, 1, 1, 1, 1, 1, 0, 0, 0}));
  EXPECT_TRUE(host.driver.record.mixerMode.load());  // "/Engine/MixerMode" is "Internal"

  EXPECT_FALSE(QFile::exists(folder.filePath("VelkAudioDeviceState.xml")));
  const QStringList listed = engine.property("children")->childListTranslator()->children();
  // Twenty is the fifteen routing lists plus DeviceType, Device, SampleRate, BufferSize and
  // DeviceName. AutoDetect and CPUUsage exist as properties but are left out of the list of
  // children, and the saved file does not contain them either.
  EXPECT_EQ(listed.size(), 20);
  EXPECT_FALSE(listed.contains("AutoDetect"));
  EXPECT_FALSE(listed.contains("CPUUsage"));
  // The node is the one object here that was given this listener; the preferences were built with
  // a null one.
  EXPECT_EQ(engine.listener->observerCount(), 1);
}

TEST(AudioDeviceControl, DefaultRoutingFollowsTheDevicesPairs) {
  struct Case {
    int pairs;  // -1: no device at all
    // The cue takes the second pair when there is one and position 1 otherwise, even if the device
    // has no pair at all.
    int cue;
    // Decks share pairs when there are too few: with three pairs deck 4 joins deck 3 on the third,
    // with two pairs decks 1 and 2 take the first and decks 3 and 4 the second. No pairs gives 0,
    // no device gives -1.
    std::vector<int> decks;     // also the line inputs for that many input pairs
    // Control inputs do not share. Input n gets pair n if the device has it and is otherwise off,
    // so three pairs give 1, 2, 3, 0, where the line inputs give 1, 2, 3, 3.
    std::vector<int> controls;  // control inputs for that many input pairs
    // The channel numbers the driver record must hold for the positions in decks. Positions 0 and
    // -1 both end as 0, so a missing device cannot leave a negative field.
    std::vector<int> deckFields;
  };
  const Case cases[] = {
      {6, 2, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 3, 5, 7}},      {4, 2, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 3, 5, 7}},
      {3, 2, {1, 2, 3, 3}, {1, 2, 3, 0}, {1, 3, 5, 5}},      {2, 2, {1, 1, 2, 2}, {1, 2, 0, 0}, {1, 1, 3, 3}},
      {1, 1, {1, 1, 1, 1}, {1, 0, 0, 0}, {1, 1, 1, 1}},      {0, 1, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {-1, 1, {-1, -1, -1, -1}, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pairs);
    QTemporaryDir folder;
    FakeAudioDeviceManager host(c.pairs >= 0 ? linuxTypes({card("Card", c.pairs, c.pairs)}) : linuxTypes({}));
    HostedEngine engine(&host, folder);
    // The slices below follow the order of kRouting: the decks start at 3, the line inputs at 7
    // and the control inputs at 11.
    std::vector<int> indexes = engine.routingIndexes();
    EXPECT_EQ(indexes[1], c.cue);
    EXPECT_EQ(std::vector<int>(indexes.begin() + 3, indexes.begin() + 7), c.decks);
    EXPECT_EQ(std::vector<int>(indexes.begin() + 7, indexes.begin() + 11), c.decks);
    EXPECT_EQ(std::vector<int>(indexes.begin() + 11, indexes.end()), c.controls);
    std::vector<int> fields = host.routing();
    EXPECT_EQ(std::vector<int>(fields.begin() + 3, fields.begin() + 7), c.deckFields);
    EXPECT_EQ(std::vector<int>(fields.begin() + 7, fields.begin() + 11), c.deckFields);
  }
}

// ---- the state file ------------------------------------------------------------------------------------

TEST(AudioDeviceControl, SaveStateWritesTheChoicesAndTheNextStartRestoresThem) {
  QTemporaryDir folder;
  const QString file = folder.filePath("VelkAudioDeviceState.xml");
  {
    FakeAudioDeviceManager host(linuxTypes({card("Card A", 2, 2), card("Card B", 4, 4)}));
    HostedEngine engine(&host, folder);
    // The device comes first because changing it puts the routing back to the defaults, which
    // would wipe out the choices made below.
    engine.select("Device", "Card B");
    engine.select("SampleRate", "48000");
    engine.select("BufferSize", "1024");
    engine.select("Deck3Output", "Out 1 -- Out 2");
    engine.select("SamplerOutput", "Out 7 -- Out 8");
    engine.select("ControlInput2", "-");
    engine.fire("/Engine/SaveState");
    ASSERT_TRUE(QFile::exists(file));
  }
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QByteArray xml = saved.readAll();
  EXPECT_TRUE(xml.contains("<subset name=\"AudioDeviceControl\""));
  EXPECT_TRUE(xml.contains("name=\"DeviceName\""));
  EXPECT_FALSE(xml.contains("AutoDetect"));
  EXPECT_FALSE(xml.contains("CPUUsage"));

  // The next start: another session of the same host.
  FakeAudioDeviceManager host(linuxTypes({card("Card A", 2, 2), card("Card B", 4, 4)}));
  HostedEngine engine(&host, folder);
  // The stored name is the very first request to the manager, ahead of any default device.
  EXPECT_EQ(host.changes()[0].text, "Card B");
  EXPECT_EQ(host.openName(), "Card B");
  EXPECT_EQ(engine.deviceName(), "Card B");
  EXPECT_EQ(engine.selected("SampleRate"), "48000");
  EXPECT_EQ(host.rate(), "48000");
  EXPECT_EQ(host.size(), "1024");
  EXPECT_EQ(engine.selected("Deck3Output"), "Out 1 -- Out 2");
  // Traced from the stored positions: the sampler on 4 gives 7, deck 3 on 1 gives 1, and control
  // input 2 on "-" gives 0. The other fields keep the defaults for four pairs, 1, 3, 5 and 7.
  EXPECT_EQ(host.routing(), pairsOf({1, 3, 7, 1, 3, 1, 7, 1, 3, 5, 7, 1, 0, 5, 7}));
}

TEST(AudioDeviceControl, TheEnginesOwnReaderIsPutBackAndNotUsedForTheDeviceProperties) {
  QTemporaryDir engineFolder;
  const QString engineFile = engineFolder.filePath("VelkEngineState.xml");
  {
    // The engine state file also holds this node's branch, with another routing.
    FakeAudioDeviceManager host(linuxTypes({card("Card A", 4, 0)}));
    HostedEngine engine(&host, engineFolder);
    engine.select("Deck1Output", "Out 7 -- Out 8");
    // Writes the whole "/Engine/" tree, so the file really offers a Deck1Output on position 4.
    // Without that the later check for the default could not show which reader was used.
    ASSERT_TRUE(StateSerializer(engine.map.map.get()).write(engineFile, "/Engine/"));
  }
  QTemporaryDir folder;  // no "VelkAudioDeviceState.xml" here
  FakeAudioDeviceManager host(linuxTypes({card("Card A", 4, 0)}));
  HostedEngine engine(&host, folder, false, engineFile);
  ASSERT_TRUE(engine.engineReader->isValid());
  // Position 1, the default, and not the fourth pair that the engine's file holds for the same
  // property.
  EXPECT_EQ(engine.selected("Deck1Output"), "Out 1 -- Out 2");
  // While it builds its properties the node must not read through the engine's reader, yet later
  // users of the map need that reader, so the same object has to be in place again afterwards.
  EXPECT_EQ(engine.map->deSerializer(), engine.engineReader.get());
  // Takes the reader out of the map before the engine is torn down. The member engineReader is
  // declared after map and is therefore released first, while the map still exists.
  engine.map->setDeSerializer(nullptr);
}

TEST(AudioDeviceControl, AStoredDeviceOrLayoutThatIsGoneGivesTheDefaults) {
  struct Case {
    const char* what;
    FakeSoundCard nextCard;
    const char* storedMaster;
    // The default for deck 4 on the next card: its fourth pair with four pairs, the third with
    // three and the second with two.
    int expectedDeck4;
    // The stored rate belongs to the stored device. It survives when "Card B" comes back with
    // fewer pairs, but a different card starts at 44100.
    const char* expectedRate;
  };
  const Case cases[] = {
      {"the device is gone", card("Card C", 4, 4), "Out 5 -- Out 6", 4, "44100"},
      {"the master pair is gone", card("Card B", 2, 4), "Out 5 -- Out 6", 2, "48000"},
      {"a deck's pair is gone", card("Card B", 3, 4), "Out 1 -- Out 2", 3, "48000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir folder;
    {
      FakeAudioDeviceManager host(linuxTypes({card("Card B", 4, 4)}));
      HostedEngine engine(&host, folder);
      engine.select("SampleRate", "48000");
      engine.select("MasterOutput", c.storedMaster);
      // This pair exists on each of the next cards. The sampler still has to come back as "-",
      // which shows that one unusable choice resets the whole routing and not just the entry that
      // is gone. In the third case that entry is deck 4 on its default fourth pair.
      engine.select("SamplerOutput", "Out 3 -- Out 4");
      engine.fire("/Engine/SaveState");
    }
    FakeAudioDeviceManager host(linuxTypes({c.nextCard}));
    HostedEngine engine(&host, folder);
    EXPECT_EQ(engine.selected("Device"), c.nextCard.name.toStdString());
    EXPECT_EQ(engine.deviceName(), c.nextCard.name.toStdString());
    EXPECT_EQ(engine.list("MasterOutput")->index(), 1);
    EXPECT_EQ(engine.list("SamplerOutput")->index(), 0);
    EXPECT_EQ(engine.list("Deck4Output")->index(), c.expectedDeck4);
    EXPECT_EQ(host.routing()[0], 1);
    EXPECT_EQ(host.routing()[2], 0);
    EXPECT_EQ(engine.selected("SampleRate"), c.expectedRate);
    EXPECT_EQ(host.rate().toStdString(), c.expectedRate);
  }
}

TEST(AudioDeviceControl, AStoredBufferSizeIsFoundByItsSizeNotItsPosition) {
  QTemporaryDir folder;
  {
    FakeSoundCard first = card("Card A", 2);
    // The extra "441" moves 512 to position 2. On the next start the list is 256, 512, 1024, where
    // position 2 would be 1024.
    first.sizes = QStringList{"256", "441", "512", "1024"};
    FakeAudioDeviceManager host(linuxTypes({first}));
    HostedEngine engine(&host, folder);
    engine.select("BufferSize", "512");
    engine.fire("/Engine/SaveState");
  }
  FakeAudioDeviceManager host(linuxTypes({card("Card A", 2)}));  // 256, 512, 1024
  HostedEngine engine(&host, folder);
  EXPECT_EQ(host.size(), "512");
  // The manager takes a position, so the stored 512 must be looked up in the new list, where it is
  // entry 1.
  EXPECT_EQ(host.log.last("manager.setBufferSize").args, std::vector<double>{1});
}

// ---- known controllers ---------------------------------------------------------------------------------

TEST(AudioDeviceControl, IsDevicePresentComparesCardNamesAndUsbProductsExactly) {
  QTemporaryDir folder;
  attachCard(folder, 0, "PCH", "HDA Intel PCH");
  attachCard(folder, 1, "Pilaster", "Zentro Pilaster");
  ASSERT_TRUE(QDir(folder.path()).mkpath("usb/1-2"));
  // A USB entry without a product file, which the search has to pass over.
  ASSERT_TRUE(QDir(folder.path()).mkpath("usb/usb1"));
  // The product string ends in a newline, as a file in sysfs does. The exact comparison below
  // succeeds only if the newline is removed first.
  writeFile(folder.filePath("usb/1-2/product"), "Zentro Y Dralle\n");
  FakeAudioDeviceManager host(linuxTypes({card("Card A", 2)}));
  HostedEngine engine(&host, folder);
  // The negative cases fix what is compared: letter case counts, the short id in brackets and the
  // driver name "USB-Audio" are not card names, and an empty name is not present.
  const std::pair<const char*, bool> cases[] = {
      {"Zentro Pilaster", true}, {"HDA Intel PCH", true}, {"Zentro Y Dralle", true}, {"zentro pilaster", false},
      {"Zentro Lumatic", false}, {"Pilaster", false},     {"USB-Audio", false},      {"", false},
  };
  for (const auto& [name, present] : cases)
    EXPECT_EQ(engine.control->isDevicePresent(name), present) << name;

  PresentDeviceSources nowhere;
  nowhere.soundCards = folder.filePath("missing/cards");
  nowhere.usbDevices = folder.filePath("missing/usb");
  WarningCapture warnings;
  // Built without parent, listener or map, which the constructor must accept. With both sources
  // missing the answer has to be false rather than an error, and at least one warning must be
  // given.
  ilx::RefPtr<AudioDeviceControl> blind(
      new AudioDeviceControl(nullptr, nullptr, nullptr, &host, folder.path(), nowhere));
  EXPECT_FALSE(blind->isDevicePresent("Zentro Pilaster"));
  EXPECT_FALSE(warnings.warnings().isEmpty());
}

TEST(AudioDeviceControl, AnAttachedKnownControllerIsOpenedUnderItsListedNameWithDefaultRouting) {
  QTemporaryDir folder;
  {
    FakeAudioDeviceManager host(linuxTypes({card("Card A", 4, 0), card("Zentro Pilaster, USB Audio", 2, 2)}));
    HostedEngine engine(&host, folder);
    engine.select("Deck1Output", "Out 7 -- Out 8");
    engine.fire("/Engine/SaveState");
  }
  // Attached after the first session, so that session could store "Card A" undisturbed. The loop
  // below saves nothing, so both cases start from the same file.
  attachCard(folder, 1, "Pilaster", "Zentro Pilaster");
  struct Case {
    bool autoSetup;
    std::string expectedRequest;
    std::string expectedDevice;
    int expectedDeck1;
  };
  // The card list says "Zentro Pilaster" but the driver lists "Zentro Pilaster, USB Audio", and
  // the device must be requested under the driver's name. With auto setup the stored fourth pair
  // for deck 1 gives way to the default, position 1; without it "Card A" and position 4 are
  // restored.
  const Case cases[] = {{true, "Zentro Pilaster, USB Audio", "Zentro Pilaster, USB Audio", 1},
                        {false, "Card A", "Card A", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.autoSetup);
    FakeAudioDeviceManager host(linuxTypes({card("Card A", 4, 0), card("Zentro Pilaster, USB Audio", 2, 2)}));
    HostedEngine engine(&host, folder, c.autoSetup);
    EXPECT_EQ(host.changes()[0].text.toStdString(), c.expectedRequest);
    EXPECT_EQ(host.openName().toStdString(), c.expectedDevice);
    EXPECT_EQ(engine.deviceName(), c.expectedDevice);
    EXPECT_EQ(engine.list("Deck1Output")->index(), c.expectedDeck1);
  }
}

// ---- the user's changes ----------------------------------------------------------------------------------

TEST(AudioDeviceControl, AnotherDeviceRenamesAndResetsTheRoutingWhileRateAndSizeKeepIt) {
  QTemporaryDir folder;
  FakeAudioDeviceManager host(linuxTypes({card("Card A", 4, 2), card("Card B", 2, 0)}));
  HostedEngine engine(&host, folder);
  engine.select("Deck2Output", "Out 7 -- Out 8");
  engine.select("SampleRate", "48000");
  engine.select("BufferSize", "512");
  EXPECT_EQ(host.rate(), "48000");
  EXPECT_EQ(host.size(), "512");
  // Neither the new rate nor the new buffer size may reset the routing, so deck 2 stays on
  // position 4, which is channel 7.
  EXPECT_EQ(engine.list("Deck2Output")->index(), 4);
  EXPECT_EQ(host.routing()[4], 7);

  engine.select("Device", "Card B");
  EXPECT_EQ(host.openName(), "Card B");
  EXPECT_EQ(engine.deviceName(), "Card B");
  // "Card B" has two output pairs and no inputs: the decks share the pairs two by two, and the
  // eight input lists fall to "-".
  EXPECT_EQ(engine.routingIndexes(), pairsOf({1, 2, 0, 1, 1, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(host.routing(), pairsOf({1, 3, 0, 1, 1, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(engine.list("SampleRate")->entries(), (QStringList{"44100", "48000"}));

  // "No Device" closes the card. The routing lists become empty, and the record must go to 0
  // instead of keeping channels of the closed device.
  engine.select("Device", "No Device");
  EXPECT_EQ(host.openName(), "");
  EXPECT_TRUE(engine.list("MasterOutput")->entries().isEmpty());
  EXPECT_EQ(host.routing()[0], 0);
}

TEST(AudioDeviceControl, AnotherDriverTypeOpensItsDefaultDevice) {
  QTemporaryDir folder;
  std::vector<FakeDriverType> types{{"ALSA", {card("Card A", 2)}}, {"JACK", {card("system", 4, 4)}}};
  FakeAudioDeviceManager host(types);
  HostedEngine engine(&host, folder);
  engine.select("DeviceType", "JACK");
  EXPECT_EQ(host.currentType(), 1);
  EXPECT_EQ(engine.list("Device")->entries(), (QStringList{"system", "No Device"}));
  EXPECT_EQ(engine.selected("Device"), "system");
  // Position 4 shows that the defaults were worked out again for the four pairs of "system"; with
  // the two pairs of "Card A" deck 4 was on 2.
  EXPECT_EQ(engine.list("Deck4Output")->index(), 4);
}

TEST(AudioDeviceControl, ADriverTypeThatOpensNothingGoesBackToTheTypeThatPlays) {
  QTemporaryDir folder;
  // The false marks a type that lists a device but fails to open it.
  std::vector<FakeDriverType> types{{"ALSA", {card("Card A", 2)}}, {"JACK", {card("system", 4, 4)}, false}};
  FakeAudioDeviceManager host(types);
  HostedEngine engine(&host, folder);
  engine.select("DeviceType", "JACK");
  EXPECT_EQ(host.currentType(), 0);
  EXPECT_EQ(engine.selected("DeviceType"), "ALSA") << "the list shows the type that plays";
  EXPECT_EQ(engine.selected("Device"), "Card A");
}

TEST(AudioDeviceControl, MixerModeIsWrittenIntoTheRecord) {
  QTemporaryDir folder;
  FakeAudioDeviceManager host(linuxTypes({card("Card A", 2)}));
  HostedEngine engine(&host, folder);
  ilx::RefPtr<TwoStateTranslator> mode =
      engine.map->getProperty("/Engine/MixerMode")->translatorAs<TwoStateTranslator>();
  // False is "External" and true is "Internal". The change must reach the driver record at once,
  // without reopening the device.
  mode->setState(false);
  EXPECT_FALSE(host.driver.record.mixerMode.load());
  mode->setState(true);
  EXPECT_TRUE(host.driver.record.mixerMode.load());
}

TEST(AudioDeviceControl, AutoDetectWithoutAKnownControllerResetsTheRouting) {
  QTemporaryDir folder;
  FakeAudioDeviceManager host(linuxTypes({card("Card A", 2, 1)}));
  HostedEngine engine(&host, folder);
  engine.select("CueOutput", "Out 1 -- Out 2");
  // Drops the calls of the start-up, so the count below covers the auto-detection alone.
  host.log.clear();
  engine.fire("/Engine/AudioDeviceControl/AutoDetect");
  // DeviceName names "Card A": the known name (empty) differs, so the manager is asked for it.
  EXPECT_EQ(host.log.count("manager.setDeviceByName"), 1);
  EXPECT_EQ(host.log.last("manager.setDeviceByName").text, "");
  EXPECT_EQ(engine.selected("DeviceType"), "ALSA");
  EXPECT_EQ(engine.list("CueOutput")->index(), 2);
  EXPECT_FALSE(engine.property("AutoDetect")->translatorAs<TwoStateTranslator>()->state());

  // With an empty DeviceName only the routing goes back to the defaults.
  engine.property("DeviceName")->stringTranslator()->setString("");
  // Moves the cue off its default again, otherwise the reset could not be seen.
  engine.select("CueOutput", "Out 1 -- Out 2");
  host.log.clear();
  engine.fire("/Engine/AudioDeviceControl/AutoDetect");
  EXPECT_EQ(host.log.count("manager.setDeviceByName"), 0);
  EXPECT_EQ(engine.list("CueOutput")->index(), 2);
}

TEST(AudioDeviceControl, AutoDetectCouplesExternalControlToTheTimecodeChannelsControlInput) {
  QTemporaryDir folder;
  FakeAudioDeviceManager host(linuxTypes({card("Card A", 2, 4)}));
  HostedEngine engine(&host, folder);
  const QStringList channels{"Input 1", "Input 2", "Input 3", "Input 4"};
  std::vector<Property*> external;
  for (int deck = 1; deck <= 4; ++deck) {
    const std::string base = "/Engine/Deck" + std::to_string(deck) + "/Deck/";
    // The node does not create the deck properties, so the test sets them up: deck n listens to
    // timecode input n, with external control off.
    engine.map->getProperty(base + "TimecodeChannel")
        ->setState(StringListTranslator::createInitialState(deck - 1, 0, channels), false);
    external.push_back(engine.map->getProperty(base + "ExternalControl"));
    external.back()->setState(TwoStateTranslator::createInitialState(false, false, "Off", "On"), false);
  }
  // Deck 2 now uses position 2, "Input 3". Its external control therefore depends on ControlInput3
  // and no longer on ControlInput2.
  engine.map->getProperty("/Engine/Deck2/Deck/TimecodeChannel")->translatorAs<StringListTranslator>()->setIndex(2);
  struct Case {
    int controlInput3;
    bool deck2On;
  };
  for (const Case& c : {Case{3, true}, Case{0, false}}) {
    engine.fire("/Engine/AudioDeviceControl/AutoDetect");  // puts the control inputs back to 1-4
    // With position 3 the control input of deck 2's timecode channel is routed and external
    // control goes on; with 0 it is "-" and goes off. Deck 1 stays on in both rounds, because its
    // ControlInput1 is not touched.
    engine.list("ControlInput3")->setIndex(c.controlInput3);
    engine.control->updateExternalControl();
    EXPECT_EQ(external[1]->translatorAs<TwoStateTranslator>()->state(), c.deck2On) << c.controlInput3;
    EXPECT_TRUE(external[0]->translatorAs<TwoStateTranslator>()->state());
  }

  // Without input pairs nothing changes.
  FakeAudioDeviceManager noInputs(linuxTypes({card("Card A", 2, 0)}));
  HostedEngine second(&noInputs, folder);
  Property* channel = second.map->getProperty("/Engine/Deck1/Deck/TimecodeChannel");
  channel->setState(StringListTranslator::createInitialState(0, 0, channels), false);
  Property* control = second.map->getProperty("/Engine/Deck1/Deck/ExternalControl");
  // Starts as on, so a change would show. ControlInput1 is "-" here, which switched deck 2 off
  // above, but a device without input pairs must leave the user's setting alone.
  control->setState(TwoStateTranslator::createInitialState(true, false, "Off", "On"), false);
  second.fire("/Engine/AudioDeviceControl/AutoDetect");
  EXPECT_TRUE(control->translatorAs<TwoStateTranslator>()->state());
}

// ---- what must not reach the manager or the routing ------------------------------------------------------

TEST(AudioDeviceControl, ReloadNoticesAndDamagedSelectionsRouteNothingNew) {
  QTemporaryDir folder;
  FakeAudioDeviceManager host(linuxTypes({card("Card A", 4)}));
  HostedEngine engine(&host, folder);
  const std::vector<int> before = host.routing();

  // A change of this kind is a notice for the display and must not be taken for a choice by the
  // user.
  engine.list("Deck1Output")->setValue(1.0f, 0, ChangeKind::ShowSoftChanged);
  EXPECT_EQ(host.routing(), before);

  // An index from outside the list (a peer's command, a damaged file) routes nothing, and never a
  // single channel (a negative field).
  for (int index : {9, -1, 2000000000}) {
    SCOPED_TRACE(index);
    // The command carries three 32-bit integers in 12 bytes. The first, at offset 0, is the
    // selected index; the other two stay 0.
    State command(TranslatorCommand::StringListSelect, 12);
    command.write<int32_t>(0, index);
    command.write<int32_t>(4, 0);
    command.write<int32_t>(8, 0);
    engine.map->receiveSetViaTranslator("/Engine/AudioDeviceControl/Deck2Output", command);
    EXPECT_EQ(host.routing()[4], 0);
  }
  engine.control->setCueOutputChannel(-2);
  EXPECT_EQ(host.routing()[1], 0);
  engine.control->setDeckOutputChannel(4, 1);  // there is no fifth deck
  // The deck argument counts from 0, so 4 is out of range and must change nothing. What remains is
  // the 0 for deck 2 from the loop, the 0 for the cue from the rejected -2, and the defaults for
  // the rest.
  EXPECT_EQ(host.routing(), pairsOf({1, 0, 0, 1, 0, 5, 7, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(AudioDeviceControl, WithoutADriverObjectChoicesWaitAndWithoutAManagerTheNodeIsEmpty) {
  QTemporaryDir folder;
  FakeAudioDeviceManager host(linuxTypes({card("Card A", 4), card("Card B", 2)}));
  // Has to come before the engine is built, so that the start-up already finds no driver object.
  host.setHasDsp(false);
  HostedEngine engine(&host, folder);
  host.log.clear();
  engine.select("Deck1Output", "Out 7 -- Out 8");
  engine.select("Device", "Card B");
  // The choice is kept in the list although it was not passed on: the manager gets no request,
  // "Card A" stays open and the fifteen fields stay 0.
  EXPECT_EQ(engine.list("Deck1Output")->index(), 4);
  EXPECT_EQ(host.log.count("manager.setDevice"), 0);
  EXPECT_EQ(host.openName(), "Card A");
  EXPECT_EQ(host.routing(), std::vector<int>(15, 0));

  WarningCapture warnings;
  MapWithFactory map(nullptr);
  ilx::RefPtr<VelkNode> root(new VelkNode(nullptr, "Engine", map.map.get(), nullptr));
  ilx::RefPtr<AudioDeviceControl> control(
      new AudioDeviceControl(root.get(), nullptr, map.map.get(), nullptr, folder.path()));
  EXPECT_EQ(warnings.warnings(),
            (QStringList{"AudioDeviceControl::AudioDeviceControl() was called, but without valid AudioDeviceManager.",
                         "In Standalone Mode this should never happen."}));
  EXPECT_FALSE(map->hasProperty("/Engine/AudioDeviceControl/Device"));
  // No expectation follows. The test passes when both calls return although there is neither a
  // manager nor a property to write to.
  control->updateCpuUsage();
  control->updateExternalControl();
}

TEST(AudioDeviceControl, TheCpuLoadIsPublishedOnEvery21stIdleStep) {
  QTemporaryDir folder;
  FakeAudioDeviceManager host(linuxTypes({card("Card A", 2)}));
  HostedEngine engine(&host, folder);
  ilx::RefPtr<NormalizedFloatTranslator> usage = engine.property("CPUUsage")->translatorAs<NormalizedFloatTranslator>();
  ASSERT_TRUE(usage);
  host.setLoad(0.37);
  // Twenty steps must not publish anything, and the 21st does. The counter then starts over, so
  // the new load of 0.5 appears on step 42 and not before.
  for (int step = 1; step <= 20; ++step)
    engine.control->updateCpuUsage();
  EXPECT_EQ(usage->string(), "0 %");
  engine.control->updateCpuUsage();
  EXPECT_EQ(usage->string(), "37 %");
  host.setLoad(0.5);
  for (int step = 1; step <= 20; ++step)
    engine.control->updateCpuUsage();
  EXPECT_EQ(usage->string(), "37 %");
  engine.control->updateCpuUsage();
  EXPECT_EQ(usage->string(), "50 %");
}

// ---- Linux driver types and device names ------------------------------------------------------------------

/// A host whose JACK type lists no device: a device chosen there ends on "No Device".
class JackWithoutServer : public FakeAudioDeviceManager {
public:
  using FakeAudioDeviceManager::FakeAudioDeviceManager;
  // Reports the last position of the list, which is "No Device". Type 1 is JACK here, so the tests
  // must list JACK second.
  int deviceIndex() override {
    return currentType() == 1 ? deviceNames().size() - 1 : FakeAudioDeviceManager::deviceIndex();
  }
  QStringList deviceNames() override {
    return currentType() == 1 ? QStringList{"No Device"} : FakeAudioDeviceManager::deviceNames();
  }
};

TEST(AudioDeviceControl, ASelectionThatEndsOnNoDeviceUnderJackFallsBackToAlsa) {
  QTemporaryDir folder;
  {
    std::vector<FakeDriverType> types{{"ALSA", {card("Card A", 2)}}, {"JACK", {card("system", 4)}}};
    // Starts on type 1, JACK, with its first device, so that "system" is the name that gets saved.
    FakeAudioDeviceManager host(types, 1, 0);
    HostedEngine engine(&host, folder);
    engine.fire("/Engine/SaveState");  // DeviceName "system"
  }
  std::vector<FakeDriverType> types{{"ALSA", {card("Card A", 2)}}, {"JACK", {card("system", 4)}}};
  // The base class still opens "system" by name, so the request itself succeeds. Only the device
  // index afterwards points to "No Device", and that is what must trigger the change to ALSA.
  JackWithoutServer host(types, 1, 0);
  HostedEngine engine(&host, folder);
  EXPECT_EQ(host.currentType(), 0);
  EXPECT_EQ(engine.selected("DeviceType"), "ALSA");
  EXPECT_EQ(engine.list("Device")->entries(), (QStringList{"Card A", "No Device"}));
  EXPECT_EQ(engine.selected("Device"), "Card A");
  EXPECT_EQ(engine.deviceName(), "Card A");
}

TEST(AudioDeviceControl, ADeviceNameWithACommaStaysOneEntryAndIsOpenedByItsName) {
  QTemporaryDir folder;
  const QString name = "HDA Intel PCH, ALC892 Analog; Front speakers";
  {
    FakeAudioDeviceManager host(
        linuxTypes({card("Card A", 2), card("HDA Intel PCH, ALC892 Analog; Front speakers", 2)}));
    HostedEngine engine(&host, folder);
    // Two cards and "No Device". Splitting the name at its comma or semicolon would give more
    // entries.
    EXPECT_EQ(engine.list("Device")->numEntries(), 3);
    engine.list("Device")->setIndex(1);
    EXPECT_EQ(host.openName(), name);
    EXPECT_EQ(textOf(engine.property("DeviceName")), name);
    engine.fire("/Engine/SaveState");
  }
  FakeAudioDeviceManager host(linuxTypes({card("Card A", 2), card("HDA Intel PCH, ALC892 Analog; Front speakers", 2)}));
  HostedEngine engine(&host, folder);
  EXPECT_EQ(host.changes()[0].text, name);
  EXPECT_EQ(host.openName(), name);
  EXPECT_EQ(engine.list("Device")->index(), 1);
}

// ---- what the start-up selection logs -------------------------------------------------------------------

TEST(AudioDeviceControl, TheStartUpSelectionLogsTheNameItTriesAndTheDeviceItEndsOn) {
  struct Case {
    const char* what;
    bool jackWithoutServer;  // the stored device is JACK's "system", and no JACK server runs
    bool autoSetup;          // with "Zentro Pilaster" attached
    QStringList expected;
  };
  // The last idx line is the position in the final device list: 0 is "Card A", on a first start
  // and after the fallback from JACK, and 1 is the controller. The autoDeviceName line appears
  // only when a known controller was found.
  const Case cases[] = {
      {"a first start",
       false,
       false,
       {"\t::AudioDeviceManager deviceName=", "\t::AudioDeviceManager used deviceName ",
        "\t::AudioDeviceManager fastSelect: false", "\t::AudioDeviceManager idx: 0"}},
      {"a known controller",
       false,
       true,
       {"\t::AudioDeviceManager deviceName=", "\t::AudioDeviceManager autoDeviceName=Zentro Pilaster, USB Audio",
        "\t::AudioDeviceManager used deviceName Zentro Pilaster, USB Audio", "\t::AudioDeviceManager fastSelect: true",
        "\t::AudioDeviceManager idx: 1"}},
      {"a stored device that ends on No Device",
       true,
       false,
       {"\t::AudioDeviceManager deviceName=system", "\t::AudioDeviceManager used deviceName system",
        "\t::AudioDeviceManager fastSelect: true", "\t::AudioDeviceManager fastSelect switched to no Device!!!",
        "\t::AudioDeviceManager idx: 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir folder;
    const std::vector<FakeDriverType> types{{"ALSA", {card("Card A", 2), card("Zentro Pilaster, USB Audio", 2)}},
                                            {"JACK", {card("system", 4)}}};
    // The earlier session uses the plain fake, where JACK does have its device, so the name
    // "system" can be stored.
    if (c.jackWithoutServer) {
      FakeAudioDeviceManager host(types, 1, 0);
      HostedEngine engine(&host, folder);
      engine.fire("/Engine/SaveState");  // DeviceName "system"
    }
    if (c.autoSetup)
      attachCard(folder, 1, "Pilaster", "Zentro Pilaster");

    // Must start after the earlier session, whose lines would otherwise be mixed in, and before
    // the engine is built, because the selection logs during construction.
    WarningCapture log;
    // Serves the ALSA cases too, since it behaves like the plain fake while type 0 is current.
    JackWithoutServer host(types, c.jackWithoutServer ? 1 : 0, 0);
    HostedEngine engine(&host, folder, c.autoSetup);
    QStringList selection;
    for (const QString& line : log.debugLines())
      if (line.startsWith("\t::AudioDeviceManager"))
        selection << line;
    EXPECT_EQ(selection, c.expected);
    const QStringList all = log.debugLines();
    const int finished = all.indexOf("Device detection finished; now registering to Properties");
    // indexOf gives -1 for a line that is absent, so a missing message fails these comparisons as
    // well. The order to keep is selection first, then registering to the properties, then the
    // first syncSettings(), which needs the device to be settled.
    EXPECT_GT(finished, all.indexOf(c.expected.last()));
    EXPECT_GT(all.indexOf("AudioDeviceControl::syncSettings()"), finished);
  }
}
