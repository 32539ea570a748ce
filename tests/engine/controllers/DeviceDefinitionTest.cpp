// The known-device list and the device definition files: reading, the matching rules, hostile
// files through the bounded reader, and the definition an identified input loads.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "DeviceHandlerTestSupport.h"
#include "engine/controllers/DeviceDefinition.h"
#include "fakes/WarningCapture.h"

namespace {

// The name may contain folders, which are created first. The file is closed when the function
// returns, so a reader opened on the returned path sees the whole content.
QString writeFile(const QTemporaryDir& folder, const QString& name, const QByteArray& content) {
  const QString path = folder.filePath(name);
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(content);
  return path;
}

QByteArray knownList(const QByteArray& body) {
  return "<?xml version=\"1.0\"?>\n<KnownMIDIDevices>\n" + body + "</KnownMIDIDevices>\n";
}

// Takes the answer by value so that a braced list can be passed, and hands on its bytes with their
// length as the matcher expects.
bool matches(const char* pattern, std::vector<uint8_t> answer) {
  return KnownDeviceList::answerMatches(pattern, answer.data(), int(answer.size()));
}

}  // namespace

TEST(KnownDeviceList, ReadsRequestsOfMoreThanTwoCharactersAndEveryDevice) {
  QTemporaryDir folder;
  WarningCapture capture;
  KnownDeviceList list;
  // The Device inside Group must be found as well, so the search is not limited to the root's
  // direct children, and the empty Device still takes a place in the list.
  ASSERT_TRUE(list.read(writeFile(folder, "KnownMIDIDevices.xml",
                                  knownList(" <IdRequest message=\"F0\"/>\n <IdRequest message=\"7E 7F 06 01\"/>\n"
                                            " <Group><Device name=\"Deep\" DriverNameContains=\"Deep\"/></Group>\n"
                                            " <Device/>\n"))));
  // "F0" has just two characters and is left out of the requests, though the log line checked next
  // still reports it as found.
  EXPECT_EQ(list.identityRequests(), QStringList({"7E 7F 06 01"}));
  EXPECT_TRUE(capture.debugLines().contains("ControllerDeviceHandler: found IdRequest F0"));
  ASSERT_EQ(list.devices().size(), 2u);
  EXPECT_EQ(list.devices()[0].name, "Deep");
  EXPECT_EQ(list.devices()[0].driverNameContains, "Deep");
  EXPECT_TRUE(list.devices()[1].name.isEmpty());
  EXPECT_EQ(list.matchDriverName("Anything"), nullptr) << "a device without attributes matches nothing";
}

TEST(KnownDeviceList, TheShippedListSendsTheUniversalIdentityRequest) {
  KnownDeviceList list;
  ASSERT_TRUE(list.read(QString(VELK_SHIPPED_ASSIGNMENTS) + "/KnownMIDIDevices.xml"));
  EXPECT_EQ(list.identityRequests(), QStringList({"7E 7F 06 01"}));
  EXPECT_TRUE(list.devices().empty());
}

TEST(KnownDeviceList, AnswerPatterns) {
  EXPECT_TRUE(matches("??", {0x42}));
  EXPECT_FALSE(matches("??", {}));
  // A pattern needs to match only the start: the bytes 11 and 22 after it are ignored. An answer
  // shorter than the pattern, as below, does not match.
  EXPECT_TRUE(matches("7E ?? 06 02", {0x7E, 0x00, 0x06, 0x02, 0x11, 0x22}));
  EXPECT_FALSE(matches("7E ?? 06 02", {0x7E, 0x00, 0x06}));
  EXPECT_FALSE(matches("7E ?? 06 02", {0x7E, 0x00, 0x06, 0x03}));
  EXPECT_FALSE(matches("7E ZZ 06 02", {0x7E, 0x00, 0x06, 0x02}));
  // A pattern token needs both digits, so "7" does not match the byte 07.
  EXPECT_FALSE(matches("7", {0x07}));
  EXPECT_FALSE(matches("", {0x07}));
}

