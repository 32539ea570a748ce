#include "app/shell/panel/VelkGUI.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QQmlContext>
#include <QQmlError>
#include <QQuickWindow>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "app/panel/DeclarativeDialog.h"
#include "app/panel/SamplerList.h"
#include "app/panel/VelkDeclarativeView.h"
#include "app/panel/VelkScriptRoot.h"
#include "app/shell/Startup.h"
#include "app/shell/panel/ChangeTSAlgoFilter.h"
#include "app/shell/panel/LanguageChangedFilter.h"
#include "app/shell/panel/LanguageList.h"
#include "app/shell/panel/QuitFilter.h"
#include "app/shell/panel/RefreshDevicesFilter.h"
#include "app/shell/panel/RegisterQmlTypes.h"
#include "app/shell/panel/ResetQuickCuesFilter.h"
#include "app/shell/panel/ResetTempoFilter.h"
#include "app/shell/panel/SkinFolders.h"
#include "app/shell/panel/SongLoadFilter.h"
#include "app/shell/panel/StartupProgressObserver.h"
#include "app/shell/panel/UnloadSongFilter.h"
#include "app/shell/panel/VelkFontDialog.h"
#include "app/shell/panel/VelkStyle.h"
#include "common/state/StateMap.h"
#include "common/state/translators/ExternalControllerTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"

namespace {

const char* const kLoadQmlSignature = "void __thiscall VelkGUI::_loadQml(const class QString &)";
const char* const kStatusSignature = "void __thiscall VelkGUI::_viewStatusChanged(void)";
const char* const kCloseSignature = "void __thiscall VelkGUI::closeEvent(class QCloseEvent *)";
const char* const kChangeSignature = "void __thiscall VelkGUI::changeEvent(class QEvent *)";
const char* const kSkinDirSignature = "class QDir __thiscall VelkGUI::skinDir(void) const";

// Changes of editability, soft value, learned expression or flashing only.
constexpr int kFirstDecorationChange = 5;
constexpr int kQuitTicks = 2;
// How long the main skin waits for a splash that does not draw.
constexpr int kSplashWaitMs = 2000;

const char* const kEnginePaths[] = {"/Engine/Preferences/BPMLowLimit", "/Engine/Preferences/BPMHighLimit",
                                    "/Engine/Browser/ResetSearch", "/Engine/Browser/SearchTerm",
                                    "/Engine/Browser/IgnoreTerm"};
// The program's switches that the page of settings offers: each is the setting of its name, read
// only as a process starts (the debug windows and the engine's log by the main program, the font
// tuner by this window), so a change takes effect at the next start.
const char* const kStartSwitches[] = {"ShowDebugWindows", "EngineDebugOutput", "ShowFontDialog"};
const char* const kLearnerNames[] = {"LearnCodeToDedicatedAssignment",
                                     "LearnKeyToDedicatedAssignment",
                                     "LearnToDedicatedAssignment",
                                     "LearnSnapShot",
                                     "LearnPath",
                                     "LearnPathOnlyContValue",
                                     "LearnPathOnlyOnOffValue",
                                     "LearnPathShift",
                                     "LearnPathShiftOnlyContValue",
                                     "LearnPathOutput",
                                     "LearnButtonType",
                                     "LearnActionCurrentId"};
const char* const kControlStateNames[] = {"Shift",
                                          "Alt",
                                          "Control",
                                          "CapsLock",
                                          "QuickCueModeDeck1",
                                          "QuickCueModeDeck2",
                                          "QuickCueModeDeck3",
                                          "QuickCueModeDeck4",
                                          "GlobalQuickCueMode",
                                          "TimeModeDeck1",
                                          "TimeModeDeck2",
                                          "TimeModeDeck3",
                                          "TimeModeDeck4",
                                          "GlobalTimeMode",
                                          "User1--2States",
                                          "User2--2States",
                                          "User3--2States",
                                          "User4--2States",
                                          "User5--3States",
                                          "User6--4States"};

QString fatalText(const char* text) {
  return QCoreApplication::translate("FatalWarning", text);
}

QSettings settings() {
  return QSettings("Corvane", "Velk");
}

// Calls of a script function before the script engine compiles it.
constexpr int kJitCallThreshold = 20;

/// Whether Qt Quick is to draw in software: the program's request, else the environment's, in the
/// order Qt Quick reads them once its first window is made.
bool drawsInSoftware() {
  for (const QString& backend : {QQuickWindow::sceneGraphBackend(), qEnvironmentVariable("QMLSCENE_DEVICE"),
                                 qEnvironmentVariable("QT_QUICK_BACKEND")})
    if (!backend.isEmpty())
      return backend == QLatin1String("software");
  return false;
}

}  // namespace

