/*
 * Connects the panel to the engine over numbered pipes and ties the window's life to the state
 * shared with it. The constructor sets up the handlers and the state map, then waits: only when a
 * state folder arrives in "/Engine/Locations/StatePath" is the window built, with its stored
 * state. After that idle() passes on waveform messages, applies received state and ticks the
 * window. A quit runs through "/Engine/Quit", whose switching on also saves the "/GUI/" state. The
 * delegate at the end reports whether the engine is alive and shows a dialog while it hangs.
 */
#include "app/shell/panel/VelkPanel.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QWidget>
#include <cstdlib>

#include "app/panel/VelkKeyboardHandler.h"
#include "app/shell/panel/VelkGUI.h"
#include "app/shell/panel/VelkStyle.h"
#include "common/state/StateDeSerializer.h"
#include "common/state/Translator.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/files/StateSerializer.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "common/widgets/HangDialog.h"

// Joined to the state folder both when loading and when saving, so one run finds what the last one
// wrote.
const char* const VelkPanel::kGuiStateFile = "VelkGuiState.xml";

namespace {

const char* const kStateChangedSignature = "void __thiscall VelkPanel::stateChanged(class Property *)";
const char* const kEventFilterSignature = "bool __thiscall VelkPanel::eventFilter(class QObject *,class QEvent *)";

// The state map's writer: every frame goes out on pipe 0.
class PanelPipeWriter : public PipeWriterInterface {
public:
  PanelPipeWriter(VelkPanel* panel, int pipe) : _panel(panel), _pipe(pipe) {}
  void write(const char* data, int size) override { _panel->send(_pipe, data, size); }

private:
  // Not owned: the panel itself holds this writer and drops it in its destructor.
  VelkPanel* const _panel;
  const int _pipe;
};

}  // namespace

VelkPanel::VelkPanel(bool offline, bool showSplashScreen, const QString& applicationPath, QObject* parent)
    : ReWirePanel(offline, parent), _applicationPath(applicationPath), _showSplashScreen(showSplashScreen) {
  if (!isConnected()) {
    QApplication::closeAllWindows();
    QCoreApplication::quit();
    // Nothing below exists after this return, so other methods must test isConnected() or the
    // members first. No event loop runs yet for quit() to end; exec() returns 1 instead.
    return;
  }
  qDebug() << "SHOW SPLASHSCREEN: " << int(_showSplashScreen);
  // Queued signals can carry a Translator* only once the type is registered by name.
  qRegisterMetaType<Translator*>("Translator*");

  auto* manager = new Velk::ReWireMessageHandlerManager(Velk::ReWireMessageHandler::PanelSide, &_delegate);
  setMessageHandlerManager(manager);
  manager->setHangTimeoutMs(kHangTimeoutMs);
  for (int pipe = 0; pipe < kPipeCount; ++pipe) {
    manager->createHandler(pipe)->setProtocolType(pipe == 3 ? Velk::ReWireMessageHandler::WaveformProtocol
                                                            : Velk::ReWireMessageHandler::RegularProtocol);
  }

  _pipeWriter = new PanelPipeWriter(this, 0);
  _translatorFactory = new TranslatorFactory;
  // The map takes the message handlers of pipes 0 and 1, so those must have been created before
  // it.
  _stateMap = new ThreadedStateMap(_translatorFactory.get(), _pipeWriter.get(), this,
                                   {&manager->handler(0)->messageHandler(), &manager->handler(1)->messageHandler()});
  manager->handler(0)->setLockedSending(true);
  _stateMap->start(QThread::InheritPriority);

  _keyboardHandler = new VelkKeyboardHandler(this, _stateMap.get(), manager);

  _statePathProperty = _stateMap->getProperty("/Engine/Locations/StatePath");
  _statePathProperty->addObserver(this);
}

VelkPanel::~VelkPanel() {
  // Set first, so that an engine ending during the teardown is only logged by engineGone().
  _ending.store(true, std::memory_order_release);
  if (isConnected()) {
    // The map's thread stops before the window goes, and the window goes while the map still
    // exists.
    _stateMap->stop();
    _stateMap->setDeSerializer(nullptr);
    delete _gui;
    _gui = nullptr;
    for (int pipe = 0; pipe < kPipeCount; ++pipe)
      messageHandlers()->removeHandler(pipe);
  }
  if (_statePathProperty)
    _statePathProperty->removeObserver(this);
  if (_quitProperty)
    _quitProperty->removeObserver(this);
  // The properties are let go before the map they came from, and the map before its factory.
  _statePathProperty.reset();
  _quitProperty.reset();
  _pipeWriter.reset();
  _stateMap.reset();
  _translatorFactory.reset();
}

