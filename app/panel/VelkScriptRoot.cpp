/*
 * Gives the panel's QML scripts one object through which they reach the engine's state and the
 * desktop: property handles, keyboard states, learning, dialogs and a few helpers for text, colour
 * and screenshots. Handles are made on first request and kept per property until this object dies.
 * The file dialogs share one route: a setter stores the target and mode, raises the keyboard state
 * "All", runs the dialog and passes the result to setFileName, which lowers the state and writes
 * the property. Readiness is signalled when both the browser and the plugin manager's properties
 * are there.
 */
#include "app/panel/VelkScriptRoot.h"

#include "app/panel/DeclarativeDialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>

#include "app/panel/DialogProvider.h"
#include "app/panel/EventLog.h"
#include "app/panel/GuiHelpers.h"
#include "app/panel/PanelComponentFactory.h"
#include "app/panel/PanelServices.h"
#include "app/panel/SamplerList.h"
#include "app/panel/VelkKeyboardHandler.h"
#include "app/panel/WaveformRequestWriter.h"
#include "common/state/StateMap.h"
#include "common/state/translators/IntegerTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"

namespace {

// Indexed by LearnProperty, as is _learnProperties: the order here has to match that enum.
const char* const kLearnPaths[] = {
    "/Engine/AssignmentLearner/LearnActionCurrentId",   "/Engine/AssignmentLearner/LearnPath",
    "/Engine/AssignmentLearner/LearnPathOnlyContValue", "/Engine/AssignmentLearner/LearnPathOnlyOnOffValue",
    "/Engine/AssignmentLearner/LearnPathShift",         "/Engine/AssignmentLearner/LearnPathOutput",
    "/Engine/AssignmentLearner/LearnButtonType",
};
const char* const kLearnSignature =
    "int __thiscall VelkScriptRoot::learn(class QString,class QString,class QString,int,int)";

QString translated(const char* text) {
  return QCoreApplication::translate("VelkGUI", text);
}

}  // namespace

const std::array<const char*, 8> VelkScriptRoot::kReadinessPaths = {"/Engine/VstManager/AbortScan",
                                                                    "/Engine/VstManager/CurrentPluginName",
                                                                    "/Engine/VstManager/IgnoreCurrentPlugin",
                                                                    "/Engine/VstManager/SkipCurrentPlugin",
                                                                    "/Engine/VstManager/ScanProgress",
                                                                    "/Engine/VstManager/PendingPlugins",
                                                                    "/Engine/VstManager/ScanDialogAutoCloseInterval",
                                                                    "/Engine/VstManager/ScanPlugins"};

VelkScriptRoot::VelkScriptRoot(StateMap* stateMap, PanelServices* services, PanelComponentFactory* factory)
    : QObject(nullptr), _stateMap(stateMap), _services(services) {
  // Scripts get the boxes they open, and describe their buttons as lists of objects.
  qRegisterMetaType<DeclarativeMessageBox*>("DeclarativeMessageBox*");
  MessageBoxButton::registerScriptConversion();
  // Without a factory there is no sampler list: getSampler then returns null and waveform messages
  // are dropped.
  if (factory) {
    _samplerList.reset(factory->createSamplerList(stateMap));
    _waveformRequestWriter.reset(factory->createWaveformRequestWriter(services));
  }
  if (stateMap) {
    for (const char* path : kReadinessPaths)
      _readinessProperties.append(ilx::RefPtr<Property>(stateMap->getProperty(path)));
    // Observers are added only when the list is complete. stateChanged tests the whole list, so a
    // notification arriving while it held two of the eight properties could take those two for all
    // of them.
    for (const ilx::RefPtr<Property>& property : _readinessProperties)
      property->addObserver(this);
    for (int i = 0; i < LearnPropertyCount; ++i)
      _learnProperties[static_cast<size_t>(i)] = stateMap->getProperty(kLearnPaths[i]);
    _currentViewProperty = stateMap->getProperty("/Engine/Browser/CurrentView");
  }
  _allKeysState = KeyboardStateHandle::create("All", this);
}

