#include <gtest/gtest.h>

#include <QBuffer>
#include <cstring>
#include <limits>

#include "SamplerTree.h"
#include "common/state/files/StateSerializer.h"
#include "common/state/files/StateXmlDocument.h"
#include "common/state/files/StateXmlFormat.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "fakes/WarningCapture.h"
#include "platform/files/FolderListing.h"
#include "platform/files/NativeNames.h"
#include "support/RawNames.h"

namespace SampleSetTestLocal {

using Lines = std::vector<std::string>;

// Four samplers: kick (with its analysis file), a looping half-volume loop at speed x2, an empty
// one, and a snare without analysis file.
struct SetFixture : ::testing::Test {
  SetFixture() {
    kick = tree.file("old/kick.wav", "kick");
    kickAnalysis = tree.file("old/kick.vkd", "kick analysis");
    loop = tree.file("old/loop.wav", "loop");
    snare = tree.file("other/snare.wav", "snare");
    tree.setText(0, "SampleName", kick);
    tree.setText(1, "SampleName", loop);
    tree.set(1, "Loop", true);
    tree.setValue(1, "Volume", 0.5f);
    Velk::setSelectedEntry(tree.state(1, "Speed"), 2);
    tree.setText(3, "SampleName", snare);
    tree.log.clear();
  }

  void save(const QString& file) { Velk::setText(tree.rackState("SaveBank"), file); }
  void load(const QString& file) { Velk::setText(tree.rackState("LoadBank"), file); }
  QString currentFolder() { return Velk::textOf(tree.rackState("CurrentFolder")); }

  /// The saved file's elements as "tag name" lines, depth-first, indented by level.
  static QStringList outline(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
      return {};
    QString error;
    std::unique_ptr<StateXmlElement> root = parseStateXml(&file, StateXml::kLimits, &error);
    if (!root)
      return {error};
    QStringList lines = {root->tag + " " + root->attribute("rev")};
    std::function<void(const StateXmlElement&, int)> walk = [&](const StateXmlElement& element, int depth) {
      for (const StateXmlElement& child : element.children) {
        lines << QString(depth * 2, ' ') + child.tag + " " + child.attribute("name");
        walk(child, depth + 1);
      }
    };
    walk(*root, 0);
    return lines;
  }

