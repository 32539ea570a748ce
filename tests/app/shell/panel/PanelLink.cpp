/*
 * Both ends of one ReWire port are opened inside the test process, with four pipes and a message
 * handler per pipe on each side. The panel's map works on its own thread between start() and
 * stop(), while the engine's map moves only when pumpEngine() runs, usually from within waitFor().
 * takeEngineMessages() reads through the same engine handlers, so a test that looks at raw
 * messages on pipe 0 or 1 must keep waitFor() from serving the engine.
 */
#include "PanelLink.h"

#include <unistd.h>
#include <QThread>

#include "common/state/StateChannel.h"
#include "platform/rewire/ReWire.h"

using Velk::ReWireMessageHandler;
using Velk::ReWireMessageHandlerManager;

void PanelLink::SetUp() {
  ASSERT_TRUE(folder.isValid());
  // Both variables are set before the first ReWire call, so that the port lives in the private
  // folder.
  runtimeDir = std::make_unique<ScopedEnvironment>("XDG_RUNTIME_DIR", folder.path().toUtf8());
  configDir = std::make_unique<ScopedEnvironment>("XDG_CONFIG_HOME", folder.path().toUtf8());
  ASSERT_EQ(RWDOpenImp(), kRWOK);
  ASSERT_EQ(RWPOpen(), kRWOK);
  const RWPipeInfo pipes[4] = {{12, 65535, 65535}, {12, 32768, 32768}, {12, 32768, 32768}, {12, 65535, 65535}};
  // The process id keeps test programs that run side by side from meeting on one port name.
  portName = "VelkPanelTest" + std::to_string(getpid());
  ASSERT_EQ(RWDComCreateImp(portName.c_str(), 4, pipes, &engineHandle), kRWOK);
  ASSERT_EQ(RWPComConnect(portName.c_str(), &panelHandle), kRWOK);
  engine = std::make_unique<ReWireMessageHandlerManager>(ReWireMessageHandler::EngineSide, &engineEnd);
  panel = std::make_unique<ReWireMessageHandlerManager>(ReWireMessageHandler::PanelSide, &panelEnd);
  for (int pipe = 0; pipe < 4; ++pipe) {
    engine->createHandler(pipe)->setProtocolType(ReWireMessageHandler::RegularProtocol);
    panel->createHandler(pipe)->setProtocolType(pipe == 3 ? ReWireMessageHandler::WaveformProtocol
                                                          : ReWireMessageHandler::RegularProtocol);
  }
  // The map thread answers the engine's requests while the GUI thread sends the panel's changes,
  // both on pipe 0: the panel serialises its sends there, and so does its stand-in here.
  panel->handler(0)->setLockedSending(true);
  engine->setConnectionHandle(engineHandle);
  panel->setConnectionHandle(panelHandle);
  engineMap = new StateMap(factory.get(), &engineEnd);
  // panelEnd serves twice, as the writer and as the data provider whose collect() fills the two
  // listed handlers.
  panelMap = new ThreadedStateMap(factory.get(), &panelEnd, &panelEnd,
                                  {&panel->handler(0)->messageHandler(), &panel->handler(1)->messageHandler()});
  panelMap->start();
}

void PanelLink::TearDown() {
  // The map thread collects through the panel's handlers, so it has to end before they are
  // removed.
  if (panelMap)
    panelMap->stop();
  panelMap = nullptr;
  engineMap = nullptr;
  for (int pipe = 0; pipe < 4; ++pipe) {
    engine->removeHandler(pipe);
    panel->removeHandler(pipe);
  }
  RWPComDisconnect(panelHandle);
  RWDComDestroyImp(engineHandle);
  RWPClose();
  RWDCloseImp();
}

void PanelLink::pumpEngine() {
  for (int pipe = 0; pipe < 2; ++pipe) {
    ReWireMessageHandler* handler = engine->handler(pipe);
    handler->collectData();
    handler->messageHandler().parseIncoming();
    engineMap->processMessageHandler(&handler->messageHandler(), -1);
  }
}

QList<QByteArray> PanelLink::takeEngineMessages(int pipe) {
  ReWireMessageHandler* handler = engine->handler(pipe);
  handler->collectData();
  handler->messageHandler().parseIncoming();
  return handler->messageHandler().takeMessages(-1);
}

bool PanelLink::waitFor(const std::function<bool()>& condition, int timeoutMs, bool serveEngine) {
  // The condition is tested before the deadline, so one that already holds succeeds even with a
  // time-out of 0.
  const QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired())
      return false;
    if (serveEngine)
      pumpEngine();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}