StateMap* VelkScriptRoot::stateMap() const {
  return _stateMap.get();
}

VelkScriptRoot::~VelkScriptRoot() {
  _allKeysState = KeyboardStateHandle();  // destroys the keyboard state "All"
  // A dialog's or box's QML reaches this object: one that outlived it would call into freed memory.
  QList<QObject*> open(_messageBoxes);
  for (DeclarativeDialog* dialog : _dialogs) {
    open.append(dialog);
  }
  // The windows are now held by the local list alone, so nothing that runs during their deletion
  // finds a half-deleted one in the members.
  _dialogs.clear();
  _messageBoxes.clear();
  for (QObject* window : open) {
    // Cut first, so that signals a window sends while it dies, destroyed included, do not call
    // back into this object.
    disconnect(window, nullptr, this, nullptr);
    delete window;
  }
  // Handles go after the windows, whose QML may be bound to them until the end.
  qDeleteAll(_colorHandles);
  qDeleteAll(_propertyHandles);
  qDeleteAll(_fontHandles);
  _colorHandles.clear();
  _propertyHandles.clear();
  _fontHandles.clear();
}

// ---- readiness, tool tip, debug values --------------------------------------------------------------

void VelkScriptRoot::setBrowserReady() {
  // Each half of the readiness is set once, and whichever comes second emits the signal, here or
  // in stateChanged.
  if (_browserReady)
    return;
  _browserReady = true;
  if (_pluginManagerReady)
    emit velkReadyChanged();
}

void VelkScriptRoot::mainViewLoaded() {
  // With a browser item present, readiness waits for a setBrowserReady call of its own.
  if (!_browserItem)
    setBrowserReady();
}

void VelkScriptRoot::stateChanged(Property* property) {
  if (_pluginManagerReady || !_readinessProperties.contains(ilx::RefPtr<Property>(property)))
    return;
  // A single property without a translator holds readiness back; the next notification checks the
  // whole list afresh.
  for (const ilx::RefPtr<Property>& each : _readinessProperties)
    if (!each->translator())
      return;
  _pluginManagerReady = true;
  if (_browserReady)
    emit velkReadyChanged();
}

void VelkScriptRoot::setToolTip(const QString& text) {
  // The same text again emits nothing, which spares the QML bindings a needless update.
  if (text == _toolTip)
    return;
  _toolTip = text;
  emit toolTipChanged();
}

void VelkScriptRoot::setDebugValue(const QString& name, const QString& value) {
  // The signal does not say which value changed, so listeners read theirs again through
  // debugValue; a name never set reads as "not set".
  _debugValues.insert(name, value);
  emit debugValueChanged();
}

QString VelkScriptRoot::debugValue(const QString& name) {
  return _debugValues.value(name, "not set");
}

void VelkScriptRoot::addToEventLog(const QString& logText) {
  EventLog::instance().addMessage(EventLogMessage(logText));
}

QString VelkScriptRoot::version() {
  return QString("2.0.0") + "." + "13994";
}

// ---- handles ------------------------------------------------------------------------------------------

template <class Handle>
Handle* VelkScriptRoot::_handle(QHash<Property*, Handle*>& cache, Property* property) {
  // The cache is keyed by the property, so asking twice gives the same handle. For a new key
  // operator[] inserts null, and the reference lets the new handle fill that slot without a second
  // lookup.
  Handle*& handle = cache[property];
  if (!handle) {
    handle = new Handle(property);
    // This object owns its handles for its whole life; QML must never delete them.
    QQmlEngine::setObjectOwnership(handle, QQmlEngine::CppOwnership);
  }
  return handle;
}

