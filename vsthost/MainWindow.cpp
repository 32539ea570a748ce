/*
 * Shows the plug-in's own editor or a generic one, and turns the window's actions into calls on
 * the plug-in. Program changes go to the effect through `dispatch`, and the program list is read
 * back from it after each successful load. The four file actions share one road: a request is
 * built, the dialog runs with key capture off, and the chosen name reaches a completion slot
 * through a signal. Closing the window only asks the plug-in to close.
 */
#include "vsthost/MainWindow.h"

#include "common/keyboard/KeyboardHandler.h"
#include "ui_MainWindow.h"
#include "vsthost/EditorWidget.h"
#include "vsthost/HostDialogs.h"
#include "vsthost/Plugin.h"
#include "vsthost/RenamePresetDialog.h"
#include "vsthost/VstAbi.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>

namespace Velk {

namespace {

QString mainWindowTr(const char* text) {
  return QCoreApplication::translate("MainWindow", text);
}

}  // namespace

MainWindow::MainWindow(Plugin* plugin, KeyboardHandler* keyboard, QWidget* parent)
    : QMainWindow(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      _ui(std::make_unique<Ui::MainWindow>()),
      _plugin(plugin),
      _keyboard(keyboard),
      _qtDialogs(std::make_unique<HostDialogs>()),
      _folder(QDir::homePath()) {
  // `_dialogs` is the pointer in use and owns nothing; `_qtDialogs` keeps the standard set alive
  // for it to fall back on.
  _dialogs = _qtDialogs.get();
  // Ends by binding the on_ slots to the form's objects by name.
  _ui->setupUi(this);
  // The actions are reached through the tool buttons; "Hide" through the title bar's close.
  _ui->menubar->hide();

  _ui->renamePresetButton->setDefaultAction(_ui->renamePresetAction);
  auto* loadMenu = new QMenu(_ui->loadButton);
  loadMenu->addAction(_ui->loadPresetAction);
  loadMenu->addAction(_ui->loadBankAction);
  _ui->loadButton->setMenu(loadMenu);
  // A button that only has a menu takes no icon from its actions, so it borrows that of the first
  // one.
  _ui->loadButton->setIcon(_ui->loadPresetAction->icon());
  auto* saveMenu = new QMenu(_ui->saveButton);
  saveMenu->addAction(_ui->savePresetAction);
  saveMenu->addAction(_ui->saveBankAction);
  _ui->saveButton->setMenu(saveMenu);
  _ui->saveButton->setIcon(_ui->savePresetAction->icon());

  _promptLabel = new QLabel(_ui->statusbar);
  _promptLabel->setObjectName(QStringLiteral("promptLabel"));
  _promptLabel->setAlignment(Qt::AlignCenter);
  // Stretch 1 against the button's 0 gives the prompt all the width that is left over.
  _ui->statusbar->addPermanentWidget(_promptLabel, 1);
  _cancelButton = new QPushButton(mainWindowTr("Cancel"), _ui->statusbar);
  _cancelButton->setObjectName(QStringLiteral("cancelButton"));
  _ui->statusbar->addPermanentWidget(_cancelButton, 0);
  _cancelButton->hide();
  connect(_cancelButton, &QPushButton::clicked, _plugin, &Plugin::cancelLearn);

  // The plug-in can only draw into an X window; elsewhere (offscreen) it gets the generic editor.
  const bool ownEditor =
      (VstAbi::effectFlags(_plugin->effect()) & effFlagsHasEditor) && QGuiApplication::platformName() == "xcb";
  if (ownEditor)
    _setupPluginEditor();
  else
    _buildGenericEditor();
  // Ends by updating the sliders, so it comes after the editor has been built.
  updateProgramList();

  // Picks up an editor size already waiting in the plug-in; if either side is negative, the window
  // keeps its size.
  const auto [width, height] = _plugin->takePendingEditorSize();
  if (width >= 0 && height >= 0)
    resizeEditor(width, height);
}

MainWindow::~MainWindow() {
  // Sent while the editor widget still exists, since child widgets go only after this body has
  // run. The plug-in must therefore outlive the window.
  if (_editorWidget)
    _plugin->dispatch(effEditClose);
  _idleTimer.stop();
}

void MainWindow::setDialogs(HostDialogs* dialogs) {
  // Null brings the standard dialogs back. The object passed in is not owned and must stay alive
  // while it is set.
  _dialogs = dialogs ? dialogs : _qtDialogs.get();
}

void MainWindow::setWindowShown(bool shown) {
  if (shown)
    showNormal();
  else
    hide();
}

// ---------------------------------------------------------------------------------------------
// Programs

void MainWindow::updateProgramList() {
  QComboBox* box = _ui->programComboBox;
  box->clear();
  // Remembered because reading the names changes the selected program. With three programs and 1
  // current, the effect is set to 0, 1 and 2, and then back to 1.
  const int current = int(_plugin->dispatch(effGetProgram));
  // A negative count from the effect is treated as an empty list.
  const int count = qMax(0, int(_plugin->effect()->numPrograms));
  // The names are read by selecting each program in turn.
  QStringList names;
  for (int program = 0; program < count; ++program) {
    _plugin->dispatch(effSetProgram, 0, program);
    names << _plugin->programName();
  }
  for (int program = 0; program < count; ++program)
    box->addItem(QIcon(), names.at(program), program);
  // The item is found by the program number stored as its data, and with no match nothing is
  // selected. Setting the index from code does not emit `activated`, so the slot below is not run.
  box->setCurrentIndex(box->findData(current));
  _plugin->dispatch(effSetProgram, 0, current);
  updateAllSliders();
}

void MainWindow::on_programComboBox_activated(int index) {
  const QVariant program = _ui->programComboBox->itemData(index);
  if (program.isValid())
    _plugin->dispatch(effSetProgram, 0, program.toInt());
  // The plug-in's own editor redraws itself in its idle call; the generic one has to read the new
  // program's values into its sliders.
  if (_editorWidget)
    _editorWidget->updateEditor();
  else
    updateAllSliders();
}

void MainWindow::on_renamePresetAction_triggered() {
  _renameDialog = new RenamePresetDialog(this);
  // Keys typed into the name field must not also drive the engine, so capture is off exactly while
  // the dialog runs.
  _setKeyForwarding(false);
  const int result = _renameDialog->exec(_plugin->programName());
  _setKeyForwarding(true);
  // The name is copied out before the dialog is given up for deletion.
  const QString name = result == 1 ? _renameDialog->name() : QString();
  _renameDialog->deleteLater();
  _renameDialog = nullptr;
  if (result != 1)
    return;
  _plugin->setProgramName(name);
  // The list shows the name as the plug-in stored it, which may be cut.
  const int item = _ui->programComboBox->findData(int(_plugin->dispatch(effGetProgram)));
  if (item >= 0)
    _ui->programComboBox->setItemText(item, _plugin->programName());
}

// ---------------------------------------------------------------------------------------------
// Presets and banks

void MainWindow::on_loadPresetAction_triggered() {
  _runFileDialog(QT_TRANSLATE_NOOP("MainWindow", "FX Presets"),
                 QT_TRANSLATE_NOOP("MainWindow", "Please select FX Preset to load from"), "fxp", false,
                 &MainWindow::_loadPresetFileDialogFinished);
}

void MainWindow::on_savePresetAction_triggered() {
  _runFileDialog(QT_TRANSLATE_NOOP("MainWindow", "FX Presets"),
                 QT_TRANSLATE_NOOP("MainWindow", "Please select FX Preset to save to"), "fxp", true,
                 &MainWindow::_savePresetFileDialogFinished);
}

void MainWindow::on_loadBankAction_triggered() {
  _runFileDialog(QT_TRANSLATE_NOOP("MainWindow", "FX Banks"),
                 QT_TRANSLATE_NOOP("MainWindow", "Please select FX Bank to load from"), "fxb", false,
                 &MainWindow::_loadBankFileDialogFinished);
}

void MainWindow::on_saveBankAction_triggered() {
  _runFileDialog(QT_TRANSLATE_NOOP("MainWindow", "FX Banks"),
                 QT_TRANSLATE_NOOP("MainWindow", "Please select FX Bank to save to"), "fxb", true,
                 &MainWindow::_saveBankFileDialogFinished);
}

// The texts arrive untranslated, only marked for translation, and are translated here. For presets
// the filter reads "FX Presets (*.fxp)" before translation.
void MainWindow::_runFileDialog(const char* typeText, const char* caption, const char* extension, bool save,
                                Completion finished) {
  FileDialogRequest request;
  request.caption = mainWindowTr(caption);
  request.filter = mainWindowTr("%1 (*.%2)").arg(mainWindowTr(typeText), QLatin1String(extension));
  request.save = save;
  _finishFileDialog(_execFileDialog(request), finished);
}

QString MainWindow::_execFileDialog(const FileDialogRequest& request) {
  // Turned on again in `_finishFileDialog`, which therefore has to follow each call, a cancelled
  // one included.
  _setKeyForwarding(false);
  const QString folder = QFileInfo(_fileDialogFolder()).absoluteFilePath();
  if (request.save)
    return _dialogs->getSaveFileName(this, request.caption, folder, request.filter);
  return _dialogs->getOpenFileName(this, request.caption, folder, request.filter);
}

void MainWindow::_finishFileDialog(const QString& fileName, Completion finished) {
  _setKeyForwarding(true);
  // A null name means the user cancelled, and the remembered folder stays. Otherwise
  // "/music/a.fxp" makes the next dialog open in "/music".
  if (!fileName.isNull())
    _setFileDialogFolder(QFileInfo(fileName).absolutePath());
  // The completion is connected for this one emission only. If it stayed connected, saving a bank
  // after loading a preset would run the preset's completion as well.
  connect(this, &MainWindow::_fileDialogFinishedSignal, this, finished);
  emit _fileDialogFinishedSignal(fileName);
  disconnect(this, &MainWindow::_fileDialogFinishedSignal, this, finished);
}

QString MainWindow::_fileDialogFolder() const {
  // Without a settings key the folder is remembered only in this window; with one it is kept in
  // the settings and starts at the home folder.
  if (_folderSettingKey.isEmpty())
    return _folder;
  const QString folder = QSettings().value(_folderSettingKey, QDir::homePath()).toString();
  return folder.isNull() ? _folder : folder;
}

void MainWindow::_setFileDialogFolder(const QString& path) {
  if (_folderSettingKey.isEmpty())
    _folder = path;
  else
    QSettings().setValue(_folderSettingKey, path);
}

void MainWindow::_loadPresetFileDialogFinished(const QString& filePath) {
  _loadFile(filePath, &Plugin::loadPreset, QT_TRANSLATE_NOOP("MainWindow", "Failed to load FX Preset:<br>%1"));
}

void MainWindow::_loadBankFileDialogFinished(const QString& filePath) {
  _loadFile(filePath, &Plugin::loadBank, QT_TRANSLATE_NOOP("MainWindow", "Failed to load FX Bank:<br>%1"));
}

void MainWindow::_savePresetFileDialogFinished(const QString& filePath) {
  _saveFile(filePath, "fxp", &Plugin::savePreset, QT_TRANSLATE_NOOP("MainWindow", "Failed to save FX Preset:<br>%1"));
}

void MainWindow::_saveBankFileDialogFinished(const QString& filePath) {
  _saveFile(filePath, "fxb", &Plugin::saveBank, QT_TRANSLATE_NOOP("MainWindow", "Failed to save FX Bank:<br>%1"));
}

void MainWindow::_loadFile(const QString& path, bool (Plugin::*load)(const QString&), const char* failure) {
  // A cancelled dialog also ends here, as a null name counts as empty.
  if (path.isEmpty())
    return;
  // A loaded file can change program names and values, so the whole list is read again. After a
  // failure it is left alone.
  if ((_plugin->*load)(path))
    updateProgramList();
  else
    _showFailure(failure);
}

// The path is taken by value because the extension may be added to it.
void MainWindow::_saveFile(QString path, const char* extension, bool (Plugin::*save)(const QString&),
                           const char* failure) {
  if (path.isEmpty())
    return;
  // The suffix is compared with its case: "name.FXP" becomes "name.FXP.fxp".
  if (QFileInfo(path).suffix() != QLatin1String(extension))
    path += QLatin1Char('.') + QLatin1String(extension);
  if (!(_plugin->*save)(path))
    _showFailure(failure);
}

void MainWindow::_showFailure(const char* text) {
  // `text` holds a %1 that takes the plug-in's last error, so this must be called before another
  // plug-in call can change it.
  _dialogs->warning(this, windowTitle(), mainWindowTr(text).arg(_plugin->errorString()));
}

void MainWindow::_setKeyForwarding(bool on) {
  // Without a keyboard handler there is no capture to switch.
  if (_keyboard)
    _keyboard->setCaptureEnabled(on);
}

// ---------------------------------------------------------------------------------------------
// Window behaviour

void MainWindow::on_closeAction_triggered() {
  _plugin->requestClose();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps the window open; the plug-in decides what follows from the request.
  event->ignore();
  _plugin->requestClose();
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // An atomic copy of the shown state, so that it can be read from another thread without touching
  // the widget.
  _visible.store(true, std::memory_order_release);
}

void MainWindow::hideEvent(QHideEvent* event) {
  QMainWindow::hideEvent(event);
  _visible.store(false, std::memory_order_release);
}

void MainWindow::timerEvent(QTimerEvent* event) {
  // The idle timer may run only while there is an editor widget, which is used here without a
  // test.
  if (event->timerId() == _idleTimer.timerId())
    _editorWidget->updateEditor();
  else
    QMainWindow::timerEvent(event);
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QMainWindow::mousePressEvent(event);
    return;
  }
  // A left press that reaches the window itself starts a drag, so it can be moved by its free
  // areas as well as by its title bar.
  _dragging = true;
  _dragStartPos = pos();
  _dragStartGlobal = event->globalPos();
  event->accept();
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
  if (!_dragging) {
    QMainWindow::mouseMoveEvent(event);
    return;
  }
  // Works from the positions at the press, in screen coordinates, so the window's own movement
  // adds no error. With the window at (100, 50), a press at (120, 60) and the pointer now at (150,
  // 90), it moves to (130, 80).
  move(_dragStartPos + event->globalPos() - _dragStartGlobal);
  event->accept();
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing another button during a drag does not end it.
  if (event->button() != Qt::LeftButton) {
    QMainWindow::mouseReleaseEvent(event);
    return;
  }
  _dragging = false;
  event->accept();
}

}  // namespace Velk