  SamplerTree tree;
  QString kick, kickAnalysis, loop, snare;
};

TEST_F(SetFixture, SavingWritesTheSamplersAndCopiesTheirSamplesOnce) {
  const QString set = tree.dir("sets/party.ssb");
  const QString samples = tree.dir("sets/party Samples");
  QDir().mkpath(tree.dir("sets"));
  save(set);
  EXPECT_EQ(Velk::textOf(tree.rackState("SaveBank")), "");
  EXPECT_EQ(currentFolder(), samples + "/");
  QStringList expected = {"VelkStateXML 2.0.0", "subset Samplers", "  state CurrentFolder"};
  for (int index = 1; index <= 4; ++index) {
    expected << QString("  node Sampler%1").arg(index);
    for (const char* name : {"SampleName", "Loop", "Volume", "Speed"})
      expected << QString("    state ") + name;
  }
  EXPECT_EQ(outline(set), expected);
  EXPECT_EQ(QDir(samples).entryList(QDir::Files, QDir::Name),
            QStringList({"kick.vkd", "kick.wav", "loop.wav", "snare.wav"}));
  EXPECT_EQ(SamplerTree::contentOf(samples + "/kick.vkd"), "kick analysis");

  // A second save copies nothing: what the folder holds is never replaced.
  tree.file("old/kick.wav", "kick, edited");
  save(set);
  EXPECT_EQ(SamplerTree::contentOf(samples + "/kick.wav"), "kick");

  // The extension is compared with regard to case.
  save(tree.dir("sets/other.SSB"));
  EXPECT_EQ(Velk::textOf(tree.rackState("SaveBank")), tree.dir("sets/other.SSB"));
  EXPECT_FALSE(QFileInfo::exists(tree.dir("sets/other.SSB")));
  EXPECT_FALSE(QFileInfo::exists(tree.dir("sets/other Samples")));
}

TEST_F(SetFixture, LoadingRestoresTheSamplersFromTheSetsCopies) {
  const QString set = tree.dir("party.ssb");
  save(set);
  // The samplers change, and the original samples go away.
  tree.setText(0, "SampleName", snare);
  tree.setText(1, "SampleName", snare);  // loop, volume and speed go back with the new sample
  tree.setText(3, "SampleName", QString());
  Velk::setText(tree.rackState("CurrentFolder"), tree.dir("elsewhere"));
  QFile::remove(kick);
  QFile::remove(loop);
  tree.log.clear();

  load(set);
  EXPECT_EQ(Velk::textOf(tree.rackState("LoadBank")), "");
  const QString copies = tree.dir("party Samples");
  EXPECT_EQ(currentFolder(), copies + "/");
  EXPECT_EQ(tree.rackCalls("setSamplerName"),
            Lines({"rack.setSamplerName 0 " + (copies + "/kick.wav").toStdString(),
                   "rack.setSamplerName 1 " + (copies + "/loop.wav").toStdString(),
                   "rack.setSamplerName 3 " + (copies + "/snare.wav").toStdString()}));
  EXPECT_TRUE(tree.on(1, "Loop"));
  EXPECT_EQ(tree.value(1, "Volume"), 0.5f);
  ilx::RefPtr<StringListTranslator> speed = tree.state(1, "Speed")->translatorAs<StringListTranslator>();
  ASSERT_NE(speed, nullptr);
  EXPECT_EQ(speed->string(), "x2");
  const Lines speeds = tree.rackCalls("setSpeed 1");
  ASSERT_FALSE(speeds.empty());
  EXPECT_EQ(speeds.back(), "rack.setSpeed 1 2");
  EXPECT_FALSE(tree.on(0, "Loop"));
  EXPECT_EQ(tree.map->deSerializer(), nullptr);  // the set's reader served this load only
}

TEST_F(SetFixture, UnusableSetsRestoreNothing) {
  const QString set = tree.dir("party.ssb");
  save(set);
  QByteArray content = SamplerTree::contentOf(set);
  const QString otherRevision = tree.file("old.ssb", QByteArray(content).replace("rev=\"2.0.0\"", "rev=\"1.0.0\""));
  const QString otherRoot = tree.file("root.ssb", QByteArray(content).replace("VelkStateXML", "Snapshot"));
  // A state file of another part of the tree, named like a set.
  const QString otherSubtree = tree.dir("sampler.ssb");
  ASSERT_TRUE(StateSerializer(tree.map.map.get()).write(otherSubtree, "/Engine/Samplers/Sampler1/"));
  tree.setText(0, "SampleName", snare);
  tree.log.clear();
  for (const QString& file : {otherRevision, otherRoot, otherSubtree}) {
    WarningCapture capture;
    load(file);
    EXPECT_EQ(Velk::textOf(tree.rackState("LoadBank")), "");  // emptied before the reader looked
    EXPECT_FALSE(capture.warnings().isEmpty());
  }
  EXPECT_TRUE(tree.log.lines().empty());
  EXPECT_EQ(tree.text(0, "SampleName"), snare);

  // Texts that name no set stay where they are.
  for (const QString& text : {tree.file("party.SSB", content), tree.dir("missing.ssb"), tree.dir("party Samples")}) {
    load(text);
    EXPECT_EQ(Velk::textOf(tree.rackState("LoadBank")), text);
  }
  EXPECT_TRUE(tree.log.lines().empty());
}

// A set whose stored value of one state of the first sampler was replaced by value (the normalized
// float of the state's layout).
QString damagedSet(SamplerTree& tree, const QString& set, const char* state, float value) {
  QByteArray content = SamplerTree::contentOf(set);
  const int node = content.indexOf("name=\"Sampler1\"");
  const int element = content.indexOf(QByteArray("name=\"") + state + '"', node);
  const int start = content.indexOf("<![CDATA[", element) + 9;
  const int end = content.indexOf("]]>", start);
  if (node < 0 || element < 0 || start < 9 || end < 0)
    return QString();
  QByteArray bytes = QByteArray::fromBase64(content.mid(start, end - start).trimmed());
  if (bytes.size() < NormalizedFloatTranslator::ValueOffset + 4)
    return QString();
  std::memcpy(bytes.data() + NormalizedFloatTranslator::ValueOffset, &value, sizeof value);
  content.replace(start, end - start, bytes.toBase64());
  return tree.file(QString("damaged/%1 %2.ssb").arg(state).arg(double(value)), content);
}

TEST_F(SetFixture, StoredValuesOutsideTheirRangeAreClampedWithAWarning) {
  const QString set = tree.dir("party.ssb");
  save(set);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* state;
    float stored;
    float value;       // the state's value after the load
    std::string call;  // the rack's last call for the state
    bool warned;
  } cases[] = {
      {"Volume", 4.1e20f, 1.0f, "rack.setVolume 0 1", true},    {"Volume", -0.25f, 0.0f, "rack.setVolume 0 0", true},
      {"Volume", nan, 1.0f, "rack.setVolume 0 1", true},  // the control's default
      {"Volume", 0.25f, 0.25f, "rack.setVolume 0 0.25", false}, {"Speed", inf, 1.0f, "rack.setSpeed 0 2", true},
      {"Speed", -inf, 0.0f, "rack.setSpeed 0 0.5", true},       {"Speed", nan, 0.5f, "rack.setSpeed 0 1", true},
      {"Speed", 0.75f, 0.75f, "rack.setSpeed 0 1.5", false},
  };
  for (const Case& c : cases) {
    const QString damaged = damagedSet(tree, set, c.state, c.stored);
    ASSERT_FALSE(damaged.isEmpty()) << c.state;
    // A change first, so that the set's value is a change of its own.
    tree.setValue(0, c.state, 0.6f);
    tree.log.clear();
    WarningCapture capture;
    load(damaged);
    const std::string name = std::string(c.state) + " " + std::to_string(c.stored);
    EXPECT_EQ(tree.value(0, c.state), c.value) << name;
    const Lines calls = tree.rackCalls(std::string(c.state == std::string("Volume") ? "setVolume" : "setSpeed") + " 0");
    ASSERT_FALSE(calls.empty()) << name;
    EXPECT_EQ(calls.back(), c.call) << name;
    for (const std::string& call : calls) {
      EXPECT_EQ(call.find("inf"), std::string::npos) << name << ": " << call;
      EXPECT_EQ(call.find("nan"), std::string::npos) << name << ": " << call;
    }
    EXPECT_EQ(capture.warnings().filter("lies outside 0..1").size(), c.warned ? 1 : 0) << name;
  }
}