int VelkPanel::exec() {
  if (isConnected())
    return QApplication::exec();
  qWarning() << "GUI:"
             << "int __thiscall VelkPanel::exec(void)"
             << "Failed to initialize GUI";
  return 1;
}

void VelkPanel::collect() {
  // Pipe 3 is left out here; idle() receives it, since its messages go to the window.
  receiveIfConnected(0);
  receiveIfConnected(1);
}

void VelkPanel::idle() {
  if (!isConnected())
    return;
  receiveIfConnected(3);
  // Applying state can reach stateChanged() and build the window, so _gui is tested only
  // afterwards.
  _stateMap->applyQueued();
  if (_gui)
    _gui->idle();
}

int VelkPanel::processData(int pipe) {
  if (pipe > 3) {
    qWarning() << "void __thiscall VelkPanel::processData(int)"
               << "DATA WAS SENT TO UNKNOWN PIPE INDEX";
    return 0;
  }
  if (pipe != 3)
    return 0;
  // Messages are taken even without a window, so waveforms that come before _buildGui() are
  // dropped. The result is the number taken; pipes 0 to 2 give 0.
  const QList<QByteArray> messages = messageHandlers()->handler(3)->messageHandler().takeMessages(-1);
  if (_gui)
    for (const QByteArray& message : messages)
      _gui->processWaveformMessage(message.constData(), message.size());
  return messages.size();
}

bool VelkPanel::_quitIsOn() const {
  // Counts as off while the property is not yet fetched or has no two-state translator.
  ilx::RefPtr<TwoStateTranslator> quit = _quitProperty ? _quitProperty->translatorAs<TwoStateTranslator>() : nullptr;
  return quit && quit->state();
}

void VelkPanel::stateChanged(Property* property) {
  if (property == _quitProperty.get()) {
    if (!_quitIsOn())
      return;
    qDebug() << "GUI:" << kStateChangedSignature << "Saving to GUI state";
    // Saved as the quit switches on, while the window and its "/GUI/" properties still exist.
    _saveGuiState();
  } else if (property == _statePathProperty.get() && !_gui) {
    ilx::RefPtr<StringTranslator> path = property->translatorAs<StringTranslator>();
    // An empty path is no answer yet; the observer stays and waits for the next change. Once the
    // window exists, a later path builds nothing, but _saveGuiState() would use it.
    if (!path || path->string().isEmpty())
      return;
    _buildGui(path->string());
  }
}

void VelkPanel::_buildGui(const QString& stateFolder) {
  emit statePathAnswered();
  {
    // The map keeps the loader until the panel ends; properties made under "/GUI/" from now on
    // take their stored values.
    ilx::RefPtr<StateDeSerializer> loader(
        new StateDeSerializer(QDir(stateFolder).filePath(kGuiStateFile), _stateMap.get(), QString()));
    // Must come after the loader, or the window's properties would start without their stored
    // values. The destructor deletes the window, as its release() does nothing.
    _gui = new VelkGUI(nullptr, _stateMap.get(), _keyboardHandler, messageHandlers());
    connect(this, &VelkPanel::reloadQML, _gui, &VelkGUI::reloadQML);
    // Fetched before the event filter is installed, because the filter switches this property on
    // when a quit event comes.
    _quitProperty = _stateMap->getProperty("/Engine/Quit");
    _quitProperty->addObserver(this);
    qApp->installEventFilter(this);
    _gui->start();
  }
}

void VelkPanel::_saveGuiState() {
  ilx::RefPtr<StringTranslator> path = _statePathProperty->translatorAs<StringTranslator>();
  const QString file = QDir(path ? path->string() : QString()).filePath(kGuiStateFile);
  // The serializer replaces the file only once it is completely written.
  if (!StateSerializer(_stateMap.get()).write(file, "/GUI/"))
    qWarning() << "GUI:" << kStateChangedSignature << "the GUI state could not be saved to" << file
               << "; the previous file is kept";
}

