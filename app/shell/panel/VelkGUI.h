#pragma once
// The panel's main window and the root of its user interface. It is the frameless window, the
// state node "/GUI/" with the GUI's own properties (window state, panels shown or hidden, the skin
// and language choices, the program's switches read at its start), and what the context object
// asks of the panel (PanelServices). It finds the skin, shows the splash dialog while the engine
// starts, loads the main skin into a declarative view once the engine reports that it is loaded,
// keeps the window's state and geometry, reports the panel's process id and activation to the
// engine, owns the confirmation filters and runs the orderly end: a close request sets
// "/Engine/Quit" (which the quit filter confirms), the engine answers with "/Engine/GuiQuit", and
// on the second idle tick after it every window closes and the application quits.
//
// Threads: GUI thread (the state map applies received changes there, so the observer operations
// run there too).

#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "app/panel/KeyboardStateHandle.h"
#include "app/panel/PanelComponentFactory.h"
#include "app/panel/PanelServices.h"
#include "app/panel/ResizeableWidget.h"
#include "app/shell/panel/ConfirmationFilter.h"
#include "common/state/StateNode.h"

class QVBoxLayout;
class StartupProgressObserver;
class VelkDeclarativeView;
class VelkFontDialog;
class VelkScriptRoot;
class VelkStyle;

class VelkGUI : public ResizeableWidget, public StateNode, public PanelServices {
  Q_OBJECT
public:
  /// keyboard may be null (no keys reach the engine); messageHandlers are the panel's pipes, null
  /// when offline (no waveform requests reach the engine).
  VelkGUI(Node* parentNode, StateMap* stateMap, VelkKeyboardHandler* keyboard,
          Velk::ReWireMessageHandlerManager* messageHandlers = nullptr, QWidget* parent = nullptr);
  ~VelkGUI() override;

  /// The window is owned by the panel, never by a reference count.
  void release() override {}

  /// The second stage: lists the skins, creates "SelectSkin", shows the splash dialog and waits
  /// for the engine's start-up to load the main skin. Always true.
  bool start();

  /// Hands one waveform message of pipe 3 to the context object.
  void processWaveformMessage(const char* data, int size);
  /// Saves the geometry and ends the panel at once, as the engine's "/Engine/GuiQuit" does two
  /// ticks later: for a termination signal, or an engine gone after the quit was confirmed.
  void endNow();

  /// Lists the current skin's schemes into "SelectScheme", selecting the stored one (or
  /// "Default"), which loads it; leaves the list alone when the skin has neither.
  void refreshSchemeList();
  /// Loads the stored scheme's file of the current skin, or the built-in scheme when that file is
  /// gone, into "/Scheme/"; keys outside "/Scheme/" are skipped with a warning.
  void loadScheme();
  /// The scheme names the last refresh found.
  const QStringList& schemeNames() const { return _schemeNames; }

  VelkScriptRoot* scriptRoot() const { return _scriptRoot; }
  VelkDeclarativeView* view() const { return _view; }
  /// The skin's widget style, for tooltips and the browser's widgets.
  VelkStyle* velkStyle() const { return _style; }
  /// The font tuner; null unless the setting "ShowFontDialog" is true.
  VelkFontDialog* fontDialog() const { return _fontDialog; }
  const QMap<QString, QString>& languages() const { return _languages; }

  // PanelServices
  QString dialogFolder() const override { return _dialogFolder; }
  void setDialogFolder(const QString& path) override;
  QString skinDir() const override;
  QWidget* mainWindow() const override { return const_cast<VelkGUI*>(this); }
  VelkKeyboardHandler* keyboardHandler() const override { return _keyboard; }
  Velk::ReWireMessageHandlerManager* messageHandlers() const override { return _messageHandlers; }
  QStyle* widgetStyle() const override;