QObjProperty* VelkScriptRoot::getProperty(const QString& path) {
  StateMap* map = _stateMap.get();
  // A path without a leading slash, such as "Engine/X", gives null here, while the colour and font
  // getters pass it on to the state map.
  if (!map || path.isEmpty() || !path.startsWith('/'))
    return nullptr;
  return _handle(_propertyHandles, map->getProperty(path.toUtf8().toStdString()));
}

QObjColorProperty* VelkScriptRoot::getColorProperty(const QString& path) {
  StateMap* map = _stateMap.get();
  if (!map || path.isEmpty())
    return nullptr;
  return _handle(_colorHandles, map->getProperty(path.toUtf8().toStdString()));
}

VelkFontProperty* VelkScriptRoot::_fontProperty(const char* signature, const QString& checkedPath,
                                                const QString& path) {
  StateMap* map = _stateMap.get();
  if (!map) {
    qWarning("GUI: %s No StateMap", signature);
    return nullptr;
  }
  // An empty path draws a warning but is still looked up. The caller's own path is tested, because
  // with "_win" appended the looked-up one is never empty.
  if (checkedPath.isEmpty())
    qWarning("GUI: %s Path is empty", signature);
  return _handle(_fontHandles, map->getProperty(path.toUtf8().toStdString()));
}

VelkFontProperty* VelkScriptRoot::getFontProperty(const QString& path) {
  return _fontProperty("class VelkFontProperty *__thiscall VelkScriptRoot::getFontProperty(class QString)", path, path);
}

VelkFontProperty* VelkScriptRoot::getPlatformFontProperty(const QString& path) {
  // This platform's fonts of a scheme sit beside the portable ones, under the same name plus "_win".
  return _fontProperty("class VelkFontProperty *__thiscall VelkScriptRoot::getPlatformFontProperty(class QString)",
                       path, path + "_win");
}

Sampler* VelkScriptRoot::getSampler(const QString& path) {
  return _samplerList ? _samplerList->getSampler(path) : nullptr;
}

void VelkScriptRoot::processWaveformMessage(const char* data, int size) {
  if (_samplerList)
    _samplerList->processWaveformMessage(data, size);
}

// ---- keyboard states -------------------------------------------------------------------------------------

VelkKeyboardHandler* VelkScriptRoot::_keyboard() const {
  return _services ? _services->keyboardHandler() : nullptr;
}

int VelkScriptRoot::createKeyboardState(const QString& stateName) {
  VelkKeyboardHandler* keyboard = _keyboard();
  // Without a keyboard handler the id is 0, and the three calls below do nothing.
  return keyboard ? keyboard->createState(stateName) : 0;
}

void VelkScriptRoot::destroyKeyboardState(int stateId) {
  if (VelkKeyboardHandler* keyboard = _keyboard())
    keyboard->destroyState(stateId);
}

void VelkScriptRoot::raiseKeyboardState(int stateId) {
  if (VelkKeyboardHandler* keyboard = _keyboard())
    keyboard->raiseState(stateId);
}

void VelkScriptRoot::resetKeyboardState(int stateId) {
  if (VelkKeyboardHandler* keyboard = _keyboard())
    keyboard->resetState(stateId);
}

// ---- browser view and learning ---------------------------------------------------------------------------

void VelkScriptRoot::grabCurrentView() {
  ilx::RefPtr<StringListTranslator> view =
      _currentViewProperty ? _currentViewProperty->translatorAs<StringListTranslator>() : nullptr;
  if (!view)
    return;
  // There is one slot for the saved index, so grab and release have to come in pairs: a second
  // grab would overwrite the saved view with 0.
  _savedViewIndex = view->index();
  view->setIndex(0);
}

void VelkScriptRoot::releaseCurrentView() {
  ilx::RefPtr<StringListTranslator> view =
      _currentViewProperty ? _currentViewProperty->translatorAs<StringListTranslator>() : nullptr;
  if (view)
    view->setIndex(_savedViewIndex);
  // A second release in a row therefore selects index 0 and not a view saved long before.
  _savedViewIndex = 0;
}