TEST_F(SetFixture, TheAutoSaveKeepsTheEarlierCopiesAsideBeforeItSaves) {
  const QString base = tree.dir("AutoSave/autosave Samples");
  tree.file("AutoSave/autosave Samples/old.wav", "old");
  tree.file("AutoSave/autosave Samples/kick.wav", "an earlier kick");
  tree.file("AutoSave/autosave Samples/.hidden.wav", "hidden");
  // An earlier sample whose name is no valid UTF-8.
  const QByteArray raw = TestSupport::rawPath(base, "D\xe9j\xe0.wav");
  ASSERT_TRUE(TestSupport::writeRawFile(raw, "an earlier loop"));
  QDir().mkpath(base + "(2)");
  Velk::setSwitch(tree.rackState("AutoSave"), true);
  Velk::setSwitch(tree.rackState("AutoSave"), false);

  QStringList aside = Velk::listFolder(base + "(3)", Velk::FolderEntries::Files, {}, Velk::HiddenEntries::Listed);
  aside.sort();
  EXPECT_EQ(aside, QStringList({".hidden.wav", Velk::decodeFileName("D\xe9j\xe0.wav"), "kick.wav", "old.wav"}));
  EXPECT_EQ(SamplerTree::contentOf(base + "(3)/kick.wav"), "an earlier kick");
  EXPECT_EQ(TestSupport::readRawFile(TestSupport::rawPath(base + "(3)", "D\xe9j\xe0.wav")), "an earlier loop");
  EXPECT_TRUE(QDir(base + "(2)").isEmpty());
  // The set itself, with what was not there yet added and nothing replaced.
  EXPECT_TRUE(QFileInfo(tree.dir("AutoSave/autosave.ssb")).isFile());
  QStringList kept = Velk::listFolder(base, Velk::FolderEntries::Files, {}, Velk::HiddenEntries::Listed);
  kept.sort();
  EXPECT_EQ(kept, QStringList({".hidden.wav", Velk::decodeFileName("D\xe9j\xe0.wav"), "kick.vkd", "kick.wav",
                               "loop.wav", "old.wav", "snare.wav"}));
  EXPECT_EQ(SamplerTree::contentOf(base + "/kick.wav"), "an earlier kick");
  EXPECT_EQ(currentFolder(), base + "/");
}

TEST_F(SetFixture, FailedCopiesFoldersAndWritesAreLoggedAndTheOldSetKept) {
  // A set below a regular file: neither the sample folder nor the set can be made.
  tree.file("blocker", "not a folder");
  {
    WarningCapture capture;
    save(tree.dir("blocker/party.ssb"));
    EXPECT_EQ(Velk::textOf(tree.rackState("SaveBank")), "");
    const QString all = capture.warnings().join("\n");
    EXPECT_TRUE(all.contains("could not create the sample set folder")) << qPrintable(all);
    EXPECT_TRUE(all.contains("could not be saved")) << qPrintable(all);
  }

  // A save that cannot write the whole subtree keeps the set saved before, and its copies.
  const QString set = tree.dir("party.ssb");
  save(set);
  const QByteArray before = SamplerTree::contentOf(set);
  ASSERT_FALSE(before.isEmpty());
  tree.map->getProperty("/Engine/Samplers/Sampler4/children")->setStateRaw(IntegerTranslator::createInitialState(1));
  {
    WarningCapture capture;
    save(set);
    EXPECT_TRUE(capture.warnings().join("\n").contains("could not be saved"));
  }
  EXPECT_EQ(SamplerTree::contentOf(set), before);
  EXPECT_TRUE(QFileInfo(tree.dir("party Samples/kick.wav")).isFile());

  // A sample that cannot be copied is logged; the others are copied all the same.
  QFile::remove(kick);
  QDir().mkpath(tree.dir("fresh"));
  WarningCapture capture;
  save(tree.dir("fresh/set.ssb"));
  EXPECT_TRUE(capture.warnings().join("\n").contains("could not copy"));
  EXPECT_TRUE(QFileInfo(tree.dir("fresh/set Samples/loop.wav")).isFile());
}

}  // namespace SampleSetTestLocal