TEST(KnownDeviceList, DriverNameTerms) {
  struct Case {
    const char* terms;
    QStringList positive;
    QStringList negative;
  };
  // An empty term ends the split: "Control++Audio" gives Control alone, and a leading plus gives
  // no terms at all. A leading exclamation mark puts a term, without the mark, into the negative
  // list.
  const Case cases[] = {
      {"Control+!Audio", {"Control"}, {"Audio"}},
      {"Control++Audio", {"Control"}, {}},
      {"+Control", {}, {}},
      {"!Audio+!Video", {}, {"Audio", "Video"}},
      {"A+B", {"A", "B"}, {}},
      {"A+", {"A+"}, {}},  // a rest of two characters is one term
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terms);
    EXPECT_EQ(KnownDeviceList::splitDriverNameTerms(c.terms, false), c.positive);
    EXPECT_EQ(KnownDeviceList::splitDriverNameTerms(c.terms, true), c.negative);
  }
  QTemporaryDir folder;
  KnownDeviceList list;
  ASSERT_TRUE(list.read(writeFile(folder, "k.xml",
                                  knownList(" <Device name=\"Ctl\" DriverNameContains=\"Control+!Audio\"/>\n"
                                            " <Device name=\"NotVideo\" DriverNameContains=\"!Video\"/>\n"))));
  ASSERT_NE(list.matchDriverName("USB CONTROL MIDI"), nullptr);
  // NotVideo would accept this name too, as it has no Video in it. The device listed first wins,
  // and the letter case is ignored.
  EXPECT_EQ(list.matchDriverName("USB CONTROL MIDI")->name, "Ctl");
  // Ctl finds its Control but is ruled out by !Audio, so the search goes on to the next device.
  EXPECT_EQ(list.matchDriverName("Control Audio")->name, "NotVideo") << "only negative terms match the rest";
  // Ctl misses Control and NotVideo is ruled out by its own term, so nothing is left.
  EXPECT_EQ(list.matchDriverName("Audio Video"), nullptr);
}

// An initialisation message or a term list as long as a definition file may hold is split in one
// walk over the text, with every token and term in place.
TEST(KnownDeviceList, LongTextsSplitIntoEveryTokenAndTerm) {
  // At three characters a byte this gives a hex text of some 360,000 characters. Copying the rest
  // of the text for every token would make the time grow with the square of that.
  constexpr int kCount = 120000;
  QString hex;
  QString names;
  std::vector<uint8_t> expected;
  QStringList positive, negative;
  for (int i = 0; i < kCount; ++i) {
    hex += QString::asprintf("%02X ", i % 256);
    expected.push_back(uint8_t(i % 256));
    // The index in base 36 makes each term unique, so a lost or swapped one shows. Every third is
    // negative: the list begins !0+1+2+!3.
    const QString term = QString::number(i, 36);
    names += (i % 3 == 0 ? "!" : "") + term + "+";
    (i % 3 == 0 ? negative : positive) << term;
  }
  // At the very end a single digit counts as a byte here, so "7" gives 07, while an answer pattern
  // of "7" matches nothing.
  hex += "7";  // a last token of one character
  expected.push_back(0x07);
  // Drops the plus after the last term, so the text ends with a term and not with a separator.
  names.chop(1);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(HexByteText::bytes(hex, &bytes));
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(KnownDeviceList::splitDriverNameTerms(names, false), positive);
  EXPECT_EQ(KnownDeviceList::splitDriverNameTerms(names, true), negative);
}