void VelkScriptRoot::_setLearnText(LearnProperty which, const QString& text) {
  const ilx::RefPtr<Property>& property = _learnProperties[static_cast<size_t>(which)];
  ilx::RefPtr<StringTranslator> translator = property ? property->stringTranslator() : nullptr;
  if (!translator) {
    // The engine has not answered for the learner's property yet; the rest still goes out.
    qWarning("GUI: %s %s has no text yet", kLearnSignature, kLearnPaths[which]);
    return;
  }
  translator->setString(text);
}

int VelkScriptRoot::learn(const QString& path, const QString& shiftPath, const QString& statePath, int allowedTypes,
                          int buttonType) {
  // The learner starts when one of its path properties changes and reads the others then: they go
  // out first.
  _setLearnText(LearnPathShift, shiftPath);
  _setLearnText(LearnPathOutput, statePath);
  const ilx::RefPtr<Property>& buttonProperty = _learnProperties[LearnButtonType];
  if (ilx::RefPtr<StringListTranslator> buttons =
          buttonProperty ? buttonProperty->translatorAs<StringListTranslator>() : nullptr)
    buttons->setIndex(buttonType);
  else
    qWarning("GUI: %s %s has no list yet", kLearnSignature, kLearnPaths[LearnButtonType]);
  // Exactly one of the three path properties receives the path: type 1 goes to
  // LearnPathOnlyContValue, 2 to LearnPathOnlyOnOffValue and any other value to LearnPath.
  _setLearnText(allowedTypes == 1   ? LearnPathOnlyContValue
                : allowedTypes == 2 ? LearnPathOnlyOnOffValue
                                    : LearnPath,
                path);
  // The counter rises with each call, even when a property above had no translator. The same
  // number goes to LearnActionCurrentId and back to the caller, so the two can be compared.
  ++_learnCounter;
  const ilx::RefPtr<Property>& idProperty = _learnProperties[LearnActionCurrentId];
  if (ilx::RefPtr<IntegerTranslator> id = idProperty ? idProperty->translatorAs<IntegerTranslator>() : nullptr)
    id->setValue(_learnCounter);
  else
    qWarning("GUI: %s %s has no number yet", kLearnSignature, kLearnPaths[LearnActionCurrentId]);
  return _learnCounter;
}

void VelkScriptRoot::stopLearning() {
  // Same order as in learn: shift and output are already empty when LearnPath changes.
  _setLearnText(LearnPathShift, QString());
  _setLearnText(LearnPathOutput, QString());
  _setLearnText(LearnPath, QString());
}

// ---- file, folder and text dialogs --------------------------------------------------------------------------

void VelkScriptRoot::_writeText(const QString& path, const QString& text) {
  StateMap* map = _stateMap.get();
  if (!map)
    return;
  Property* property = map->getProperty(path.toUtf8().toStdString());
  // A string property is written through its translator, and one that has no state yet gets the
  // text as its initial state. Any other type keeps its value and draws a warning.
  const int type = property->stateType();
  if (type == StateType::String) {
    if (ilx::RefPtr<StringTranslator> translator = property->stringTranslator())
      translator->setString(text);
  } else if (type == StateType::None) {
    property->setState(StringTranslator::createInitialState(text.toUtf8()), true);
  } else {
    qWarning("error: string type expected");
  }
}

