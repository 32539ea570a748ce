/*
 * Saves a populated engine tree to XML with StateSerializer and reads it back through
 * StateDeSerializer, checking both the bytes written and the values restored. The fixture holds
 * one saved tree as the source. Most tests pair a second, empty map with a reader, which registers
 * itself on that map when its file is accepted. Stored values then arrive in one of two ways: a
 * property takes its value while the tree is being created, or restoreNode and restoreProperty
 * fetch it later. The remaining tests feed damaged, oversized or mistyped files, or make a save
 * fail, and check that the old values or the old file survive.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "StateFilesTestSupport.h"
#include "common/state/StateDeSerializer.h"
#include "common/state/files/StateSerializer.h"
#include "common/state/files/StateXmlFormat.h"
#include "fakes/WarningCapture.h"

namespace {

// Members are built in declaration order and destroyed in reverse. savedTree takes its map from
// saved, so saved has to be declared before it, and the folder outlives both. Tests write only
// inside that temporary folder, whose removal takes their files with it.
class StateXmlFiles : public ::testing::Test {
protected:
  QString file(const char* name) const { return QDir(folder.path()).filePath(name); }

  /// A file whose "/Engine" subset holds the given elements.
  QString engineFile(const QByteArray& elements, const char* name = "Engine.xml") {
    // The elements go inside the subset named "Engine", so an element named Number here answers to
    // the path /Engine/Number. Using the same name twice in a test overwrites the earlier file.
    const QString path = file(name);
    writeAll(path,
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VelkStateXML rev=\"2.0.0\">\n"
             "<subset name=\"Engine\">\n" +
                 elements + "\n</subset>\n</VelkStateXML>\n");
    return path;
  }

  /// Every state of the map, by path.
  static std::map<std::string, State> statesOf(StateMap* map) {
    // Gathers the states into a sorted map, so two trees can be compared without regard to the
    // order in which paths() lists their properties.
    std::map<std::string, State> states;
    for (const std::string& path : map->paths())
      states[path] = map->findProperty(path)->state();
    return states;
  }

  QTemporaryDir folder;
  MapWithFactory saved{nullptr};
  // The true gives the tree the values the tests look for after a restore, such as Play 1 and Gain
  // 0.75. A tree built with false starts with Play 0 and Gain 0.5, so a restored value can be told
  // from an initial one.
  EngineTree savedTree{saved.map.get(), true};
};

TEST_F(StateXmlFiles, SavingTheEngineMatchesTheGoldenFile) {
  const QByteArray golden = readAll(testDataFile("EngineState.xml"));
  // Without this guard an empty golden file would compare equal to an output that came out empty
  // as well.
  ASSERT_FALSE(golden.isEmpty());
  StateSerializer serializer(saved.map.get());
  ASSERT_TRUE(serializer.write(file("EngineState.xml"), "/Engine/"));
  EXPECT_EQ(readAll(file("EngineState.xml")), golden);
  // A path without its trailing "/" names the same node.
  ASSERT_TRUE(serializer.write(file("NoSlash.xml"), "/Engine"));
  EXPECT_EQ(readAll(file("NoSlash.xml")), golden);
}

TEST_F(StateXmlFiles, SavingAPropertyWritesOneStateElement) {
  // A path that ends at a property gives a single state element directly under the root, with no
  // subset around it. The payload is the state's raw bytes in Base64: AQAAAA== is 01 00 00 00, the
  // little-endian integer 1, and size counts those 4 bytes rather than the 8 characters of text.
  ASSERT_TRUE(StateSerializer(saved.map.get()).write(file("Play.xml"), "/Engine/Deck1/Play/"));
  EXPECT_EQ(readAll(file("Play.xml")), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                  "<VelkStateXML rev=\"2.0.0\">\n"
                                                  "    <state name=\"Play\" type=\"9\" size=\"4\"><![CDATA[AQAAAA==]]>"
                                                  "</state>\n"
                                                  "</VelkStateXML>\n"));
}

// The expected states after a reload: the saved ones, with the header fields a reload clears.
std::map<std::string, State> expectedAfterReload(std::map<std::string, State> states) {
  // The deep copy keeps the writes below away from the bytes held by the saved tree. Only the
  // header in front of the value changes; the float at offset 12 stays as saved, which is how the
  // tests can still expect 0.75 after a reload.
  State gain = states.at("/Engine/Deck1/Mixer/Gain").deepCopy();
  gain.write<int32_t>(0, 0);   // change kind
  gain.write<int32_t>(4, 0);   // last source
  gain.write<uint8_t>(10, 1);  // picked up
  gain.write<uint8_t>(11, 0);  // show soft
  states["/Engine/Deck1/Mixer/Gain"] = gain;
  return states;
}

void expectSameStates(const std::map<std::string, State>& actual, const std::map<std::string, State>& expected) {
  // Equal sizes together with a lookup of each expected path prove that both maps hold the same
  // paths, so an extra property fails here and a missing one makes at() throw. A failed ASSERT
  // leaves only this helper, and the calling test goes on.
  ASSERT_EQ(actual.size(), expected.size());
  for (const auto& entry : expected) {
    const State& state = actual.at(entry.first);
    EXPECT_TRUE(state.sameContent(entry.second))
        << entry.first << ": type " << state.type() << " size " << state.size();
  }
}

TEST_F(StateXmlFiles, ReloadRestoresTheSavedBytes) {
  ASSERT_TRUE(StateSerializer(saved.map.get()).write(file("EngineState.xml"), "/Engine/"));
  const auto expected = expectedAfterReload(statesOf(saved.map.get()));

  // The engine's way: the reader is registered first, and every listed property takes its stored
  // value as it is created.
  MapWithFactory created(nullptr);
  // The reader has to exist before the tree. It registers itself in its constructor, and
  // createdTree then finds it on the map while creating its properties. With the two lines swapped
  // the tree would keep its initial states, because this half of the test never calls restoreNode.
  ilx::RefPtr<StateDeSerializer> reader(new StateDeSerializer(file("EngineState.xml"), created.map.get(), ""));
  ASSERT_TRUE(reader->isValid());
  EXPECT_EQ(created->deSerializer(), reader.get());
  EngineTree createdTree(created.map.get(), false);
  expectSameStates(statesOf(created.map.get()), expected);
  // The map holds a reference to its registered reader. Clearing it here leaves the local pointer
  // as the last holder, so the reader is destroyed before the map, which was declared earlier.
  created->setDeSerializer(nullptr);

  // A tree that already exists, restored node by node.
  MapWithFactory existing(nullptr);
  // Built while no reader is registered, so the properties start with their initial states and the
  // stored ones can only come from the restoreNode call below.
  EngineTree existingTree(existing.map.get(), false);
  ilx::RefPtr<StateDeSerializer> second(new StateDeSerializer(file("EngineState.xml"), existing.map.get(), "/"));
  // The true makes the restore recursive. The comparison that follows covers the whole map,
  // including Gain two levels further down, so restoring the engine node alone would not satisfy
  // it.
  EXPECT_TRUE(existingTree.engine->restoreNode(true));
  expectSameStates(statesOf(existing.map.get()), expected);
  existing->setDeSerializer(nullptr);
}

TEST_F(StateXmlFiles, AFileOfAnotherRevisionIsRefusedWithThreeWarnings) {
  ASSERT_TRUE(StateSerializer(saved.map.get()).write(file("EngineState.xml"), "/Engine/"));
  QByteArray bytes = readAll(file("EngineState.xml"));
  // Only the revision changes and the rest stays a file that would be accepted, so the refusal can
  // have no other cause.
  bytes.replace("rev=\"2.0.0\"", "rev=\"1.9.0\"");
  writeAll(file("Old.xml"), bytes);
  // The third warning quotes this value. It is process-wide and remains set for tests that run
  // later in the same process.
  QCoreApplication::setApplicationVersion("1.0.0");

  // The capture has to start before the reader is constructed, since the constructor itself reads
  // the file and gives the warnings.
  WarningCapture capture;
  MapWithFactory map(nullptr);
  ilx::RefPtr<StateDeSerializer> reader(new StateDeSerializer(file("Old.xml"), map.map.get(), ""));
  EXPECT_EQ(capture.warnings(),
            QStringList({"StateSerializer denied the File due to version mismatch. FileName: " + file("Old.xml"),
                         "File Version: 1.9.0", "Application Version: 1.0.0"}));
  // A refused reader is still a usable object: it stays off the map and answers false to each
  // restore request. The tree built afterwards therefore finds no stored values, and Play stays at
  // 0 instead of the 1 in the file.
  EXPECT_FALSE(reader->isValid());
  EXPECT_EQ(map->deSerializer(), nullptr);
  EXPECT_FALSE(reader->restoreProperty("/Engine/Deck1/Play"));
  EngineTree tree(map.map.get(), false);
  EXPECT_FALSE(reader->restoreNode(tree.engine.get(), true));
  EXPECT_EQ(map->getProperty("/Engine/Deck1/Play")->state().read<int32_t>(0), 0);
}

TEST_F(StateXmlFiles, UnreadableFilesRegisterNothing) {
  // Neither the subset nor the root element is closed, so the XML ends too early.
  writeAll(file("Broken.xml"), "<VelkStateXML rev=\"2.0.0\"><subset name=\"Engine\">");
  // These 10000 nodes are never closed either, yet the expected warning is about depth. The
  // nesting limit must therefore be noticed before the parser reaches the end of the data.
  QByteArray deep = "<VelkStateXML rev=\"2.0.0\">";
  for (int i = 0; i < 10000; ++i)
    deep += "<node name=\"n\">";
  writeAll(file("Deep.xml"), deep);
  writeAll(file("Entities.xml"),
           "<?xml version=\"1.0\"?><!DOCTYPE VelkStateXML [<!ENTITY a \"aaaaaaaa\">]>"
           "<VelkStateXML rev=\"2.0.0\">&a;</VelkStateXML>");
  const struct {
    const char* name;
    // A null warning means the file is refused silently. That holds for a missing file, which is
    // not reported as an error, while a file that exists but cannot be read gives exactly one
    // warning.
    const char* warning;
  } cases[] = {
      {"Missing.xml", nullptr},
      {"Broken.xml", "StateSerializer could not read the File"},
      {"Deep.xml", "elements nest too deep"},
      {"Entities.xml", "a document type declaration is not allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case starts the count at zero, so the size check below sees the
    // warnings of this file alone.
    WarningCapture capture;
    MapWithFactory map(nullptr);
    ilx::RefPtr<StateDeSerializer> reader(new StateDeSerializer(file(c.name), map.map.get(), ""));
    EXPECT_FALSE(reader->isValid());
    EXPECT_EQ(map->deSerializer(), nullptr);
    if (c.warning) {
      ASSERT_EQ(capture.warnings().size(), 1);
      EXPECT_TRUE(capture.warnings().first().contains(c.warning)) << capture.warnings().first().toStdString();
    } else {
      EXPECT_TRUE(capture.warnings().isEmpty());
    }
  }
}

// Files built to cost time or memory are refused before any element is built, with a warning
// naming the limit, and the properties keep their values. Markup that is not an element (comments,
// CDATA) is not counted, so a file of ordinary shape is read however much of that it holds.
TEST_F(StateXmlFiles, HostileFilesAreRefusedByTheirLimitsAndTheOldValuesKept) {
  // head, body and tail together form a complete document in each case. The number element stores
  // 7 (BwAAAA== is 07 00 00 00), while the property is set to 5 before reading, so the value left
  // at the end tells whether anything was taken from the file.
  const QByteArray head = "<VelkStateXML rev=\"2.0.0\"><subset name=\"Engine\">";
  const QByteArray number = "<state name=\"Number\" type=\"9\" size=\"4\"><![CDATA[BwAAAA==]]></state>";
  const QByteArray tail = "</subset></VelkStateXML>";
  QByteArray attributes = "<node name=\"n\"";
  // With the name this makes 100001 attributes on one element, in roughly a megabyte of text. The
  // file stays below the size limit, so the attribute limit has to catch it.
  for (int i = 0; i < 100000; ++i)
    attributes += " a" + QByteArray::number(i) + "=\"\"";
  attributes += "/>";
  QByteArray deep;
  for (int i = 0; i < 10000; ++i)
    deep += "<node name=\"n\">";
  // Each quoted value contains both "=" and ">". A scan that ended the tag at the first ">" would
  // see only name and a0 and miss the remaining attributes, so quotes have to be respected while
  // counting.
  QByteArray quoted = "<node name=\"n\"";
  for (int i = 0; i < 100; ++i)
    quoted += " a" + QByteArray::number(i) + "=\"x=y>z\"";
  quoted += "/>";
  // The comment and the CDATA section below each hold 400000 "<" characters, twice the element
  // limit. Counting bare "<" characters would refuse this file, although it has only about a
  // thousand elements.
  const QByteArray commented = "<!--" + QByteArray(400000, '<') + "=" + "-->";
  const QByteArray cdata = "<node name=\"c\"><![CDATA[" + QByteArray(400000, '<') + "]]></node>";
  const struct {
    const char* name;
    QByteArray body;     // between head and tail
    // The bodies are sized so that the named limit is the one reached. Ten million "<a/>" take
    // 40000000 bytes and fail on file size. 200000 of them take only 800000 bytes, but together
    // with the root, the subset and Number they exceed the element limit.
    const char* reason;  // null: read
  } cases[] = {
      {"Oversize.xml", number, "the file is larger than 16777216 bytes"},  // grown below
      {"TenMillion.xml", QByteArray("<a/>").repeated(10000000), "the file is larger than 16777216 bytes"},
      {"ManyElements.xml", number + QByteArray("<a/>").repeated(StateXml::kMaxElements), "more than 200000 elements"},
      {"Attributes.xml", number + attributes, "an element with more than 16 attributes"},
      {"QuotedMarkup.xml", number + quoted, "an element with more than 16 attributes"},
      {"Deep.xml", number + deep, "elements nest too deep"},
      {"Comments.xml", number + commented + cdata + QByteArray("<a/>").repeated(1000), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeAll(file(c.name), head + c.body + tail);
    // Growing the file with resize puts it one byte over the limit without building 16 MiB in
    // memory.
    if (QByteArray(c.name) == "Oversize.xml") {
      ASSERT_TRUE(QFile::resize(file(c.name), StateXml::kMaxFileSize + 1));  // a valid start, then zeros
    }
    MapWithFactory map(nullptr);
    Property* property = map->getProperty("/Engine/Number");
    property->setStateRaw(IntegerTranslator::createInitialState(5));
    WarningCapture capture;
    ilx::RefPtr<StateDeSerializer> reader(new StateDeSerializer(file(c.name), map.map.get(), "/"));
    if (!c.reason) {
      ASSERT_TRUE(reader->isValid());
      EXPECT_TRUE(reader->restoreProperty("/Engine/Number"));
      EXPECT_EQ(property->state().read<int32_t>(0), 7);
      map->setDeSerializer(nullptr);
      // An accepted file ends its iteration here; everything below describes a refusal.
      continue;
    }
    EXPECT_FALSE(reader->isValid());
    EXPECT_EQ(map->deSerializer(), nullptr);
    EXPECT_FALSE(reader->restoreProperty("/Engine/Number"));
    // In most of the refused files the valid Number element stands before the offending part. A
    // reader that took values as it went along would already have stored 7, so finding 5 shows
    // that the whole file was turned down first.
    EXPECT_EQ(property->state().read<int32_t>(0), 5);
    ASSERT_EQ(capture.warnings().size(), 1);
    EXPECT_TRUE(capture.warnings().first().startsWith("StateSerializer could not read the File: " + file(c.name)));
    EXPECT_TRUE(capture.warnings().first().contains(c.reason)) << capture.warnings().first().toStdString();
  }
}

TEST_F(StateXmlFiles, BadStoredStatesAreRefusedAndTheOldValueKept) {
  // 2 MiB of valid Base64 characters. The largest permitted state, 1048576 bytes, needs only
  // 1398104 characters, so this text is too long even for a size attribute at the limit.
  const QByteArray tooLong(2 * 1024 * 1024, 'A');
  // Each refused row spoils one thing and keeps the rest plausible, so that it reaches the check
  // it names. In "integer of five bytes" the size and the payload agree on 5, which leaves only
  // the layout check to object. In the child list row the payload is the number 3 with no entries
  // behind it. The row with size 1048576 passes the range check and then fails because AQID
  // decodes to just 3 bytes.
  const struct {
    const char* label;
    QByteArray attributes;
    QByteArray payload;
    const char* reason;  // null: accepted
  } cases[] = {
      {"good", "type=\"9\" size=\"4\"", "BwAAAA==", nullptr},
      {"type beyond the table", "type=\"20\" size=\"4\"", "BwAAAA==", "unknown type 20"},
      {"filter-count record", "type=\"-10\" size=\"4\"", "BwAAAA==", "unknown type -10"},
      {"command", "type=\"1012\" size=\"4\"", "BwAAAA==", "unknown type 1012"},
      {"type not a number", "type=\"nine\" size=\"4\"", "BwAAAA==", "type \"nine\" is not a number"},
      {"negative size", "type=\"9\" size=\"-1\"", "BwAAAA==", "size \"-1\" is out of range"},
      {"two billion", "type=\"9\" size=\"2000000000\"", "BwAAAA==", "size \"2000000000\" is out of range"},
      {"just over the limit", "type=\"14\" size=\"1048577\"", "BwAAAA==", "size \"1048577\" is out of range"},
      {"size not a number", "type=\"9\" size=\"four\"", "BwAAAA==", "size \"four\" is out of range"},
      {"payload shorter than size", "type=\"9\" size=\"4\"", "AQID", "payload holds 3 bytes, size says 4"},
      {"largest size, tiny payload", "type=\"14\" size=\"1048576\"", "AQID",
       "payload holds 3 bytes, size says 1048576"},
      {"payload too long", "type=\"14\" size=\"1048576\"", tooLong, "payload too long"},
      {"not Base64", "type=\"9\" size=\"4\"", "!!!!!!!!", "payload is not Base64"},
      {"integer of five bytes", "type=\"9\" size=\"5\"", "BwAAAAA=", "layout does not match its type"},
      {"child list with a missing entry", "type=\"5\" size=\"4\"", "AwAAAA==", "layout does not match its type"},
      {"another type than the property's", "type=\"7\" size=\"2\"", "eAA=", "stored type 7 differs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MapWithFactory map(nullptr);
    Property* number = map->getProperty("/Engine/Number");
    number->setStateRaw(IntegerTranslator::createInitialState(5));
    ilx::RefPtr<StateDeSerializer> reader(new StateDeSerializer(
        engineFile("<state name=\"Number\" " + c.attributes + "><![CDATA[" + c.payload + "]]></state>"), map.map.get(),
        "/"));
    // The file is accepted even when its one state is bad. Types, sizes and payloads are judged
    // when a property is restored, so a single bad state does not cost the rest of the file.
    ASSERT_TRUE(reader->isValid());
    WarningCapture capture;
    const bool restored = reader->restoreProperty("/Engine/Number");
    if (!c.reason) {
      EXPECT_TRUE(restored);
      EXPECT_EQ(number->state().read<int32_t>(0), 7);
      EXPECT_TRUE(capture.warnings().isEmpty());
    } else {
      EXPECT_FALSE(restored);
      // The type is checked before the value, because a state replaced by one of another type
      // would make reading four bytes as an integer meaningless.
      EXPECT_EQ(number->state().type(), StateType::Integer);
      EXPECT_EQ(number->state().read<int32_t>(0), 5);
      ASSERT_EQ(capture.warnings().size(), 1);
      // Compares only the beginning, so a warning may go on after the reason given in the table.
      EXPECT_TRUE(capture.warnings().first().startsWith(
          "StateDeSerializer refused the stored state of /Engine/Number: " + QString(c.reason)))
          << capture.warnings().first().toStdString();
    }
    map->setDeSerializer(nullptr);
  }
}

TEST_F(StateXmlFiles, AStoredValueOfAnotherTypeDoesNotReplaceACreatedProperty) {
  MapWithFactory map(nullptr);
  // The stored Play is type 7 with the bytes 78 00, the text "x", while the tree creates Play as
  // an integer. Volume is stored as a double in both places; its bytes end in E0 3F, which is 0.5.
  ilx::RefPtr<StateDeSerializer> reader(new StateDeSerializer(
      engineFile("<node name=\"Deck1\"><state name=\"Play\" type=\"7\" size=\"2\"><![CDATA[eAA=]]></state>"
                 "<state name=\"Volume\" type=\"13\" size=\"8\"><![CDATA[AAAAAAAA4D8=]]></state></node>"),
      map.map.get(), ""));
  WarningCapture capture;
  // Creating the tree is what triggers the lookup, so the capture above has to be in place first.
  // A mismatch costs only the one property: Play falls back to its initial 0 while Volume still
  // takes the stored value.
  EngineTree tree(map.map.get(), false);
  EXPECT_EQ(map->getProperty("/Engine/Deck1/Play")->state().type(), StateType::Integer);
  EXPECT_EQ(map->getProperty("/Engine/Deck1/Play")->state().read<int32_t>(0), 0);
  EXPECT_EQ(map->getProperty("/Engine/Deck1/Volume")->state().read<double>(0), 0.5);  // same type: taken
  EXPECT_EQ(capture.warnings(), QStringList({"StateMap::createProperty: the stored state of /Engine/Deck1/Play has "
                                             "type 7, not 9; the initial state is used"}));
  map->setDeSerializer(nullptr);
}

// Three ways of having nothing to restore: an element without a type attribute, one with type -1
// and size 0, and no element at all. Each returns false without a warning, unlike a state that is
// present but malformed.
TEST_F(StateXmlFiles, ElementsWithoutAStoredStateAreSkippedQuietly) {
  MapWithFactory map(nullptr);
  ilx::RefPtr<StateDeSerializer> reader(
      new StateDeSerializer(engineFile("<state name=\"NoType\" size=\"4\"><![CDATA[BwAAAA==]]></state>"
                                       "<state name=\"None\" type=\"-1\" size=\"0\"/>"),
                            map.map.get(), ""));
  WarningCapture capture;
  EXPECT_FALSE(reader->restoreProperty("/Engine/NoType"));
  EXPECT_FALSE(reader->restoreProperty("/Engine/None"));
  EXPECT_FALSE(reader->restoreProperty("/Engine/Absent"));
  EXPECT_TRUE(capture.warnings().isEmpty());
  // A restore that finds nothing must not leave an empty property behind. hasProperty is used for
  // the check because asking with getProperty would create one.
  EXPECT_FALSE(map->hasProperty("/Engine/NoType"));
  map->setDeSerializer(nullptr);
}

TEST_F(StateXmlFiles, PathsAreFoundByTheirNames) {
  MapWithFactory map(nullptr);
  // The map has no tree here, so a successful restoreProperty has to create the property as well
  // as fill it. L3RtcAA= decodes to "/tmp" and its terminating zero, which makes the size 5.
  ilx::RefPtr<StateDeSerializer> reader(new StateDeSerializer(
      engineFile("<node name=\"Locations\"><state name=\"LogPath\" type=\"7\" size=\"5\"><![CDATA[L3RtcAA=]]>"
                 "</state></node>"
                 "<state name=\"Level\" type=\"9\" size=\"4\"><![CDATA[AgAAAA==]]></state>"),
      map.map.get(), ""));
  // Through the elements named Engine, Locations and LogPath.
  EXPECT_TRUE(reader->restoreProperty("/Engine/Locations/LogPath"));
  EXPECT_EQ(textOf(map->getProperty("/Engine/Locations/LogPath")), "/tmp");
  // An element named like the last component is taken at a higher level than the path implies.
  EXPECT_TRUE(reader->restoreProperty("/Engine/Deck7/Mixer/Level"));
  EXPECT_EQ(map->getProperty("/Engine/Deck7/Mixer/Level")->state().read<int32_t>(0), 2);
  map->setDeSerializer(nullptr);

  // A file saved from one node restores another below a base path.
  MapWithFactory other(nullptr);
  ASSERT_TRUE(StateSerializer(saved.map.get()).write(file("Mixer.xml"), "/Engine/Deck1/Mixer/"));
  // The file's outermost name is Mixer, the node it was saved from. Placed below /Engine/Deck2/,
  // its Gain answers to /Engine/Deck2/Mixer/Gain even though it was saved from Deck1.
  ilx::RefPtr<StateDeSerializer> rack(new StateDeSerializer(file("Mixer.xml"), other.map.get(), "/Engine/Deck2/"));
  EXPECT_TRUE(rack->restoreProperty("/Engine/Deck2/Mixer/Gain"));
  EXPECT_EQ(other->getProperty("/Engine/Deck2/Mixer/Gain")->state().read<float>(12), 0.75f);
  other->setDeSerializer(nullptr);
}

TEST_F(StateXmlFiles, RestoringANodeListsChildrenTheFileKnows) {
  MapWithFactory map(nullptr);
  // The tree comes before the reader, so its child list exists already and restoreNode has to
  // merge the names from the file into it.
  EngineTree tree(map.map.get(), false);
  ilx::RefPtr<StateDeSerializer> reader(new StateDeSerializer(
      engineFile("<node name=\"Old\"><state name=\"X\" type=\"9\" size=\"4\"><![CDATA[AQAAAA==]]></state></node>"
                 "<node name=\"Deck1\"/><node name=\"\"/><node name=\"a/b\"/>"
                 "<state name=\"Version\" type=\"7\" size=\"4\"><![CDATA[Mi4wAA==]]></state>"),
      map.map.get(), ""));
  WarningCapture capture;
  EXPECT_TRUE(tree.engine->restoreNode(false));
  const QStringList children = map->getProperty("/Engine/children")->childListTranslator()->children();
  // The names already in the tree keep their places, and a new one goes to the end: the file
  // mentions Old first, yet it comes last. Deck1 and Version occur on both sides and are listed
  // once. The empty name and "a/b" could not form a single path component and are left out.
  EXPECT_EQ(children, QStringList({"Version", "Deck1", "Ping", "Ghost", "Pending", "Old"}));
  EXPECT_EQ(tree.engine->getChild("Old"), nullptr);  // listed only; no node is created for it
  EXPECT_FALSE(map->hasProperty("/Engine/Old/X"));   // not recursive, and no such node anyway
  EXPECT_EQ(textOf(map->getProperty("/Engine/Version")), "2.0");
  EXPECT_EQ(capture.warnings().size(), 2);  // the empty name and the one with a "/"
  map->setDeSerializer(nullptr);
}

TEST_F(StateXmlFiles, AFailedSaveKeepsThePreviousFile) {
  StateSerializer serializer(saved.map.get());
  ASSERT_TRUE(serializer.write(file("EngineState.xml"), "/Engine/"));
  const QByteArray before = readAll(file("EngineState.xml"));

  // A node listed after Deck1 whose child list holds another type.
  saved->getProperty("/Engine/Broken/children")->setStateRaw(IntegerTranslator::createInitialState(1));
  EngineTree::list(savedTree.engine.get(), "Broken");
  // Changes a value that is written before the failing node. Without it the start of the new
  // output would match the old file, and a partial overwrite would be harder to tell from the kept
  // file.
  saved->getProperty("/Engine/Deck1/Play")->setStateRaw(IntegerTranslator::createInitialState(2));
  {
    WarningCapture capture;
    EXPECT_FALSE(serializer.write(file("EngineState.xml"), "/Engine/"));
    ASSERT_EQ(capture.warnings().size(), 1);
    EXPECT_EQ(capture.warnings().first(),
              "StateSerializer could not save the File, the previous one is kept. FileName: " +
                  file("EngineState.xml") + " (/Engine/Broken/children is not a child list)");
  }
  EXPECT_EQ(readAll(file("EngineState.xml")), before);
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList({"EngineState.xml"}));  // no leftovers

  WarningCapture capture;
  // Saves only Deck1, which does not contain the Broken node, so the missing directory is the sole
  // reason for this failure.
  EXPECT_FALSE(serializer.write(file("missing/EngineState.xml"), "/Engine/Deck1/"));
  EXPECT_EQ(capture.warnings().size(), 1);
}

TEST_F(StateXmlFiles, NamesXmlCannotCarryAreLeftOut) {
  // XML 1.0 has no way to write the control character 07, not even as a character reference. The
  // save leaves that property out with one warning and still succeeds, so the output equals the
  // golden file. A broken child list, by contrast, makes the whole save fail.
  EngineTree::list(savedTree.deck.get(), "Bell\x07");
  saved->getProperty("/Engine/Deck1/Bell\x07")->setStateRaw(IntegerTranslator::createInitialState(1));
  WarningCapture capture;
  ASSERT_TRUE(StateSerializer(saved.map.get()).write(file("EngineState.xml"), "/Engine/"));
  EXPECT_EQ(readAll(file("EngineState.xml")), readAll(testDataFile("EngineState.xml")));
  EXPECT_EQ(capture.warnings().size(), 1);
}

// A reader of the file on the map; it registers itself when the file is valid.
ilx::RefPtr<StateDeSerializer> readerFor(const QString& fileName, StateMap* map) {
  return ilx::RefPtr<StateDeSerializer>(new StateDeSerializer(fileName, map, ""));
}

TEST_F(StateXmlFiles, ADeserializerClearsOnlyItsOwnRegistration) {
  ASSERT_TRUE(StateSerializer(saved.map.get()).write(file("EngineState.xml"), "/Engine/"));
  MapWithFactory map(nullptr);
  int firstGone = 0;
  // Counts its own destruction, which lets the test see the moment at which the map lets go of a
  // reader.
  struct Watched : StateDeSerializer {
    Watched(const QString& f, StateMap* m, int* gone) : StateDeSerializer(f, m, ""), gone(gone) {}
    ~Watched() override { ++*gone; }
    int* gone;
  };
  // Nothing here keeps the pointer. The object lives because its constructor registers it and the
  // map takes a reference, which the assertion below confirms before the test relies on it.
  new Watched(file("EngineState.xml"), map.map.get(), &firstGone);  // held by the map alone
  ASSERT_NE(map->deSerializer(), nullptr);

  // Registering the next one releases the first, whose destructor must leave the new one.
  ilx::RefPtr<StateDeSerializer> second = readerFor(file("EngineState.xml"), map.map.get());
  // The count is exactly 1, so the replaced reader was destroyed as soon as its successor
  // registered, and the map had been its last holder.
  EXPECT_EQ(firstGone, 1);
  EXPECT_EQ(map->deSerializer(), second.get());

  // A reader that never registered (its file is missing) leaves the registration alone too.
  readerFor(file("Missing.xml"), map.map.get());
  EXPECT_EQ(map->deSerializer(), second.get());
  map->setDeSerializer(nullptr);
}

TEST_F(StateXmlFiles, AReaderBelowABasePathCanAskForItsSubsetAndChooseToRegister) {
  // A file saved from /Engine/Deck1/ restores /Engine/Deck1 below the base path "/Engine/".
  ASSERT_TRUE(StateSerializer(saved.map.get()).write(file("Deck.xml"), "/Engine/Deck1/"));
  // accepted and registered are separate outcomes. An empty subset accepts whatever node the file
  // was saved from, and a name has to match it, so "Samplers" refuses a file saved from Deck1. The
  // third row accepts the file but stays off the map.
  struct Case {
    const char* subset;
    bool registerWithMap;
    bool accepted;
    bool registered;
  } cases[] = {
      {"", true, true, true},
      {"Deck1", true, true, true},
      {"Deck1", false, true, false},
      {"Samplers", true, false, false},  // saved from another part of the tree
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.subset) + (c.registerWithMap ? " registering" : " direct"));
    MapWithFactory map(nullptr);
    // Built before the reader, so nothing is taken from the file during creation and the values
    // below come from restoreNode alone.
    EngineTree tree(map.map.get(), false);
    WarningCapture capture;
    ilx::RefPtr<StateDeSerializer> reader(
        new StateDeSerializer(file("Deck.xml"), map.map.get(), c.subset, "/Engine/", c.registerWithMap));
    EXPECT_EQ(reader->isValid(), c.accepted);
    EXPECT_EQ(map->deSerializer() == reader.get(), c.registered);
    EXPECT_EQ(capture.warnings().size(), c.accepted ? 0 : 1);
    EXPECT_EQ(reader->restoreNode(tree.deck.get(), true), c.accepted);
    // Play belongs to the node handed to restoreNode, so the reader restores it directly,
    // registered or not. It becomes 1 in the three accepted cases and stays 0 in the refused one.
    EXPECT_EQ(map->getProperty("/Engine/Deck1/Play")->state().read<int32_t>(0), c.accepted ? 1 : 0);
    // Child nodes restore themselves through the map's registered reader.
    EXPECT_EQ(map->getProperty("/Engine/Deck1/Mixer/Gain")->state().read<float>(12), c.registered ? 0.75f : 0.5f);
    map->setDeSerializer(nullptr);
  }
}

}  // namespace