// Outside every namespace: the resource's initialiser is a global function.
static void registerApplicationFonts() {
  Q_INIT_RESOURCE(PanelFonts);
  for (const char* font : {":/DejaVuSansCondensed", ":/DejaVuSansCondensed-Bold"})
    if (QFontDatabase::addApplicationFont(font) < 0)
      qWarning("GUI: the application font %s could not be registered", font);
}

VelkGUI::VelkGUI(Node* parentNode, StateMap* stateMap, VelkKeyboardHandler* keyboard,
                 Velk::ReWireMessageHandlerManager* messageHandlers, QWidget* parent)
    : ResizeableWidget(parent),
      StateNode(parentNode, "GUI", stateMap),
      _keyboard(keyboard),
      _messageHandlers(messageHandlers) {
  for (const char* path : kEnginePaths)
    stateMap->getProperty(path);
  registerQmlTypes();
  // The skin's bindings run a few times each while it loads. Compiling a function to machine code
  // after its third call, as the script engine otherwise does, maps executable memory for each, and
  // each mapping flushes the address caches of every processor the panel's threads ran on: much of
  // the start on a busy machine. Only the functions that keep running get compiled. Read by every
  // view's engine as it is made; a value the environment sets wins.
  if (!qEnvironmentVariableIsSet("QV4_JIT_CALL_THRESHOLD"))
    qputenv("QV4_JIT_CALL_THRESHOLD", QByteArray::number(kJitCallThreshold));
  // With Qt Quick drawing in software nothing of the panel draws with OpenGL: its windows then need
  // no OpenGL surface, and the first one (the splash) does not load the OpenGL driver, a quarter of
  // the start.
  if (drawsInSoftware())
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);

  if (objectName().isEmpty())
    setObjectName("VelkGUI");
  resize(1280, 800);
  setMinimumSize(1000, 650);
  // The application's name, as the desktop's task list shows it.
  setWindowTitle(QCoreApplication::translate("VelkGUI", "Velk"));
  registerApplicationFonts();

  QSettings stored = settings();
  _applicationPath = stored.value("ApplicationPath").toString();
  _held.push_back(stateMap->getProperty("/Engine/VelkInitialized"));

  _languages = collectLanguages(Velk::installedFolderPath("translations"));
  const QStringList names = _languages.keys();
  const int language = names.indexOf(_languages.key(stored.value("Language").toString()));
  _selectLanguage = createProperty(
      "SelectLanguage", StringListTranslator::createInitialState(language, language, names), true, true, false);

  // Not in the GUI state file: the setting is where each switch is kept.
  for (const char* name : kStartSwitches) {
    const bool on = stored.value(name, false).toBool();
    _startSwitches.push_back(
        {createProperty(name, TwoStateTranslator::createInitialState(on, on, "Off", "On"), true, true, false), name});
  }

  _createSchemeProperties();
  _createTwoState("ShowDeckAssignment", true, "No", "Yes", true, false);
  _createTwoState("HideMixer", false, "Shown", "Hidden", true, false);
  _createTwoState("HideSampler", false, "Shown", "Hidden", true, false);
  _maximizedBrowser = _createTwoState("MaximizedBrowser", false, "Normal", "Maximized", true, true);
  _maximizedWaveforms = _createTwoState("MaximizedWaveforms", false, "Normal", "Maximized", false, true);

  _guiWindowActiveState = stateMap->getProperty("/Engine/GuiWindowActiveState");
  _guiWindowActiveState->addObserver(this);
  Property* pid = stateMap->getProperty("/Engine/GuiPid");
  pid->setState(StringTranslator::createInitialState(QByteArray::number(QCoreApplication::applicationPid())), true);
  _held.push_back(pid);

  createProperty("ShowPreferences", ActionTriggerTranslator::createInitialState(false, false, "Idle", "Show"), false,
                 true, false);
  _createTwoState("LockZoom", false, "Yes", "No", true, false);
  _schemeColorList = createProperty("SchemeColorList", StringListTranslator::createInitialState(-1, -1, QStringList()),
                                    false, true, false);

  _windowState = createProperty(
      "WindowState", StringListTranslator::createInitialState(0, 0, {"Normal", "Minimized", "Maximized", "FullScreen"}),
      true, false, true);
  restoreNormalGeometry(stored.value("Geometry").toRect());
  ilx::RefPtr<StringListTranslator> windowState = _windowState->translatorAs<StringListTranslator>();
  int stateIndex = windowState ? windowState->index() : Normal;
  if (stateIndex == Minimized) {
    stateIndex = Normal;
    windowState->setIndex(Normal);
  }
  setWindowStateIndex(stateIndex);

  _scriptRoot = new VelkScriptRoot(stateMap, this, &_componentFactory);
  _defaultKeyboardState = KeyboardStateHandle::create("Default", _scriptRoot);
  _style = new VelkStyle(_scriptRoot);

  _layout = new QVBoxLayout(this);
  _layout->setContentsMargins(4, 4, 4, 4);
  _layout->setSpacing(1);

  _dialogFolder = stored.value("DialogFolder", QDir::homePath()).toString();

  for (int deck = 0; deck < 4; ++deck) {
    _filters.emplace_back(new SongLoadFilter(deck, stateMap, _scriptRoot));
    _filters.emplace_back(new UnloadSongFilter(deck, stateMap, _scriptRoot));
    _filters.emplace_back(new ResetQuickCuesFilter(deck, stateMap, _scriptRoot));
    _filters.emplace_back(new ResetTempoFilter(deck, stateMap, _scriptRoot));
  }
  _filters.emplace_back(new QuitFilter(stateMap, _scriptRoot));
  _filters.emplace_back(new LanguageChangedFilter(stateMap, _scriptRoot));
  _filters.emplace_back(new RefreshDevicesFilter(stateMap, _scriptRoot));
  _filters.emplace_back(new ChangeTSAlgoFilter(stateMap, _scriptRoot));

  _schemeBackground = stateMap->getProperty("/Scheme/Background");
  _schemeBackground->addObserver(this);

  if (stored.value("ShowFontDialog", false).toBool()) {
    _fontDialog = new VelkFontDialog(_scriptRoot);
    for (const QString& path : VelkFontDialog::schemeFontPaths())
      _fontDialog->addFontProperty(path, true);
    _fontDialog->show();
  }
}

