#pragma once

#include "vsthost/PluginUi.h"

#include <QBasicTimer>
#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>

class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;

namespace Ui {
class MainWindow;
}

namespace Velk {

class EditorWidget;
class HostDialogs;
class KeyboardHandler;
class Plugin;
class RenamePresetDialog;

// The window of the hosted effect: its programs in a combo box with rename, FXP presets and FXB
// banks through file dialogs, the plug-in's own editor (a native child window the plug-in draws
// into) or a generic editor of one slider per parameter, and the learn prompt in the status bar.
// The engine shows and hides it through the plug-in object.
//
// Threads: main thread, but for isWindowShown (see _visible).
class MainWindow : public QMainWindow, public PluginUi {
  Q_OBJECT

public:
  // `keyboard` is the program's key filter, switched off while the user types into a dialog.
  MainWindow(Plugin* plugin, KeyboardHandler* keyboard, QWidget* parent);
  ~MainWindow() override;

  // ---- What the plug-in object asks (PluginUi)
  void updateLearnPrompt() override;
  void parameterChanged(int index) override;
  void resizeEditor(int width, int height) override;
  void setWindowShown(bool shown) override;
  bool isWindowShown() const override { return _visible.load(std::memory_order_acquire); }

  // ---- Set-up by the program
  // The dialogs to run: Qt's unless given (not owned).
  void setDialogs(HostDialogs* dialogs);
  // The settings key under which the file dialogs' folder is shared with the engine; empty keeps
  // the folder only while this window lives.
  void setFolderSettingKey(const QString& key) { _folderSettingKey = key; }

  // The plug-in's own editor, or null when the window shows the generic one.
  EditorWidget* editorWidget() const { return _editorWidget; }
  // Re-reads the program names and the current program, then every slider.
  void updateProgramList();
  void updateAllSliders();

signals:
  void _fileDialogFinishedSignal(const QString& fileName);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  // The title bar's close asks the engine to hide the window; only the engine hides it.
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private slots:
  void _sliderValueChanged(int value);
  void on_programComboBox_activated(int index);
  void on_renamePresetAction_triggered();
  void on_loadPresetAction_triggered();
  void on_savePresetAction_triggered();
  void on_loadBankAction_triggered();
  void on_saveBankAction_triggered();
  void on_closeAction_triggered();
  void _loadPresetFileDialogFinished(const QString& filePath);
  void _savePresetFileDialogFinished(const QString& filePath);
  void _loadBankFileDialogFinished(const QString& filePath);
  void _saveBankFileDialogFinished(const QString& filePath);

private:
  // One parameter of the generic editor; the widgets belong to the grid's widget.
  struct ParameterRow {
    int index = -1;  // the parameter number, equal to the grid row
    QString name;
    QString unit;
    QLabel* nameLabel = nullptr;
    QSlider* slider = nullptr;
    QLabel* valueLabel = nullptr;
    QLabel* unitLabel = nullptr;  // null when the unit is empty
  };
  // What a file dialog is run with.
  struct FileDialogRequest {
    QString caption;
    QString filter;
    bool save = false;  // a save dialog, else an open dialog
  };
  using Completion = void (MainWindow::*)(const QString&);

  // ---- Editors (MainWindowEditors.cpp)
  void _setupPluginEditor();
  void _buildGenericEditor();
  void _updateValueLabel(const ParameterRow& row);
  void _setSlider(const ParameterRow& row);
  int _rowForSlider(const QObject* slider) const;
  bool _learnEvent(QEvent* event);
  QRect _rowRect(int row) const;

  // ---- File dialogs
  void _runFileDialog(const char* typeText, const char* caption, const char* extension, bool save, Completion finished);
  QString _execFileDialog(const FileDialogRequest& request);
  void _finishFileDialog(const QString& fileName, Completion finished);
  QString _fileDialogFolder() const;
  void _setFileDialogFolder(const QString& path);
  void _showFailure(const char* text);
  void _saveFile(QString path, const char* extension, bool (Plugin::*save)(const QString&), const char* failure);
  void _loadFile(const QString& path, bool (Plugin::*load)(const QString&), const char* failure);
  void _setKeyForwarding(bool on);

  std::unique_ptr<Ui::MainWindow> _ui;
  Plugin* const _plugin;             // not owned; outlives the window
  KeyboardHandler* const _keyboard;  // not owned; may be null
  HostDialogs* _dialogs = nullptr;   // Qt's unless set
  std::unique_ptr<HostDialogs> _qtDialogs;
  QFrame* _editorFrame = nullptr;         // own editor only
  EditorWidget* _editorWidget = nullptr;  // own editor only
  QBasicTimer _idleTimer;                 // own editor only: 50 ms
  QLabel* _promptLabel = nullptr;
  QPushButton* _cancelButton = nullptr;
  QScrollArea* _scrollArea = nullptr;  // generic editor only
  QWidget* _gridWidget = nullptr;      // generic editor only
  QGridLayout* _grid = nullptr;        // generic editor only
  QVector<ParameterRow> _rows;
  bool _updatingSliders = false;  // the window moves sliders itself: nothing goes to the plug-in
  bool _learning = false;
  int _highlightedRow = -1;                     // the row under the mouse while learning
  RenamePresetDialog* _renameDialog = nullptr;  // only while a rename runs
  QString _folder;                              // the file dialogs' folder without a settings key
  QString _folderSettingKey;
  QPoint _dragStartPos;
  QPoint _dragStartGlobal;
  bool _dragging = false;
  bool _resizing = false;  // a size request of the plug-in is being applied
  // True from a show event to the next hide event. Written by the main thread; read without a
  // lock by the exchange thread on every cycle, to see whether the engine's wish is met.
  std::atomic<bool> _visible{false};
};

}  // namespace Velk
