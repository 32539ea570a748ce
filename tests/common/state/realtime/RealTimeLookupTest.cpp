// The audio thread's look-ups of paths: a path that is there is found without the map's lock, also
// while the engine thread creates others; a path that is not is refused, counted and warned about,
// never created.

#include <gtest/gtest.h>

#include "RealTimeTestSupport.h"
#include "fakes/WarningCapture.h"

namespace {

// The audio thread looks paths up without the map's lock, while the engine thread creates them:
// until a path is there it gets the refused property, from then on the property made for it.
TEST(RealTimeLookup, TheAudioThreadFindsPropertiesAsTheyAreCreated) {
  constexpr int kPaths = 2000;
  RealTimeMap engine;
  std::vector<std::string> paths;
  for (int i = 0; i < kPaths; ++i)
    paths.push_back("/Engine/Deck" + std::to_string(i % 4) + "/Control" + std::to_string(i));
  std::vector<Property*> found(kPaths, nullptr);
  TestThread audio;
  audio.start([&] {
    engine->setRealTimeThread();
    for (int i = 0; i < kPaths; ++i) {
      Property* property;
      while ((property = engine->getProperty(paths[i])) == engine->refusedProperty())
        std::this_thread::yield();
      found[i] = property;
    }
  });
  std::vector<Property*> made;
  for (const std::string& path : paths)
    made.push_back(engine->getProperty(path));
  audio.wait();
  EXPECT_EQ(found, made);
  for (int i = 0; i < kPaths; ++i)
    ASSERT_EQ(found[i]->path(), paths[i]);
}

// Deck code that asks the audio thread's map for a path nobody made yet gets the map's detached
// refused property; the path is not created, nothing is sent, and the engine thread warns once.
TEST(RealTimeLookup, AnUnknownPathOnTheAudioThreadIsRefusedCountedAndWarned) {
  RealTimeMap engine(RealTimeThreadStateMap::kRealTimeQueueCapacity, new TranslatorFactory);
  Property* play = engine.property("/Engine/Deck1/Deck/Play", integer(0));
  const std::string unknown = "/Engine/Deck1/Deck/AFreshlyInventedControlOfTheAudioThread";
  const std::string alsoUnknown = "/Engine/Deck2/Deck/AnotherControlNobodyMade";
  WarningCapture warnings;
  TestThread audio;
  struct {
    Property* known;
    Property* byText;
    Property* byString;
    Property* created;
    bool has;
    Property* found;
  } seen{};
  audio.run([&] {
    engine->setRealTimeThread();
    seen.known = engine->getProperty("/Engine/Deck1/Deck/Play");
    seen.byText = engine->getProperty(unknown.c_str());
    seen.byString = engine->getProperty(alsoUnknown);
    seen.created = engine->createProperty(unknown, integer(7), true);
    seen.has = engine->hasProperty(unknown.c_str());
    seen.found = engine->findProperty(unknown);
  });

  EXPECT_EQ(seen.known, play);  // a path that is there is found
  EXPECT_FALSE(seen.has);
  EXPECT_EQ(seen.found, nullptr);
  Property* refused = engine->refusedProperty();
  for (Property* property : {seen.byText, seen.byString, seen.created})
    EXPECT_EQ(property, refused);
  EXPECT_TRUE(refused->state().isNone());  // createProperty stored nothing in it
  EXPECT_EQ(refused->translator(), nullptr);
  EXPECT_EQ(refused->stateMap(), nullptr);
  EXPECT_EQ(engine->refusedRealTimeLookups(), 3);
  EXPECT_EQ(engine->paths(), std::vector<std::string>{"/Engine/Deck1/Deck/Play"});
  EXPECT_TRUE(engine.pipe.frames.isEmpty());   // no request
  EXPECT_TRUE(warnings.warnings().isEmpty());  // the audio thread does not write the log

  engine->processQueues();
  ASSERT_EQ(warnings.warnings().size(), 1) << warnings.warnings().join("\n").toStdString();
  const QString warning = warnings.warnings().first();
  EXPECT_TRUE(warning.contains("Refused 3 look-ups of unknown paths on the real-time thread")) << warning.toStdString();
  EXPECT_TRUE(warning.contains(QString::fromStdString(unknown))) << warning.toStdString();
  engine->processQueues();
  EXPECT_EQ(warnings.warnings().size(), 1);  // reported once

  // The engine thread creates the path as always, and the audio thread finds it from then on.
  Property* made = engine->getProperty(unknown);
  EXPECT_NE(made, refused);
  EXPECT_EQ(takeFrames(engine.pipe), std::vector<std::string>{"3 " + unknown});
  Property* foundLater = nullptr;
  audio.run([&] { foundLater = engine->getProperty(unknown.c_str()); });
  EXPECT_EQ(foundLater, made);
  EXPECT_EQ(engine->refusedRealTimeLookups(), 3);
}

// A host may run the audio blocks on the engine thread itself (tests do): that thread writes the
// pipe directly anyway, so it still creates properties.
TEST(RealTimeLookup, AnOwnerThreadThatRunsTheAudioBlocksStillCreates) {
  RealTimeMap engine;
  engine->setRealTimeThread();
  Property* made = engine->getProperty("/Engine/Deck1/Deck/MadeOnTheEngineThread");
  EXPECT_NE(made, engine->refusedProperty());
  EXPECT_EQ(takeFrames(engine.pipe), std::vector<std::string>{"3 /Engine/Deck1/Deck/MadeOnTheEngineThread"});
  EXPECT_EQ(engine->refusedRealTimeLookups(), 0);
}

}  // namespace
