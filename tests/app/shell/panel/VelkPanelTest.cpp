// The panel's link to the engine over a real ReWire port "Velk" in a private runtime folder, with
// the engine's end played by the test: the GUI root is built once, from the GUI state file of the
// folder the engine names, and the file is written again when the quit turns on, or a warning
// says why not.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QToolTip>
#include <QtEndian>
#include <functional>
#include <memory>

#include "PipeLinkEnd.h"
#include "app/panel/Sampler.h"
#include "app/panel/VelkScriptRoot.h"
#include "app/panel/WaveformRequestWriter.h"
#include "app/shell/panel/VelkGUI.h"
#include "app/shell/panel/VelkPanel.h"
#include "app/shell/panel/VelkStyle.h"
#include "common/state/StateMap.h"
#include "common/state/StateNode.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/files/StateSerializer.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "common/transport/ReWireMessageHandler.h"
#include "fakes/WarningCapture.h"
#include "platform/rewire/ReWire.h"
#include "support/ScopedEnvironment.h"

namespace {

using Velk::ReWireMessageHandler;
using Velk::ReWireMessageHandlerManager;

// Plays the engine's end for a real VelkPanel: SetUp creates the ReWire device with four pipes,
// and a state map held here takes the engine's part. A test makes the panel, names a state folder
// through that map and then calls waitFor, which serves both ends in one thread until the expected
// effect shows. The engine's side takes in state messages only while waitFor runs. Quit and folder
// changes are made on the engine's map and judged by what the panel builds, writes or warns about.
class VelkPanelTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    runtimeDir = std::make_unique<ScopedEnvironment>("XDG_RUNTIME_DIR", folder.path().toUtf8());
    // QSettings objects that already exist ignore a new path, so it is set before the first one is
    // made below.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.filePath("config"));
    QDir().mkpath(folder.filePath("app"));
    ASSERT_TRUE(QFile::link(VELK_SKINS_DIR, folder.filePath("app/Skins")));
    // The slash at the end matches the form in which the tests pass the folder to the panel's
    // constructor.
    QSettings("Corvane", "Velk").setValue("ApplicationPath", folder.filePath("app") + "/");
    QDir().mkpath(stateFolder());

    ASSERT_EQ(RWDOpenImp(), kRWOK);
    ASSERT_EQ(RWPOpen(), kRWOK);
    const RWPipeInfo pipes[4] = {{12, 65535, 65535}, {12, 32768, 32768}, {12, 32768, 32768}, {12, 65535, 65535}};
    ASSERT_EQ(RWDComCreateImp("Velk", 4, pipes, &engineHandle), kRWOK);
    // Handlers for all four pipes exist, each with its protocol, before the connection handle is
    // set; pipe 3 alone speaks the waveform protocol.
    engine = std::make_unique<ReWireMessageHandlerManager>(ReWireMessageHandler::EngineSide, &engineEnd);
    for (int pipe = 0; pipe < 4; ++pipe)
      engine->createHandler(pipe)->setProtocolType(pipe == 3 ? ReWireMessageHandler::WaveformProtocol
                                                             : ReWireMessageHandler::RegularProtocol);
    engine->setConnectionHandle(engineHandle);
    engineMap = new StateMap(new TranslatorFactory, &engineEnd);
    // Starts switched off, so that the first setQuit(true) is a real change.
    quit = engineMap->createProperty("/Engine/Quit", ActionTriggerTranslator::createInitialState(false, false, "", ""),
                                     true);
  }
  void TearDown() override {
    // The panel goes first, while the device it is connected to still exists. The engine's map and
    // handlers follow, then the device, and the two libraries close in the reverse order of their
    // opening.
    panel.reset();
    engineMap = nullptr;
    for (int pipe = 0; pipe < 4; ++pipe)
      engine->removeHandler(pipe);
    RWDComDestroyImp(engineHandle);
    RWPClose();
    RWDCloseImp();
    QFile::remove(folder.filePath("config/Corvane/Velk.conf"));
  }

  QString stateFolder() const { return folder.filePath("state"); }
  QString guiStateFile() const { return stateFolder() + "/VelkGuiState.xml"; }
  // The path is given twice: as the initial state for a property not there yet, and through
  // setState for later calls, when the property exists and has to change.
  void nameStateFolder(const QString& path) {
    engineMap->createProperty("/Engine/Locations/StatePath", StringTranslator::createInitialState(path.toUtf8()), true)
        ->setState(StringTranslator::createInitialState(path.toUtf8()), true);
  }
  void setQuit(bool on) { quit->setState(ActionTriggerTranslator::createInitialState(on, false, "", ""), true); }
  /// Serves the engine's side and the panel's events until the condition holds.
  bool waitFor(const std::function<bool()>& condition) {
    const QDeadlineTimer deadline(10000);
    // The condition is tested before the deadline, so one that already holds returns true without
    // a single round of service.
    while (!condition()) {
      if (deadline.hasExpired())
        return false;
      // State messages are served on pipes 0 and 1 only. The order matters: the bytes are
      // collected, parsed into messages and then applied to the engine's map.
      for (int pipe = 0; pipe < 2; ++pipe) {
        ReWireMessageHandler* handler = engine->handler(pipe);
        handler->collectData();
        handler->messageHandler().parseIncoming();
        engineMap->processMessageHandler(&handler->messageHandler(), -1);
      }
      // Runs the panel's half in this same thread, for about 5 ms at most, so neither side may
      // block waiting for the other.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::msleep(1);
    }
    return true;
  }
  // A missing property or translator counts as not hidden, so the caller's check fails instead of
  // the test crashing.
  bool panelHidesMixer() {
    Property* hideMixer = panel->stateMap()->findProperty("/GUI/HideMixer");
    ilx::RefPtr<TwoStateTranslator> state = hideMixer ? hideMixer->translatorAs<TwoStateTranslator>() : nullptr;
    return state && state->state();
  }

  // Declared first and so destroyed last, after the objects that work inside it.
  QTemporaryDir folder;
  std::unique_ptr<ScopedEnvironment> runtimeDir;
  int32_t engineHandle = 0;
  // The handler manager and the map both hold its address, so it is declared before them and
  // outlives them.
  PipeLinkEnd engineEnd;
  std::unique_ptr<ReWireMessageHandlerManager> engine;
  ilx::RefPtr<StateMap> engineMap;
  Property* quit = nullptr;
  std::unique_ptr<VelkPanel> panel;
};