  // Property::Observer
  void translatorChanged(Property* property, Translator* translator) override;
  void stateChanged(Property* property) override;

signals:
  /// The main skin's view has drawn its first frame.
  void mainSkinShown();

public slots:
  /// The panel's 30 ms tick: the quit countdown.
  virtual void idle();
  void loadSplashScreen();
  void loadVelkUI();
  void reloadQML();

private slots:
  void _viewStatusChanged();

protected:
  bool event(QEvent* event) override;
  /// Notes the splash view's first paint.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  Property* _createTwoState(const char* name, bool on, const char* offText, const char* onText, bool restored,
                            bool observe);
  Property* _createAction(const char* name, const char* offText, const char* onText);
  void _loadQml(const QString& fileName);
  void _saveGeometry();
  void _endApplication();
  // Colour schemes (VelkGUISchemes.cpp).
  void _createSchemeProperties();
  /// Handles a change of a scheme property; false for any other property.
  bool _schemeChanged(Property* property);
  void _schemeSelected();
  void _saveScheme();
  void _newScheme();
  void _duplicateScheme();
  void _deleteScheme();
  void _applySchemeChange();
  void _applyBackground();
  QString _selectedSchemeName() const;

  /// A switch of the program kept as the setting of its name; null for any other property.
  struct StartSwitch {
    ilx::RefPtr<Property> property;
    const char* setting;
  };
  const StartSwitch* _startSwitch(Property* property) const;

  static bool _isOn(Property* property);
  static void _setTwoState(Property* property, bool on);

  VelkKeyboardHandler* const _keyboard;
  Velk::ReWireMessageHandlerManager* const _messageHandlers;
  PanelComponentFactory _componentFactory;
  VelkScriptRoot* _scriptRoot = nullptr;
  VelkStyle* _style = nullptr;
  VelkFontDialog* _fontDialog = nullptr;
  VelkDeclarativeView* _view = nullptr;
  QVBoxLayout* _layout = nullptr;
  QString _dialogFolder;
  QString _pendingQml;
  // The skin shown, or to be shown: the setting "Skin" until the user picks one. The setting
  // follows only once the picked skin has loaded.
  QString _skinName;
  // The program's folder, as the program stored it before the panel started: read once, since each
  // skin graphic asks for the skin's folder as it loads.
  QString _applicationPath;
  // The skins' root last told in the log: every SVG and scheme asks for the skin's folder.
  mutable QString _loggedSkinsRoot;
  bool _saveSkinAfterLoad = false;
  QMap<QString, QString> _languages;
  QPointer<StartupProgressObserver> _startupObserver;
  // The splash's view until it has drawn once; the main skin's load waits for that drawing.
  QPointer<QWidget> _undrawnSplash;
  bool _mainSkinWaits = false;
  std::vector<ilx::RefPtr<ConfirmationFilter>> _filters;
  int _quitCountdown = 0;
  bool _active = false;
  // Set once the panel ends: the close events of that end are accepted without asking.
  bool _ending = false;
  KeyboardStateHandle _defaultKeyboardState;

  ilx::RefPtr<Property> _selectLanguage;
  // "ShowDebugWindows", "EngineDebugOutput" and "ShowFontDialog", each stored as its setting.
  std::vector<StartSwitch> _startSwitches;
  ilx::RefPtr<Property> _maximizedBrowser;
  ilx::RefPtr<Property> _maximizedWaveforms;
  ilx::RefPtr<Property> _windowState;
  ilx::RefPtr<Property> _selectSkin;
  ilx::RefPtr<Property> _guiWindowActiveState;
  ilx::RefPtr<Property> _guiQuit;
  ilx::RefPtr<Property> _quit;
  std::vector<ilx::RefPtr<Property>> _held;

  QStringList _schemeNames;
  // Whether the last loadScheme filled the tree from the selected scheme: only then may "apply"
  // write the tree over that scheme's file.
  bool _schemeLoaded = false;
  ilx::RefPtr<Property> _selectScheme;
  ilx::RefPtr<Property> _saveSchemeText;
  ilx::RefPtr<Property> _newSchemeText;
  ilx::RefPtr<Property> _duplicateSchemeText;
  ilx::RefPtr<Property> _deleteSchemeTrigger;
  ilx::RefPtr<Property> _applySchemeTrigger;
  ilx::RefPtr<Property> _schemeColorList;
  ilx::RefPtr<Property> _schemeBackground;
};
