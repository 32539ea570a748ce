#include "app/shell/panel/PanelRole.h"

#include <QCoreApplication>
#include <memory>

#include "app/panel/EventLog.h"
#include "app/shell/MixerDebugWindow.h"
#include "app/shell/Startup.h"
#include "app/shell/TerminationSignals.h"
#include "app/shell/panel/VelkPanel.h"

namespace Velk {

int runPanelRole(const CommandLineOptions& options, MixerDebugWindow* window) {
  // The panel side of the ReWire system is open while the panel is connected.
  std::unique_ptr<ReWireSession> session;
  if (!options.gui)
    session = std::make_unique<ReWireSession>();
  if (window) {
    window->setWindowName(QCoreApplication::translate("MixerDebugWindow", "Panel"));
    window->setLogFile(logFolderPath() + "/PanelLog.log");
    window->show();
  }
  int result = 1;
  {
    // A termination signal ends the panel as the engine's own quit does: geometry saved, exit 0.
    // Taken from the start; a signal is handed on only once the event loop runs.
    TerminationSignals terminations;
    VelkPanel panel(options.gui || !session->opened, !options.noSplashScreen, applicationPath());
    QObject::connect(&terminations, &TerminationSignals::received, &panel, &VelkPanel::endNow);
    result = panel.exec();
  }
  EventLog::instance().addMessage(EventLogMessage(QStringLiteral("Return code %1").arg(result)));
  return result;
}

}  // namespace Velk