VelkGUI::~VelkGUI() {
  _setTwoState(_guiWindowActiveState.get(), false);
  _defaultKeyboardState = KeyboardStateHandle();
  for (const ilx::RefPtr<ConfirmationFilter>& filter : _filters)
    filter->detach();
  _filters.clear();
  delete _startupObserver.data();
  delete _fontDialog;
  _fontDialog = nullptr;
  delete _view;
  _view = nullptr;
  delete _style;
  _style = nullptr;
  delete _scriptRoot;
  _scriptRoot = nullptr;
}

Property* VelkGUI::_createTwoState(const char* name, bool on, const char* offText, const char* onText, bool restored,
                                   bool observe) {
  return createProperty(name, TwoStateTranslator::createInitialState(on, on, offText, onText), observe, !restored,
                        true);
}

bool VelkGUI::start() {
  StateMap* map = stateMap();
  const QStringList skins = SkinFolders::skinNames(SkinFolders::installedSkinsRoot(_applicationPath));
  _skinName = settings().value("Skin", SkinFolders::kFallbackSkin).toString();
  const int selected = skins.indexOf(_skinName);
  _selectSkin = createProperty("SelectSkin", StringListTranslator::createInitialState(selected, selected, skins), true,
                               true, false);
  refreshSchemeList();

  loadSplashScreen();

  _guiQuit = map->getProperty("/Engine/GuiQuit");
  _guiQuit->addObserver(this);
  _quit = map->getProperty("/Engine/Quit");
  _held.push_back(map->getProperty("/Engine/ControlStates/Shift"));
  _held.push_back(map->getProperty("/Engine/ControlStates/Alt"));
  // The skin's browser opens its song database in this folder the moment the skin loads: asked for
  // now, the answer is there by then.
  _held.push_back(map->getProperty("/Engine/Locations/DatabasePath"));
  _quitCountdown = 0;

  _startupObserver = new StartupProgressObserver(this, map->getProperty("/Engine/StartupProgress"));
  connect(_startupObserver, &StartupProgressObserver::engineLoaded, this, &VelkGUI::loadVelkUI);

  for (const char* name : kLearnerNames)
    map->getProperty(std::string("/Engine/AssignmentLearner/") + name);
  for (const char* name : kControlStateNames)
    map->getProperty(std::string("/Engine/ControlStates/") + name);
  return true;
}