QString VelkScriptRoot::appendDefaultExtension(const QString& filter, const QString& name) {
  // A described filter ("Wave files (*.wav *.wave)") names its patterns between brackets; the first
  // pattern's extension is the default. A wildcard extension ("*.*") names none.
  const int open = filter.indexOf('(');
  const int close = open < 0 ? -1 : filter.indexOf(')', open);
  // For "Wave files (*.wav *.wave)" this is "*.wav *.wave". Without a closing bracket the rest of
  // the filter is taken, and without an opening one the whole filter, so a bare ".wav" works too.
  const QString patterns = open < 0 ? filter : filter.mid(open + 1, close < 0 ? -1 : close - open - 1);
  const QString first = patterns.section(QRegularExpression("[\\s;]+"), 0, 0, QString::SectionSkipEmpty);
  // The first pattern "*.wav" gives ".wav", so "take" becomes "take.wav" while "take.WAV" stays as
  // it is. Of "*.tar.gz" only ".gz" is used.
  const int dot = first.lastIndexOf('.');
  QString extension = dot < 0 ? QString() : first.mid(dot);
  if (extension.contains('*') || extension.contains('?') || extension == ".")
    extension.clear();
  if (extension.isEmpty() || name.endsWith(extension, Qt::CaseInsensitive))
    return name;
  return name + extension;
}

// Stores what setFileName needs later, as the dialog's result arrives there as a bare path.
// Returns the folder to start in: the given one or, if that is empty, the one the services
// remember.
QString VelkScriptRoot::_beginFileDialog(const QString& propertyPath, const QString& filter, const QString& folder,
                                         bool appendExtension) {
  _appendExtension = appendExtension;
  // Raised before the dialog opens so that typing in it stays with the GUI; setFileName lowers it
  // first thing, whether or not a file was chosen.
  _allKeysState.raise();
  _dialogTargetPath = propertyPath;
  _directoryMode = false;
  _dialogFilter = filter;
  return folder.isEmpty() && _services ? _services->dialogFolder() : folder;
}

void VelkScriptRoot::setSaveFileName(const QString& propertyPath, const QString& filter, const QString& folder) {
  QString shown = filter;
  // A filter without a wildcard is turned into a pattern for the dialog: ".wav" and "song.wav"
  // both show as "*.wav". The filter as given is what gets stored for the default extension.
  if (!filter.isEmpty() && !filter.contains('*')) {
    const int dot = filter.lastIndexOf('.');
    shown = "*" + (dot < 0 ? filter : filter.mid(dot));
  }
  const QString start = _beginFileDialog(propertyPath, filter, folder, true);
  setFileName(DialogProvider::instance()->getSaveFileName(nullptr, translated("Save File"), start, shown));
}

void VelkScriptRoot::setOpenFileName(const QString& propertyPath, const QString& filter, const QString& folder) {
  // The file to open already has its full name, so no extension is appended.
  const QString start = _beginFileDialog(propertyPath, filter, folder, false);
  setFileName(DialogProvider::instance()->getOpenFileName(nullptr, translated("Open File"), start, filter));
}

QWidget* VelkScriptRoot::_parentWindow(bool hasParent, QObject* parent) const {
  // Without hasParent the dialog gets no parent, even if one was passed. A parent that is null or
  // no widget, such as a QML item, is replaced by the main window.
  if (!hasParent)
    return nullptr;
  if (auto* widget = qobject_cast<QWidget*>(parent))
    return widget;
  return _services ? _services->mainWindow() : nullptr;
}

void VelkScriptRoot::setExistingDirectory(const QString& propertyPath, bool, bool hasParent, QObject* parent) {
  _appendExtension = false;
  _allKeysState.raise();
  _dialogTargetPath = propertyPath;
  QWidget* window = _parentWindow(hasParent, parent);
  // In this mode setFileName remembers the chosen folder itself as the next start folder, and adds
  // no extension.
  _directoryMode = true;
  _dialogFilter.clear();
  const QString start = _services ? _services->dialogFolder() : QString();
  setFileName(DialogProvider::instance()->getExistingDirectory(window, translated("Open Dir"), start));
}

