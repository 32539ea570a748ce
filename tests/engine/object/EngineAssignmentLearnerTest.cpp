// The assignment learner as the program's factory makes it during the engine's start-up: the node
// /Engine/AssignmentLearner, whose default lookups read "DefaultAssignments.xml" in the location
// "AssignmentPath".
#include <gtest/gtest.h>

#include <QDir>

#include "EngineTestHarness.h"
#include "common/state/translators/ChildListTranslator.h"
#include "engine/controllers/AssignmentLearner.h"
#include "engine/controls/ControlStates.h"
#include "engine/device/VelkComponentFactory.h"

namespace EngineTest {
namespace {

/// The recording parts, with the program's own learner.
class ProgramLearnerFactory : public RecordingComponentFactory {
public:
  using RecordingComponentFactory::RecordingComponentFactory;
  void createAssignmentLearner(VelkEngine* engine, StateMap* stateMap, const QString& assignmentFolder) override {
    program.createAssignmentLearner(engine, stateMap, assignmentFolder);
  }
  VelkComponentFactory program;
};

TEST(EngineAssignmentLearner, TheStartUpPutsTheLearnerBelowTheEngineWithTheAssignmentFolder) {
  HarnessOptions options;
  ProgramLearnerFactory* factory = nullptr;
  options.factory = [&factory](std::shared_ptr<EngineComponentRecord> record) {
    factory = new ProgramLearnerFactory(record);
    return factory;
  };
  EngineHarness harness(options);
  harness.startUp();
  ASSERT_TRUE(harness.engine->isInitialised());
  ASSERT_TRUE(factory && factory->program.learner());
  const QString folder = Velk::textOf(harness.property("/Engine/Locations/AssignmentPath"));
  EXPECT_EQ(factory->program.learner()->defaultAssignmentsPath(), folder + "/DefaultAssignments.xml");
  EXPECT_TRUE(harness.property("/Engine/children")->childListTranslator()->children().contains("AssignmentLearner"));
  EXPECT_EQ(Velk::textOf(harness.property("/Engine/AssignmentLearner/TestDaClearNames")), "Clear Name");
}

}  // namespace
}  // namespace EngineTest