QStyle* VelkGUI::widgetStyle() const {
  return _style;
}

QString VelkGUI::skinDir() const {
  const QString root = SkinFolders::skinsRoot(_applicationPath);
  const QString absoluteRoot = QDir(root).absolutePath();
  if (absoluteRoot != _loggedSkinsRoot) {
    _loggedSkinsRoot = absoluteRoot;
    qDebug() << "GUI:" << kSkinDirSignature << "Loading skin from" << absoluteRoot;
  }
  const QString folder = SkinFolders::skinFolder(root, _skinName.isEmpty() ? SkinFolders::kFallbackSkin : _skinName);
  if (folder.isEmpty())
    qFatal("%s", qUtf8Printable(fatalText("The Application was not able to find any skins!!!")));
  return folder;
}

void VelkGUI::setDialogFolder(const QString& path) {
  _dialogFolder = QDir().absoluteFilePath(path);
  settings().setValue("DialogFolder", _dialogFolder);
}

void VelkGUI::processWaveformMessage(const char* data, int size) {
  _scriptRoot->processWaveformMessage(data, size);
}

void VelkGUI::loadSplashScreen() {
  const QString title = QCoreApplication::translate("VelkGUI", "Welcome");
  _scriptRoot->createDialog(SkinFolders::kSplashFile, title, false, false, nullptr, false);
  qDebug("GUI: the splash dialog \"%s\" shows while the engine starts", qUtf8Printable(title));
  for (DeclarativeDialog* dialog : _scriptRoot->dialogs())
    if (dialog->qmlPath().endsWith(SkinFolders::kSplashFile) && dialog->isVisible() && dialog->view()) {
      _undrawnSplash = dialog->view();
      _undrawnSplash->installEventFilter(this);
    }
}

bool VelkGUI::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _undrawnSplash && event->type() == QEvent::Paint) {
    _undrawnSplash->removeEventFilter(this);
    _undrawnSplash = nullptr;
    // Queued: the main skin's load begins once this paint has reached the screen.
    QTimer::singleShot(0, this, [this] {
      qDebug("GUI: the splash dialog has drawn");
      if (_mainSkinWaits)
        loadVelkUI();
    });
  }
  return ResizeableWidget::eventFilter(watched, event);
}