TEST(KnownDeviceList, HostileFilesAreRefusedWithTheOldListsKeptOrReadByTheRules) {
  QTemporaryDir folder;
  const QString good = writeFile(
      folder, "good.xml",
      knownList(
          " <IdRequest message=\"7E 7F 06 01\"/>\n <Device name=\"Test Deck\" IdRequestAnswer=\"7E ?? 06 02\"/>\n"));

  // Opened and closed in equal numbers, so the text is well formed and its depth is the only thing
  // to refuse.
  QByteArray nested;
  for (int i = 0; i < 10000; ++i)
    nested += "<a>";
  for (int i = 0; i < 10000; ++i)
    nested += "</a>";
  QByteArray many = "<K>";
  for (int i = 0; i < 200000; ++i)
    many += "<Device/>";
  many += "</K>";
  // The entities expand to 10, 60 and 360 characters, so the file stays small even when expanded
  // and size is not the reason to refuse it.
  const QByteArray entities =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE K [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;\">]>\n<K><Device name=\"&c;\"/></K>\n";
  const QByteArray huge = knownList(" <Device name=\"" + QByteArray(10 * 1024 * 1024, 'x') + "\"/>\n");

  struct Refused {
    const char* what;
    QByteArray content;
  };
  const Refused refused[] = {
      {"10 MB", huge}, {"nested entities", entities}, {"10,000 nested elements", nested}, {"200,000 Device", many}};
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.what);
    KnownDeviceList list;
    // A good list is read first, because only then can the checks below show that a failed read
    // leaves the former devices and requests in place.
    ASSERT_TRUE(list.read(good));
    WarningCapture capture;
    EXPECT_FALSE(list.read(writeFile(folder, "hostile.xml", c.content)));
    EXPECT_TRUE(capture.warnings().contains("DeviceHandler: Cannot init dom document!"));
    ASSERT_EQ(list.devices().size(), 1u);
    EXPECT_EQ(list.devices()[0].name, "Test Deck");
    EXPECT_EQ(list.identityRequests(), QStringList({"7E 7F 06 01"}));
  }

  // Malformed tokens are read by the rules: a request that is no hex byte text is not sent, a
  // pattern of them matches nothing.
  const std::vector<uint8_t> answer{0x7E, 0x7F, 0x06, 0x01, 0x00};
  // The last two hold the same leading bytes as the answer, but one lacks the spaces and the other
  // has one too many. A lenient reader would match them.
  for (const char* token : {"ZZ", "7E7F0601", "7E  7F"}) {
    SCOPED_TRACE(token);
    KnownDeviceList list;
    WarningCapture capture;
    // The file itself is accepted: a bad token costs only its own request or pattern, not the
    // whole list.
    ASSERT_TRUE(
        list.read(writeFile(folder, "tokens.xml",
                            knownList(" <IdRequest message=\"" + QByteArray(token) +
                                      "\"/>\n <Device name=\"T\" IdRequestAnswer=\"" + QByteArray(token) + "\"/>\n"))));
    EXPECT_TRUE(list.identityRequests().isEmpty());
    EXPECT_EQ(list.matchAnswer(answer.data(), int(answer.size())), nullptr);
  }
}

TEST(DeviceDefinition, ReadsMessagesInTheirOrderControlsAndTheFirstTranslator) {
  DeviceDefinition definition;
  ASSERT_TRUE(definition.read(QString(VELK_CONTROLLER_FIXTURES) + "/DeviceInfoFiles/TestDeck.xml"));
  // Writes each message as kind:text, so kind, text and order can be compared in one go. In the
  // lists below 0 marks a Sysex message and 1 a CC.
  auto texts = [](const std::vector<DeviceMessage>& list) {
    QStringList out;
    for (const DeviceMessage& m : list)
      out << QString("%1:%2").arg(m.kind).arg(m.text);
    return out;
  };
  EXPECT_EQ(texts(definition.init), QStringList({"0:00 20 29 02", "1:00 10 7F"})) << "Sysex before CC";
  // Release runs in the opposite order to init, so the controls are reset before the last Sysex
  // goes out.
  EXPECT_EQ(texts(definition.release), QStringList({"1:00 10 00", "0:00 20 29 03"})) << "CC released first";
  EXPECT_EQ(texts(definition.sync), QStringList({"0:00 20 29 04"}));
  ASSERT_EQ(definition.inputs.size(), 2u);
  const MIDIMessageDefinition& play = definition.inputs[0];
  EXPECT_TRUE(play.isInput);
  EXPECT_EQ(play.msgType, MIDIMessageDefinition::Note);
  EXPECT_EQ(play.name, "Play");
  EXPECT_EQ(play.defSetup, "Toggle");
  EXPECT_EQ(play.index, 11);
  EXPECT_EQ(play.channel, 1);
  EXPECT_EQ(play.feedbackIndex, 3);
  EXPECT_EQ(play.deck, 1);
  const MIDIMessageDefinition& lower = definition.inputs[1];
  // An unknown type falls back to CC and does not drop the control, so the entry still takes its
  // place in the list.
  EXPECT_EQ(lower.msgType, MIDIMessageDefinition::CC) << "\"note\" is no type";
  EXPECT_EQ(lower.index, 0) << "\"x\" is no number";
  // An absent number and an unreadable one differ: the missing channel gives -1, whereas the
  // unreadable index above gives 0.
  EXPECT_EQ(lower.channel, -1) << "absent";
  EXPECT_EQ(lower.feedbackIndex, -1);
  EXPECT_EQ(lower.deck, 0);
  ASSERT_EQ(definition.outputs.size(), 1u);
  EXPECT_FALSE(definition.outputs[0].isInput);
  EXPECT_EQ(definition.outputs[0].deck, 2);
  EXPECT_EQ(definition.translatorName, "first.so");
}