bool VelkPanel::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ApplicationActivate:
    case QEvent::ApplicationDeactivate:
      _applicationActive = event->type() == QEvent::ApplicationActivate;
      qDebug() << "GUI:" << kEventFilterSignature << "app activation:" << int(_applicationActive);
      break;
    case QEvent::Show:
      // Compared by name because Qt keeps this tooltip class private.
      if (qstrcmp(watched->metaObject()->className(), "QTipLabel") == 0) {
        auto* tip = static_cast<QWidget*>(watched);
        // Qt no longer clears the background before painting, so the style has to cover the whole
        // tip.
        tip->setAttribute(Qt::WA_OpaquePaintEvent);
        tip->setAutoFillBackground(false);
        // The skin's colours and font, read again at every showing.
        if (_gui && _gui->velkStyle())
          tip->setStyle(_gui->velkStyle());
        // Sized after the style is set, since the style can change the size hint.
        tip->resize(tip->sizeHint());
      }
      break;
    case QEvent::Quit:
      // The first quit event only switches "/Engine/Quit" on and is swallowed. A quit event that
      // arrives while the property is on passes through and ends the application.
      if (!_quitIsOn()) {
        if (ilx::RefPtr<TwoStateTranslator> quit =
                _quitProperty ? _quitProperty->translatorAs<TwoStateTranslator>() : nullptr)
          quit->setState(true);
        event->ignore();
        qDebug() << "GUI:" << kEventFilterSignature << "Ignoring quit event";
        return true;
      }
      qDebug() << "GUI:" << kEventFilterSignature << "Accepting quit event";
      break;
    default:
      break;
  }
  return ReWirePanel::eventFilter(watched, event);
}

void VelkPanel::endNow() {
  // Set before any window closes, so that engineGone() does not treat the engine's end as a loss.
  _ending.store(true, std::memory_order_release);
  if (_gui) {
    _gui->endNow();
    return;
  }
  qDebug("GUI: every window closes and the panel quits");
  QApplication::closeAllWindows();
  QCoreApplication::quit();
}

void VelkPanel::engineGone() {
  if (_ending.load(std::memory_order_acquire)) {
    qDebug("GUI: the engine has ended while the panel ends");
    return;
  }
  if (!_quitIsOn()) {
    // Without a quit the loss is unexpected and left to the base class.
    ReWirePanel::engineGone();
    return;
  }
  // The engine ends after the confirmed quit, possibly before its "/Engine/GuiQuit" reached the
  // panel: end as that would have.
  qDebug("GUI: the engine has ended after the quit; the panel ends too");
  // Queued, so the windows close from the event loop and not inside the call that noticed the
  // engine's end.
  QMetaObject::invokeMethod(this, &VelkPanel::endNow, Qt::QueuedConnection);
}

void VelkPanel::_hangDialogAborted() {
  messageHandlers()->abortWaits();
  // Leaves at once without running destructors or exit handlers, so the panel's own teardown is
  // skipped.
  std::_Exit(0);
}

bool VelkPanelReWireMessageHandlerDelegate::isPeerAlive() {
  // The map is tested for null because the manager receives this delegate before the map is made.
  return !_panel->isOffline() && _panel->_stateMap && _panel->_stateMap->isRunning() && _panel->checkConnection();
}

void VelkPanelReWireMessageHandlerDelegate::collectAll() {
  Velk::ReWireMessageHandlerManager* manager = _panel->messageHandlers();
  // The manager or a single handler can be absent, as the constructor creates handlers one by one
  // and the destructor removes them.
  for (int pipe = 0; manager && pipe < ReWirePanel::kPipeCount; ++pipe)
    if (Velk::ReWireMessageHandler* handler = manager->handler(pipe))
      handler->collectData();
}

void VelkPanelReWireMessageHandlerDelegate::hangStarted() {
  if (!_panel->_hangDialog) {
    // Made at the first hang and reused afterwards; it has no parent if the window is not built
    // yet.
    _panel->_hangDialog = new Velk::HangDialog(_panel->_gui);
    _panel->_hangDialog->setWindowTitle(QCoreApplication::translate("VelkGUI", "Velk Panel Warning"));
    _panel->_hangDialog->setText(
        QCoreApplication::translate("VelkGUI", "Velk Engine process does not respond.<br>Please be patient ..."));
    QObject::connect(_panel->_hangDialog, &Velk::HangDialog::aborted, _panel, &VelkPanel::_hangDialogAborted);
  }
  // The clock starts at the timeout, not at zero, to count the wait already passed: with a timeout
  // of 5000 ms it starts at 5000.
  _panel->_hangDialog->setElapsedTime(_panel->messageHandlers()->hangTimeoutMs());
  _panel->_hangDialog->startWaiting();
}

void VelkPanelReWireMessageHandlerDelegate::hangEnded() {
  if (_panel->_hangDialog)
    _panel->_hangDialog->stopWaiting();
}