TEST_F(VelkPanelTest, TheGuiRootIsBuiltOnceFromTheStateOfTheFirstFolderNamed) {
  {
    // A throwaway map writes the state file and is gone before the panel exists, so the value can
    // reach the panel only through the file.
    ilx::RefPtr<StateMap> stored(new StateMap(new TranslatorFactory, nullptr));
    ilx::RefPtr<StateNode> gui(new StateNode(nullptr, "GUI", stored.get()));
    gui->createProperty("HideMixer", TwoStateTranslator::createInitialState(true, false, "Shown", "Hidden"), false,
                        true, true);
    ASSERT_TRUE(StateSerializer(stored.get()).write(guiStateFile(), "/GUI/"));
  }
  panel = std::make_unique<VelkPanel>(false, true, folder.filePath("app") + "/");
  ASSERT_TRUE(panel->isConnected());
  // The test has not created this property itself, so finding it in the engine's map shows that
  // the panel's request arrived.
  EXPECT_TRUE(waitFor([&] { return engineMap->findProperty("/Engine/Locations/StatePath") != nullptr; }))
      << "the panel asks for the state folder";
  EXPECT_EQ(panel->gui(), nullptr);

  nameStateFolder("");
  EXPECT_TRUE(waitFor([&] { return panel->stateMap()->queuedChangeCount() == 0; }));
  EXPECT_EQ(panel->gui(), nullptr) << "an empty folder builds nothing";

  nameStateFolder(stateFolder());
  ASSERT_TRUE(waitFor([&] { return panel->gui() != nullptr; }));
  EXPECT_TRUE(panelHidesMixer()) << "the stored state was loaded into /GUI/";
  VelkGUI* built = panel->gui();
  nameStateFolder(folder.filePath("elsewhere"));
  EXPECT_TRUE(waitFor([&] { return panel->stateMap()->queuedChangeCount() == 0; }));
  EXPECT_EQ(panel->gui(), built) << "a later folder builds no second GUI root";
}