void VelkScriptRoot::setFileName(const QString& result) {
  _allKeysState.reset();
  const QString filter = _dialogFilter;
  _dialogFilter.clear();
  // An empty result means the dialog was cancelled: neither the property nor the remembered folder
  // changes.
  if (!_stateMap.get() || _dialogTargetPath.isEmpty() || result.isEmpty())
    return;
  const QString name = !_directoryMode && _appendExtension ? appendDefaultExtension(filter, result) : result;
  // For the file C:/Audio/take.wav the remembered folder is C:/Audio; for the chosen folder
  // C:/Audio it is that folder.
  if (_services)
    _services->setDialogFolder(_directoryMode ? QFileInfo(result).absoluteFilePath()
                                              : QFileInfo(result).absolutePath());
  _writeText(_dialogTargetPath, name);
  _dialogTargetPath.clear();
}

void VelkScriptRoot::textDialogToProperty(const QString& propertyPath, const QString& title) {
  _appendExtension = false;
  if (propertyPath.isEmpty())
    return;
  // Raised only after the early return above, so that each raise meets the reset at the end.
  _allKeysState.raise();
  bool accepted = false;
  const QString text = DialogProvider::instance()->getText(nullptr, title, &accepted);
  // Empty text counts like a cancel, so this dialog cannot clear a property.
  if (accepted && !text.isEmpty() && _stateMap.get())
    _writeText(propertyPath, text);
  _allKeysState.reset();
}

QString VelkScriptRoot::skinFilePath(const QString& name) const {
  const QString skin = _services ? _services->skinDir() : QString();
  // A relative skin folder is resolved against the current directory. When the file does not
  // exist, the caller gets an empty string.
  const QString file = QDir::cleanPath(QFileInfo(skin).absoluteFilePath()) + QDir::separator() + name;
  if (QFileInfo::exists(file))
    return file;
  qWarning("The Application was not able to find any MessageBox skins!!!");
  return QString();
}

// ---- utilities -------------------------------------------------------------------------------------------------

QColor VelkScriptRoot::hoverColor(const QColor& color, float amount) {
  // QColor takes its factors in percent: an amount of 1.5 becomes 150. A colour of value 100 would
  // reach 150 and is lightened; one of value 200 would reach 300, beyond 255, and is darkened, so
  // that the hover still shows.
  const int factor = static_cast<int>(amount * 100);
  if (color.value() * amount > 255)
    return color.darker(factor);
  return color.lighter(factor);
}

QString VelkScriptRoot::abbreviate(const QString& str, int availableSpace, const QFont& font) {
  const QFontMetrics metrics(font);
  QString result = str;
  // The text is measured before each step, so one that fits comes back unchanged. abbreviateStep
  // advances the stage, and at 3 the loop ends without measuring again: the result can still be
  // wider than the space.
  int stage = -1;
  while (stage != 3) {
    if (metrics.tightBoundingRect(result).width() <= availableSpace)
      break;
    result = Velk::abbreviateStep(result, &stage);
  }
  return result;
}

QString VelkScriptRoot::getTextFromFile(const QUrl& url) {
  // A URL that is not a local file gives an empty path, and opening it fails. The failure comes
  // back as ordinary text, which callers cannot tell from a file's contents.
  const QString path = url.toLocalFile();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return "Couldn't find " + path;
  return QString::fromUtf8(file.readAll());
}

QString VelkScriptRoot::screenshotFolder() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath("Screenshots");
}

QPixmap VelkScriptRoot::getScreenShot() {
  QScreen* screen = QGuiApplication::primaryScreen();
  // Window 0 stands for the whole screen. Without a primary screen the picture is null, saving it
  // fails and the warning below appears.
  const QPixmap picture = screen ? screen->grabWindow(0) : QPixmap();
  const QString folder = screenshotFolder();
  // The milliseconds keep two shots taken within one second from sharing a name.
  const QString file =
      QDir(folder).filePath("Screenshot-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss-zzz") + ".png");
  // The folder is created first, as save does not create it. A failure only draws a warning, and
  // the caller gets the picture either way.
  if (!QDir().mkpath(folder) || !picture.save(file, "PNG"))
    qWarning("GUI: class QPixmap __thiscall VelkScriptRoot::getScreenShot(void) Could not save the screenshot to %s",
             qPrintable(file));
  return picture;
}
