// A key learned in the running program: `Velk -engine` on the run's JACK dummy server, the fake
// panel asks the learner for a target and sends key records on pipe 2 as the panel's keyboard
// handler does. The learned key drives the target at once, the keyboard file keeps it, and a second
// run drives the target with the same key without a learn.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include "ProgramRun.h"
#include "common/keyboard/KeyEventRecord.h"
#include "common/state/translators/TwoStateTranslator.h"

namespace {

const std::string kPlay = "/Engine/Deck1/Deck/Play";
const std::string kLearnPath = "/Engine/AssignmentLearner/LearnPath";
constexpr int kScanCodeOfP = 33;  // the X keycode of P

bool on(const PanelFrame& frame) {
  return TwoStateTranslator::isValidState(frame.state) &&
         frame.state.read<uint8_t>(TwoStateTranslator::StateOffset) != 0;
}

class KeyLearnRun : public ProgramRun {
protected:
  QString keyboardFile() const {
    return QString::fromStdString(scratchFolder()) + "/data/Corvane/Velk/UserAssignmentFiles/KeyboardAssignments.xml";
  }
  /// The engine log's lines about keys and learning.
  std::string keyLines() {
    QStringList lines = logText("VelkEngine.log").split('\n');
    return lines.filter(QRegularExpression("Keyboard|Learner|keyboard")).join('\n').right(4000).toStdString();
  }
  void typeP() {
    _panel->sendKey(Velk::KeyEventRecord::kPress, Qt::Key_P, kScanCodeOfP);
    _panel->sendKey(Velk::KeyEventRecord::kRelease, Qt::Key_P, kScanCodeOfP);
  }
};

TEST_F(KeyLearnRun, AKeyLearnedInOneRunDrivesItsTargetInTheNext) {
  ShellTest::SharedJackServer server;
  const size_t logAtStart = server.serverLog().size();
  ASSERT_NO_FATAL_FAILURE(startEngine());

  _panel->setText(kLearnPath, QString::fromStdString(kPlay));
  ASSERT_TRUE(_panel->waitFor(kLearnPath, [](const PanelFrame& f) { return f.text() == "/Engine/Deck1/Deck/Play"; }));
  typeP();
  ASSERT_TRUE(_panel->waitFor(kLearnPath, [](const PanelFrame& f) { return f.text().isEmpty(); })) << "the learn ends\n"
                                                                                                   << keyLines();
  ASSERT_FALSE(_panel->isOn(kPlay)) << "the learning key does not act";

  typeP();
  ASSERT_TRUE(_panel->waitFor(kPlay, on)) << logText("VelkEngine.log").right(4000).toStdString();
  ASSERT_EQ(quit(), 0);

  QFile file(keyboardFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << keyboardFile().toStdString();
  const QByteArray saved = file.readAll();
  EXPECT_TRUE(saved.contains("DestinationPath=\"/Engine/Deck1/Deck/Play\"")) << saved.toStdString();
  EXPECT_TRUE(saved.contains("Key=\"33\"")) << saved.toStdString();
  EXPECT_TRUE(saved.contains("UseScanCode=\"True\"")) << "a key with a scan code is learned by it\n"
                                                      << saved.toStdString();

  ASSERT_NO_FATAL_FAILURE(startEngine());
  ASSERT_FALSE(_panel->isOn(kPlay));
  typeP();
  ASSERT_TRUE(_panel->waitFor(kPlay, on)) << logText("VelkEngine.log").right(4000).toStdString();
  EXPECT_TRUE(_panel->text(kLearnPath).isEmpty()) << "no learn was needed";
  EXPECT_EQ(quit(), 0);

  const int velkOverruns = ShellTest::JackServer::overrunCycles(server.serverLog().substr(logAtStart), "JUCEJack");
  std::printf("Velk overran %d cycle(s)\n", velkOverruns);
  EXPECT_LE(velkOverruns, 2);
}

}  // namespace