void VelkGUI::loadVelkUI() {
  // The observer reports every change while the progress stays at its end: one load is enough.
  if (!_startupObserver)
    return;
  // Loading the main skin holds this thread for long on a busy machine: a splash that has not
  // drawn by then would stay an empty black window all that time. Its first paint comes at the
  // next pass of the event loop, unless it never shows (another desktop): then a moment's wait.
  if (_undrawnSplash) {
    if (!_mainSkinWaits) {
      _mainSkinWaits = true;
      QTimer::singleShot(kSplashWaitMs, this, [this] {
        if (_undrawnSplash)
          _undrawnSplash->removeEventFilter(this);
        _undrawnSplash = nullptr;
        loadVelkUI();
      });
    }
    return;
  }
  _startupObserver->deleteLater();
  _startupObserver = nullptr;
  qDebug("GUI: the main skin loads");
  _loadQml(SkinFolders::kMainFile);
  show();
}

void VelkGUI::reloadQML() {
  _loadQml(_pendingQml);
}

void VelkGUI::_loadQml(const QString& fileName) {
  if (_view) {
    delete _view;
    _view = nullptr;
    _pendingQml = fileName;
    qWarning() << "GUI:" << kLoadQmlSignature << "Canvas has been deleted";
    qWarning() << "GUI:" << kLoadQmlSignature << "Deferred GUI launch in 1 ms";
    // The old view's pending events go first.
    QTimer::singleShot(1, this, &VelkGUI::reloadQML);
    return;
  }
  _view = new VelkDeclarativeView(_scriptRoot, this);
  connect(_view, &QQuickWidget::statusChanged, this, &VelkGUI::_viewStatusChanged);
  if (fileName == SkinFolders::kMainFile) {
    auto first = std::make_shared<QMetaObject::Connection>();
    // The view renders on this thread: the end of its first rendering is the first frame.
    *first = connect(_view->quickWindow(), &QQuickWindow::afterRendering, this, [this, first] {
      disconnect(*first);
      emit mainSkinShown();
    });
  }
  _layout->addWidget(_view);
  _view->rootContext()->setContextProperty("Velk", _scriptRoot);
  _pendingQml = fileName;

  const QString folder = skinDir();
  const QString path = QDir::cleanPath(QDir(folder).filePath(fileName));
  qDebug() << "Path to Skin: " << path;
  if (!QFile::exists(path))
    qFatal("%s", qUtf8Printable(fatalText("The Application was not able to find any skin!!!")));
  _view->setSource(QUrl::fromLocalFile(path));
  _view->setResizeMode(QQuickWidget::SizeRootObjectToView);
  _view->setFocusPolicy(Qt::StrongFocus);
  _view->show();

  // A picked skin becomes the stored one only once it is the one that loaded.
  // A browser item registers itself while the view loads.
  if (fileName == SkinFolders::kMainFile && _view->status() == QQuickWidget::Ready)
    _scriptRoot->mainViewLoaded();

  if (_saveSkinAfterLoad && _view->status() != QQuickWidget::Error && QFileInfo(folder).fileName() == _skinName)
    settings().setValue("Skin", _skinName);
  _saveSkinAfterLoad = false;
}

void VelkGUI::_viewStatusChanged() {
  if (!_view || _view->status() != QQuickWidget::Error)
    return;
  qWarning() << "GUI:" << kStatusSignature << "Error loading QML:";
  for (const QQmlError& error : _view->errors())
    qWarning() << "GUI:" << kStatusSignature << "  " << error.toString();
}

const VelkGUI::StartSwitch* VelkGUI::_startSwitch(Property* property) const {
  for (const StartSwitch& each : _startSwitches)
    if (each.property.get() == property)
      return &each;
  return nullptr;
}

bool VelkGUI::_isOn(Property* property) {
  ilx::RefPtr<TwoStateTranslator> twoState = property ? property->translatorAs<TwoStateTranslator>() : nullptr;
  return twoState && twoState->state();
}

void VelkGUI::_setTwoState(Property* property, bool on) {
  if (ilx::RefPtr<TwoStateTranslator> twoState = property ? property->translatorAs<TwoStateTranslator>() : nullptr)
    twoState->setState(on);
}