TEST(DeviceDefinition, AnIdentifiedInputLoadsItsDefinitionFromInsideTheFolderOnly) {
  QTemporaryDir folder;
  // A well-formed definition outside the assignment folder. It exists and can be read, so refusing
  // it below can only be due to where it lies.
  writeFile(folder, "x.xml", "<D><TranslatorDLL name=\"outside.so\"/></D>");
  writeFile(folder, "Assignments/DeviceInfoFiles/Good.xml", "<D><TranslatorDLL name=\"good.so\"/></D>");
  // The Up entry climbs from DeviceInfoFiles through Assignments to this x.xml, and the Root entry
  // names the same file by its absolute path. Both ways out of the folder are covered.
  writeFile(folder, "Assignments/KnownMIDIDevices.xml",
            knownList(" <Device name=\"Good Pad\" DriverNameContains=\"Good\" deviceInfo=\"Good.xml\"/>\n"
                      " <Device name=\"Lost Pad\" DriverNameContains=\"Lost\" deviceInfo=\"Missing.xml\"/>\n"
                      " <Device name=\"Up Pad\" DriverNameContains=\"Up\" deviceInfo=\"../../x.xml\"/>\n"
                      " <Device name=\"Root Pad\" DriverNameContains=\"Root\" deviceInfo=\"" +
                      folder.filePath("x.xml").toUtf8() +
                      "\"/>\n"
                      " <Device name=\"Bare Pad\" DriverNameContains=\"Bare\"/>\n"));
  HandlerTree tree;
  // Set before the analysis, since the known-device list that identifies the ports is read from
  // this folder.
  tree.handler->setAssignmentPath(folder.filePath("Assignments"));
  tree.handler->setTranslatorPath("/translators");
  for (const char* name : {"Good", "Lost", "Up", "Root", "Bare", "Plain"})
    tree.fakePorts->addDevicePort(name, true, false);
  WarningCapture capture;
  tree.handler->analyzeMidiDevices(false);
  // An identified port shows the name from the list, and "Plain", which no entry matches, keeps
  // its own. The order is that of the ports, and the input numbers used below are positions in it.
  ASSERT_EQ(tree.handler->inputDisplayNames(),
            QStringList({"Good Pad", "Lost Pad", "Up Pad", "Root Pad", "Bare Pad", "Plain"}));

  EXPECT_TRUE(tree.handler->loadDeviceInfoFor(0));
  // Joins the translator folder and the name from the definition just loaded.
  EXPECT_EQ(tree.handler->translatorPathFor(0), "/translators/good.so");

  EXPECT_TRUE(tree.handler->loadDeviceInfoFor(1)) << "a missing file still counts as loaded";
  // The empty name shows that good.so from the input before is gone, so a device with a missing
  // file does not inherit another's translator.
  EXPECT_TRUE(tree.handler->deviceDefinition().translatorName.isEmpty());
  EXPECT_TRUE(capture.warnings().contains(QString("DeviceHandler: Cannot open DeviceInfoFile %1 !")
                                              .arg(folder.filePath("Assignments") + "/DeviceInfoFiles/Missing.xml")));

  // Input 2 leaves the folder by the relative path and input 3 by the absolute one. Unlike the
  // missing file, these count as not loaded, and they give no translator path either.
  for (int input : {2, 3}) {
    SCOPED_TRACE(input);
    EXPECT_FALSE(tree.handler->loadDeviceInfoFor(input));
    EXPECT_EQ(tree.handler->translatorPathFor(input), "");
  }
  EXPECT_FALSE(tree.handler->loadDeviceInfoFor(4)) << "no definition named";
  EXPECT_FALSE(tree.handler->loadDeviceInfoFor(5)) << "not identified";
  // An index below zero, as for no input at all, is turned down like an input without a
  // definition.
  EXPECT_FALSE(tree.handler->loadDeviceInfoFor(-1));
}