TEST_F(VelkPanelTest, TheQuitWritesTheGuiStateAndAFailedWriteKeepsTheOldFileAndWarns) {
  panel = std::make_unique<VelkPanel>(false, true, folder.filePath("app") + "/");
  nameStateFolder(stateFolder());
  ASSERT_TRUE(waitFor([&] { return panel->gui() != nullptr; }));
  // Changes a value after the root is built, so the saved file has a known name to be searched
  // for.
  panel->stateMap()->getProperty("/GUI/HideMixer")->translatorAs<TwoStateTranslator>()->setState(true);

  setQuit(true);
  ASSERT_TRUE(waitFor([&] { return QFile::exists(guiStateFile()); })) << "the quit saves /GUI/";
  QFile saved(guiStateFile());
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QByteArray first = saved.readAll();
  EXPECT_TRUE(first.contains("HideMixer"));
  saved.close();

  // The folder cannot take the new file: the one there stays as it was, and a warning says so.
  ASSERT_TRUE(QFile::setPermissions(stateFolder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  // Some users, root above all, are not bound by permission bits. If the probe file opens, the
  // folder is replaced by a link to a folder that does not exist, where no file can be created.
  const bool writable = QFile(stateFolder() + "/probe").open(QIODevice::WriteOnly);
  if (writable) {
    QFile::remove(stateFolder() + "/probe");
    ASSERT_TRUE(QDir(stateFolder()).removeRecursively());
    ASSERT_TRUE(QFile::link(folder.filePath("missing/folder"), stateFolder()));
  }
  // Capturing starts after the first save, so only the failing one can supply the warning.
  WarningCapture warnings;
  // The quit is still on from the first save; it has to go off before turning it on is a change
  // again.
  setQuit(false);
  setQuit(true);
  EXPECT_TRUE(waitFor([&] { return !warnings.warnings().filter("the GUI state could not be saved").isEmpty(); }));
  // In the other case the old file went away with the folder, so there is nothing to compare.
  if (!writable) {
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), first);
  }
  // Without the write permission the temporary folder could not be cleared at the end.
  QFile::setPermissions(stateFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(VelkPanelTest, TooltipsAndIconsTakeTheSkinsStyle) {
  panel = std::make_unique<VelkPanel>(false, true, folder.filePath("app") + "/");
  nameStateFolder(stateFolder());
  ASSERT_TRUE(waitFor([&] { return panel->gui() != nullptr; }));
  VelkStyle* style = panel->gui()->velkStyle();
  ASSERT_NE(style, nullptr);
  // The icons are not expected at once: they may arrive in a later round of the event loop.
  EXPECT_TRUE(waitFor([&] { return !style->checkMark().isNull() && !style->triangle().isNull(); }))
      << "the icons of the Default skin";

  QWidget anchor;
  anchor.show();
  QToolTip::showText(anchor.mapToGlobal(QPoint(5, 5)), "A tip", &anchor);
  QWidget* tip = nullptr;
  ASSERT_TRUE(waitFor([&] {
    // Qt's tooltip window is a private class, so it can be recognised only by its class name among
    // the top-level widgets.
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (qstrcmp(widget->metaObject()->className(), "QTipLabel") == 0 && widget->isVisible())
        tip = widget;
    return tip != nullptr;
  }));
  EXPECT_EQ(tip->style(), style);
  // The tooltip window outlives the test, the style does not.
  QToolTip::hideText();
  // Qt hides and frees the tip later, from the event loop; deleting it now keeps it from using the
  // style after the panel is gone.
  delete tip;
}

// The whole route of pipe 3: the engine's waveform message, framed as the engine frames it, reaches
// the deck's model through the panel's own service of the pipe, and a request of the context
// object's writer arrives at the engine as one message.
TEST_F(VelkPanelTest, WaveformMessagesReachTheDecksModelAndRequestsGoBack) {
  panel = std::make_unique<VelkPanel>(false, true, folder.filePath("app") + "/");
  nameStateFolder(stateFolder());
  ASSERT_TRUE(waitFor([&] { return panel->gui() != nullptr; }));
  VelkScriptRoot* root = panel->gui()->scriptRoot();
  Sampler* model = root->getSampler("/Engine/Deck2/Sampler");
  ASSERT_NE(model, nullptr);

  // Three little-endian 32-bit numbers: the kind of message, a 1 that goes with Deck2 when decks
  // count from zero, and 4, the size of the length sent after it.
  char header[12];
  qToLittleEndian<qint32>(3, header);  // track length
  qToLittleEndian<qint32>(1, header + 4);
  qToLittleEndian<qint32>(4, header + 8);
  char length[4];
  qToLittleEndian<qint32>(441000, length);
  engine->handler(3)->sendMessage(header, sizeof header);
  engine->handler(3)->sendMessage(length, sizeof length);
  EXPECT_TRUE(waitFor([&] { return model->trackLength() == 441000; }));

  root->waveformRequestWriter()->setBeatAnchor(1, 123456, true);
  char request[kRWMaxMessageSize];
  uint16_t size = 0;
  // Read straight from the device, since waitFor leaves pipe 3 alone; the request must already be
  // there when setBeatAnchor returns.
  ASSERT_EQ(RWDComReadImp(engineHandle, 3, &size, request), kRWOK);
  // Six little-endian 32-bit numbers, 24 bytes in all. 123456 is 0x1E240 and so appears as
  // 40E20100; fromHex skips the spaces.
  EXPECT_EQ(QByteArray(request, size), QByteArray::fromHex("14000000 14000000 01000000 01000000 40E20100 01000000"));
}

TEST(VelkPanelOffline, AnOfflinePanelNeverConnectsAndItsLoopFailsAtOnce) {
  WarningCapture warnings;
  VelkPanel panel(true, true, QString());
  EXPECT_FALSE(panel.isConnected());
  EXPECT_EQ(panel.messageHandlers(), nullptr);
  // The loop is never entered: exec returns 1 at once, where a running panel would block here.
  EXPECT_EQ(panel.exec(), 1);
  EXPECT_FALSE(warnings.warnings().filter("Failed to initialize GUI").isEmpty());
}

}  // namespace
