/*
 * Exercises StateMap as the place where two processes keep their properties in step: who sends
 * what, when a change is applied at once and when it waits for the peer, what is refused on
 * arrival, and how stored values, the statistics file and threads fit in. Tests with LinkedMaps
 * change one side and pump until both directions are quiet; pump() then forgets the frames, so
 * message types must be checked before it. Tests with a single map read the frames its pipe
 * recorded, so frames sent during setup have to be cleared where they would be counted.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <thread>

#include "StateTestSupport.h"
#include "common/state/translators/IntegerTranslator.h"
#include "fakes/LoopbackPipe.h"
#include "fakes/WarningCapture.h"

namespace {

// Offsets count from the start of the frame: total length at 0, message type at 4, path length at
// 8, path from 12. The frame must reach at least four bytes past the offset.
int32_t word(const QByteArray& frame, int offset) {
  return *reinterpret_cast<const int32_t*>(frame.constData() + offset);
}
// The types met here are 1 for a set, 2 for a translator command, 3 for a request and 4 for a
// state.
int messageType(const QByteArray& frame) {
  return word(frame, 4);
}
QByteArray pathOf(const QByteArray& frame) {
  return frame.mid(12, word(frame, 8));
}

TEST(StateMapLink, FirstUseSendsExactlyOneRequest) {
  LinkedMaps link;
  link.a->getProperty("/Engine/Deck1/Deck/Play");
  link.a->getProperty("/Engine/Deck1/Deck/Play");
  ASSERT_EQ(link.toB.frames.size(), 1);
  EXPECT_EQ(messageType(link.toB.frames[0]), 3);
  EXPECT_EQ(pathOf(link.toB.frames[0]), "/Engine/Deck1/Deck/Play");
  EXPECT_FALSE(link.a->hasProperty("/Other"));
  EXPECT_EQ(link.toB.frames.size(), 1);
}

TEST(StateMapLink, StringSetOnOneSideReachesTheOtherAndNotifiesOnce) {
  LinkedMaps link;
  Property* onB = link.b->getProperty("/GUI/Title");
  RecordingObserver observer;
  onB->addObserver(&observer);
  link.pump();

  Property* onA = link.a->getProperty("/GUI/Title");
  link.a->setPropertyState(onA, text("Velk"));
  link.pump();
  EXPECT_EQ(textOf(onB), "Velk");
  // One arrival gives one notice of each kind: B had no value before, so the text also brings its
  // translator.
  EXPECT_EQ(observer.count("state /GUI/Title"), 1);
  EXPECT_EQ(observer.count("translator /GUI/Title"), 1);
  EXPECT_EQ(textOf(onA), "Velk");
}

TEST(StateMapLink, FarSideFilterTurnsALocalChangeIntoARequest) {
  LinkedMaps link;
  auto [onA, onB] = link.shared("/Engine/Quit", text("standing"));
  ilx::RefPtr<ScriptedFilter> refuse(new ScriptedFilter(false));
  onB->addFilter(refuse.get());
  link.pump();
  ASSERT_EQ(onA->remoteFilterCount(), 1);

  link.toB.frames.clear();
  RecordingObserver observer;
  onA->addObserver(&observer);
  // Drops whatever adding the observer reported, so the count further down covers the answer
  // alone.
  observer.events.clear();
  link.a->setPropertyState(onA, text("changed"));
  EXPECT_EQ(textOf(onA), "standing");  // not applied before the peer answers
  ASSERT_EQ(link.toB.frames.size(), 1);
  EXPECT_EQ(messageType(link.toB.frames[0]), 1);

  link.pump();
  EXPECT_EQ(refuse->kinds, std::vector<int>{1});
  EXPECT_EQ(textOf(onB), "standing");
  EXPECT_EQ(textOf(onA), "standing");  // the standing value came back
  // The refusal sends B's value back, and A reports it once although the value is the same as
  // before.
  EXPECT_EQ(observer.count("state /Engine/Quit"), 1);

  refuse->accept = true;
  link.a->setPropertyState(onA, text("accepted"));
  link.pump();
  EXPECT_EQ(textOf(onA), "accepted");
  EXPECT_EQ(textOf(onB), "accepted");
}

TEST(StateMapLink, FilterCountsFollowOnTheFarSide) {
  LinkedMaps link;
  auto [onA, onB] = link.shared("/Engine/Deck1/Deck/TrackName", text("x"));
  ilx::RefPtr<ScriptedFilter> first(new ScriptedFilter(true));
  ilx::RefPtr<ScriptedFilter> second(new ScriptedFilter(true));
  onA->addFilter(first.get());
  onA->addFilter(second.get());
  link.pump();
  EXPECT_EQ(onB->remoteFilterCount(), 2);
  // Filter counts reach the peer as changes rather than totals, so the removal has to take one off
  // the 2 that B already holds.
  onA->removeFilter(first.get());
  link.pump();
  EXPECT_EQ(onB->remoteFilterCount(), 1);
  EXPECT_EQ(onA->localFilterCount(), 1);
}

// Local changes under every combination of local filters (L), remote filters (R) and the peer's
// filters being active (A).
TEST(StateMapLocalChange, AppliedLocallyAndSentAsTheFiltersDecide) {
  // A local refusal ends the change with nothing sent. Otherwise it goes out as a state (4) when
  // no active peer filter stands in the way, and as a set (1) when one does. In that second case
  // the local value changes at once only if a local filter accepted it: the row with L, R and A
  // applies "new" and sends 1, while the row with R and A but no L keeps "old" and sends 1.
  const struct {
    bool local;
    bool localAccepts;
    bool remote;
    bool peerActive;
    bool applied;
    int sentType;  // 0 = nothing sent
  } cases[] = {
      {false, true, false, true, true, 4},
      {true, false, false, true, false, 0},
      {true, true, false, true, true, 4},
      {true, true, true, true, true, 1},
      {true, true, true, false, true, 4},
      {false, true, true, true, false, 1},
      // Peer filters switched off (a hung peer given up): nobody would answer, so apply here.
      {false, true, true, false, true, 4},
  };
  for (const auto& c : cases) {
    LoopbackPipe pipe;
    MapWithFactory map(&pipe);
    Property* p = map->getProperty("/P");
    p->setStateRaw(text("old"));
    ilx::RefPtr<ScriptedFilter> filter(new ScriptedFilter(c.localAccepts));
    if (c.local)
      p->addFilter(filter.get());
    if (c.remote) {
      // Plays the peer's announcement of one filter, so no second map is needed to reach a remote
      // count of one.
      const int32_t plusOne = 1;
      map->receiveSetViaTranslator("/P", State(StateType::FilterCountDelta, &plusOne, 4));
    }
    map->setPeerFiltersActive(c.peerActive);
    pipe.frames.clear();
    map->setPropertyState(p, text("new"));
    const std::string label = "L" + std::to_string(c.local) + " accepts" + std::to_string(c.localAccepts) + " R" +
                              std::to_string(c.remote) + " A" + std::to_string(c.peerActive);
    EXPECT_EQ(textOf(p), c.applied ? "new" : "old") << label;
    if (c.sentType == 0) {
      EXPECT_TRUE(pipe.frames.isEmpty()) << label;
    } else {
      ASSERT_EQ(pipe.frames.size(), 1) << label;
      EXPECT_EQ(messageType(pipe.frames[0]), c.sentType) << label;
    }
  }
}

TEST(StateMapLocalChange, FirstCommandOfAnUnrequestedPropertyCarriesTheCurrentState) {
  LoopbackPipe pipe;
  MapWithFactory map(&pipe);
  Property* p = map->getProperty("/Count");
  p->setStateRaw(IntegerTranslator::createInitialState(5));
  pipe.frames.clear();
  ilx::RefPtr<IntegerTranslator> counter = p->translatorAs<IntegerTranslator>();
  counter->increment(2);
  counter->increment(3);
  std::vector<int> types;
  for (const QByteArray& frame : pipe.frames)
    types.push_back(messageType(frame));
  // The peer has not asked for /Count, so the first step is preceded by a whole state it can be
  // applied to; the second goes alone. Locally 5 + 2 + 3 makes 10.
  EXPECT_EQ(types, (std::vector<int>{4, 2, 2}));
  EXPECT_EQ(counter->value(), 10);
}

TEST(StateMapLocalChange, CommandOnAPropertyOnlyThePeerFiltersWaitsForTheAnswer) {
  LinkedMaps link;
  Property* onA = link.a->getProperty("/Count");
  Property* onB = link.b->getProperty("/Count");
  link.a->setPropertyState(onA, IntegerTranslator::createInitialState(1));
  link.pump();
  ilx::RefPtr<ScriptedFilter> accept(new ScriptedFilter(true));
  onB->addFilter(accept.get());
  link.pump();
  onA->translatorAs<IntegerTranslator>()->increment(4);
  // A has no filter of its own here, so the step stays unapplied until B has accepted it; then 1 +
  // 4 gives 5 on both sides.
  EXPECT_EQ(onA->state().read<int32_t>(0), 1);
  link.pump();
  EXPECT_EQ(onB->state().read<int32_t>(0), 5);
  EXPECT_EQ(onA->state().read<int32_t>(0), 5);
}

TEST(StateMapReceive, StateForAnUnknownPathCreatesItAndCountsThePeer) {
  LoopbackPipe pipe;
  MapWithFactory map(&pipe);
  map->receiveState("/New", text("v"));
  Property* p = map->findProperty("/New");
  ASSERT_NE(p, nullptr);
  // A state from the peer shows that it knows the path, so it counts like a request.
  EXPECT_EQ(p->peerRequestCount(), 1);
  EXPECT_EQ(textOf(p), "v");
  ASSERT_EQ(pipe.frames.size(), 1);  // its own request for the path
  EXPECT_EQ(messageType(pipe.frames[0]), 3);
}

TEST(StateMapReceive, InvalidStatesAreRefusedAndTheOldValueStays) {
  LoopbackPipe pipe;
  MapWithFactory map(&pipe);
  Property* p = map->getProperty("/Engine/Browser/Children");
  p->setStateRaw(text("good"));
  Property* number = map->getProperty("/Number");
  number->setStateRaw(IntegerTranslator::createInitialState(9));

  // Twelve bytes leave four behind the word at offset 4, which claims 1000.
  State badList(StateType::ChildList, 12);
  badList.write<int32_t>(0, 1);
  badList.write<int32_t>(4, 1000);  // entry longer than the record
  const struct {
    const char* path;
    State state;
  } cases[] = {
      {"/Engine/Browser/Children", State(20, 4)},    {"/Engine/Browser/Children", State(-10, 8)},
      {"/Engine/Browser/Children", State(1001, 12)}, {"/Engine/Browser/Children", badList},
      {"/Number", State(StateType::Integer, 2)},
  };
  WarningCapture capture;
  // Five bad states by two routes make the ten warnings expected below, and neither route may
  // touch the standing values.
  for (const auto& c : cases) {
    map->receiveState(c.path, c.state);
    map->receiveSet(c.path, c.state);
  }
  EXPECT_EQ(textOf(p), "good");
  EXPECT_EQ(number->state().read<int32_t>(0), 9);
  EXPECT_EQ(capture.warnings().size(), 10);
  EXPECT_TRUE(capture.warnings().first().startsWith(
      "virtual void __thiscall StateMap::receiveState(const char *,const class State &) Refused state for "
      "/Engine/Browser/Children: unknown type"));

  capture.clear();
  map->receiveSetViaTranslator("/Number", State(StateType::Integer, 4));
  EXPECT_EQ(capture.warnings().size(), 1);
  EXPECT_EQ(number->state().read<int32_t>(0), 9);
}

// A minimal stored file: a map from path to state.
class StoredValues : public StateDeSerializer {
public:
  explicit StoredValues(StateMap* map) : map(map) {}
  // Returning false makes createProperty() fall back to its initial value. On success this calls
  // back into the map while createProperty() is still running.
  bool restoreProperty(const std::string& path) override {
    auto it = values.find(path);
    if (it == values.end())
      return false;
    map->getProperty(path)->setState(it->second, true);
    return true;
  }
  bool restoreNode(StateNode*, bool) override { return false; }
  StateMap* map;
  std::map<std::string, State> values;
};

TEST(StateMapStored, CreatePropertyTakesTheStoredValueUnlessForced) {
  LoopbackPipe pipe;
  MapWithFactory map(&pipe);
  ilx::RefPtr<StoredValues> stored(new StoredValues(map.map.get()));
  stored->values["/Stored"] = text("from file");
  map->setDeSerializer(stored.get());

  EXPECT_EQ(textOf(map->createProperty("/Stored", text("initial"), false)), "from file");
  EXPECT_EQ(textOf(map->createProperty("/Missing", text("initial"), false)), "initial");
  // The property already holds the stored text by now, and forcing replaces it.
  EXPECT_EQ(textOf(map->createProperty("/Stored", text("forced"), true)), "forced");
  map->setDeSerializer(nullptr);
  EXPECT_FALSE(map->restoreState("/Stored"));
}

TEST(StateMapStatistics, ListsPathsWithoutTranslatorInByteOrder) {
  MapWithFactory map(nullptr);
  for (const char* path : {"/b", "/B", "/a/x", "/with"})
    map->getProperty(path);
  // Giving /with a text gives it a translator, which keeps it out of the list. Byte order puts B
  // (42 hex) before a and b, so /B comes first.
  map->getProperty("/with")->setStateRaw(text("t"));
  QTemporaryDir folder;
  const QString file = QDir(folder.path()).filePath("StateMapStatistics.txt");
  ASSERT_TRUE(map->writeStatisticsTo(file));
  QFile read(file);
  ASSERT_TRUE(read.open(QIODevice::ReadOnly));
  EXPECT_EQ(read.readAll(),
            QByteArray("Properties without a translor:\n\n\t/B\n\t/a/x\n\t/b\nProperties without a translor END"));
  EXPECT_FALSE(map->writeStatisticsTo(QDir(folder.path()).filePath("missing/StateMapStatistics.txt")));
}

// writeStatistics() finds its folder through the application settings: for the length of a test
// this process's user settings live in a temporary folder of their own.
class StateMapStatisticsSetting : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(config.isValid());
    ASSERT_TRUE(folder.isValid());
    // The path is process-wide and applies to QSettings objects created from now on, so it must be
    // set before setApplicationPath() or writeStatistics() opens the settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
  }
  void TearDown() override {
    // Without this, later tests would look for settings in a folder that QTemporaryDir has
    // deleted.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
  }
  static void setApplicationPath(const QString& path) {
    QSettings settings("Corvane", "Velk");
    settings.setValue("ApplicationPath", path);
    settings.sync();
  }
  static QByteArray readAll(const QString& fileName) {
    QFile file(fileName);
    // The marker keeps a missing file apart from an empty one in a failed comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<cannot open>");
  }
  QString inFolder(const QString& name) const { return QDir(folder.path()).filePath(name); }

  // Kept apart from the other folder, whose listing the tests compare and which must therefore
  // hold no settings file.
  QTemporaryDir config;
  QTemporaryDir folder;
  MapWithFactory map{nullptr};
};

// The file goes inside the application folder, whether or not the setting ends with a separator.
TEST_F(StateMapStatisticsSetting, FileIsWrittenInsideTheApplicationFolder) {
  for (const char* path : {"/b", "/B", "/a/x", "/with"})
    map->getProperty(path);
  map->getProperty("/with")->setStateRaw(text("t"));
  ASSERT_TRUE(QDir().mkdir(inFolder("Velk")));
  const QString file = inFolder("Velk/StateMapStatistics.txt");
  // Joining folder and name without a separator would give VelkStateMapStatistics.txt next to the
  // folder, which the final listing would show.
  for (const QString& setting : {inFolder("Velk") + "/", inFolder("Velk")}) {
    setApplicationPath(setting);
    map->writeStatistics();
    EXPECT_EQ(readAll(file),
              QByteArray("Properties without a translor:\n\n\t/B\n\t/a/x\n\t/b\nProperties without a translor END"))
        << setting.toStdString();
    // A file left from the first setting would let the second pass without writing anything.
    QFile::remove(file);
  }
  // Nothing was written beside the folder.
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Velk"});
}

TEST_F(StateMapStatisticsSetting, FileThatCannotBeOpenedIsNotWritten) {
  map->getProperty("/x");
  // A folder that does not exist, and a folder where the file would have to be.
  ASSERT_TRUE(QDir().mkpath(inFolder("blocked/StateMapStatistics.txt")));
  // The call reports nothing to the test, so the outcome is read from the disk: the missing folder
  // stays missing, and the directory bearing the file's name stays an empty directory.
  for (const QString& setting : {inFolder("missing"), inFolder("blocked")}) {
    setApplicationPath(setting);
    map->writeStatistics();
  }
  EXPECT_FALSE(QFileInfo::exists(inFolder("missing")));
  EXPECT_TRUE(QFileInfo(inFolder("blocked/StateMapStatistics.txt")).isDir());
  EXPECT_TRUE(QDir(inFolder("blocked/StateMapStatistics.txt")).isEmpty());
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"blocked"});
}

TEST(StateMapThreads, ConcurrentLookupsCreateEachPathOnce) {
  MapWithFactory map(nullptr);
  std::vector<std::thread> threads;
  // Sized before the threads start, and each thread appends to its own entry, so no lock is needed
  // here.
  std::vector<std::vector<Property*>> seen(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i)
        seen[t].push_back(map->getProperty("/Engine/P" + std::to_string(i)));
    });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(map->paths().size(), 500u);
  // Equal lists mean equal pointers in the same order: a path created twice would show up as two
  // different properties.
  for (int t = 1; t < 4; ++t)
    EXPECT_EQ(seen[t], seen[0]);
}

TEST(StateMapThreads, DirectThreadsAreTheRegisteredOnes) {
  MapWithFactory map(nullptr);
  map->registerOwnerThread();
  map->registerOwnerThread();
  EXPECT_TRUE(map->isDirectThread());
  EXPECT_EQ(map->ownerThread(), std::this_thread::get_id());
  // Starts as true so that the check fails unless the other thread really stored its answer.
  bool otherIsDirect = true;
  std::thread([&] {
    otherIsDirect = map->isDirectThread();
    map->setRealTimeThread();
  }).join();
  EXPECT_FALSE(otherIsDirect);
  EXPECT_NE(map->realTimeThread(), std::this_thread::get_id());
}

}  // namespace