void VelkGUI::stateChanged(Property* property) {
  ilx::RefPtr<Translator> translator = property->translator();
  if (auto* controller = dynamic_cast<ExternalControllerTranslator*>(translator.get()))
    if (controller->changeKind() >= kFirstDecorationChange)
      return;
  if (_schemeChanged(property))
    return;

  if (property == _guiQuit.get()) {
    if (_isOn(property)) {
      _saveGeometry();
      _quitCountdown = kQuitTicks;
    }
  } else if (property == _selectSkin.get()) {
    ilx::RefPtr<StringListTranslator> list = property->translatorAs<StringListTranslator>();
    if (!list || list->index() < 0)
      return;
    _skinName = list->string();
    _saveSkinAfterLoad = true;
    refreshSchemeList();
    _loadQml(SkinFolders::kMainFile);
  } else if (property == _selectLanguage.get()) {
    ilx::RefPtr<StringListTranslator> list = property->translatorAs<StringListTranslator>();
    if (list)
      settings().setValue("Language", _languages.value(list->string()));
  } else if (const StartSwitch* start = _startSwitch(property)) {
    settings().setValue(start->setting, _isOn(property));
  } else if (property == _windowState.get()) {
    if (ilx::RefPtr<StringListTranslator> list = property->translatorAs<StringListTranslator>())
      setWindowStateIndex(list->index());
  } else if (property == _maximizedBrowser.get()) {
    if (_isOn(property) && _isOn(_maximizedWaveforms.get()))
      _setTwoState(_maximizedWaveforms.get(), false);
  } else if (property == _maximizedWaveforms.get()) {
    if (_isOn(property) && _isOn(_maximizedBrowser.get()))
      _setTwoState(_maximizedBrowser.get(), false);
  }
}

void VelkGUI::translatorChanged(Property* property, Translator* translator) {
  StateNode::translatorChanged(property, translator);
  if (property == _guiWindowActiveState.get())
    _setTwoState(property, isActiveWindow());
}

void VelkGUI::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange) {
    _active = isActiveWindow();
    qDebug() << "GUI:" << kChangeSignature << "activation:" << int(_active);
    if (!_defaultKeyboardState.isEmpty()) {
      if (_active)
        _defaultKeyboardState.raise();
      else
        _defaultKeyboardState.reset();
    }
    _setTwoState(_guiWindowActiveState.get(), _active);
  }
  ResizeableWidget::changeEvent(event);
}

bool VelkGUI::event(QEvent* event) {
  const bool handled = ResizeableWidget::event(event);
  if (event->type() == QEvent::WindowStateChange && _windowState) {
    ilx::RefPtr<StringListTranslator> list = _windowState->translatorAs<StringListTranslator>();
    if (list && list->index() != stateIndex())
      list->setIndex(stateIndex());
  }
  return handled;
}

void VelkGUI::closeEvent(QCloseEvent* event) {
  qDebug() << "GUI:" << kCloseSignature;
  ilx::RefPtr<TwoStateTranslator> quit = _quit ? _quit->translatorAs<TwoStateTranslator>() : nullptr;
  if (_ending || !quit) {
    if (!quit)
      qDebug() << "GUI:" << kCloseSignature << "No Quit translator";
    event->accept();
    return;
  }
  if (!quit->state()) {
    qDebug() << "GUI:" << kCloseSignature << "Ignore close event";
    quit->setState(true);
    event->ignore();
    return;
  }
  qDebug() << "GUI:" << kCloseSignature << "Accept close event";
  event->accept();
}

void VelkGUI::idle() {
  if (_quitCountdown <= 0)
    return;
  if (--_quitCountdown == 0)
    _endApplication();
}

void VelkGUI::endNow() {
  if (_ending)
    return;
  _saveGeometry();
  _endApplication();
}

void VelkGUI::_saveGeometry() {
  settings().setValue("Geometry", isMaximizedState() || isFullScreenState() ? normalGeometry() : geometry());
}

void VelkGUI::_endApplication() {
  qDebug("GUI: every window closes and the panel quits");
  _ending = true;
  QApplication::closeAllWindows();
  QCoreApplication::quit();
}
