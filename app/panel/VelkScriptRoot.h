#pragma once
// The object through which a skin reaches the panel: the root context property "Velk" of every
// QML view and dialog. It hands out the property handles per path and keeps them, forwards keyboard
// states to the keyboard handler, starts and stops controller learning, runs the modal file,
// folder and text dialogs whose result it writes into a property, gives the waveform data models,
// keeps debug values, tells when the panel is ready, and offers small utilities.
//
// It also opens the skin's QML dialogs (one per QML file) and message boxes, and keeps the lists
// of what is open.
//
// Threads: GUI thread (its observer operation runs there too: the panel's state map applies
// received changes on the GUI thread).

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QUrl>
#include <array>
#include <memory>

#include "app/panel/KeyboardStateHandle.h"
#include "app/panel/MessageBoxButton.h"
#include "app/panel/QObjColorProperty.h"
#include "app/panel/Sampler.h"
#include "app/panel/VelkFontProperty.h"
#include "common/state/Property.h"
#include "common/state/RefCounted.h"

#include "app/panel/DeclarativeMessageBox.h"

class DeclarativeDialog;
class PanelComponentFactory;
class PanelServices;
class QWidget;
class VelkKeyboardHandler;
class SamplerList;
class StateMap;
class WaveformRequestWriter;

class VelkScriptRoot : public QObject, public Property::Observer {
  Q_OBJECT
  Q_PROPERTY(QString toolTip READ toolTip WRITE setToolTip NOTIFY toolTipChanged)
  Q_PROPERTY(bool velkReady READ velkReady NOTIFY velkReadyChanged)
public:
  /// The readiness properties: the engine has answered for all of them once the plug-in manager
  /// is there.
  static const std::array<const char*, 8> kReadinessPaths;

  /// factory may be null (no waveform models, no request writer).
  VelkScriptRoot(StateMap* stateMap, PanelServices* services, PanelComponentFactory* factory);
  ~VelkScriptRoot() override;

  QString toolTip() const { return _toolTip; }
  void setToolTip(const QString& text);
  bool velkReady() const { return _browserReady && _pluginManagerReady; }
  /// The browser has its data.
  void setBrowserReady();
  /// The main skin view has loaded: a skin without a browser item has no data to wait for.
  void mainViewLoaded();
  /// The browser QML item registers itself while it exists (not owned).
  void setBrowserItem(QObject* item) { _browserItem = item; }
  void clearBrowserItem() { _browserItem = nullptr; }
  QObject* browserItem() const { return _browserItem; }
  WaveformRequestWriter* waveformRequestWriter() const { return _waveformRequestWriter.get(); }
  /// Hands one waveform message of pipe 3 to the waveform data models; dropped without them.
  void processWaveformMessage(const char* data, int size);
  /// The panel's state map; null once it is gone.
  StateMap* stateMap() const;
  /// What the GUI root offers (the skin folder, ...); may be null.
  PanelServices* services() const { return _services; }

  /// The absolute path of name in the current skin's folder; empty (with a warning) when missing.
  QString skinFilePath(const QString& name) const;
  /// The file name with the filter's extension (from its last "." to its end) when it lacks it.
  static QString appendDefaultExtension(const QString& filter, const QString& name);
  /// Where screenshots go: "Screenshots" in the user's data folder.
  static QString screenshotFolder();

  void stateChanged(Property* property) override;

  const QList<DeclarativeDialog*>& dialogs() const { return _dialogs; }
  const QList<QObject*>& messageBoxes() const { return _messageBoxes; }

signals:
  /// Emitted by skins only, to close their popups.
  void closeAllPopups();
  void debugValueChanged();
  void toolTipChanged();
  void velkReadyChanged();

public slots:
  void addToEventLog(const QString& logText);
  QObjProperty* getProperty(const QString& path);
  QObjColorProperty* getColorProperty(const QString& path);
  VelkFontProperty* getFontProperty(const QString& path);
  VelkFontProperty* getPlatformFontProperty(const QString& path);
  int createKeyboardState(const QString& stateName);
  void destroyKeyboardState(int stateId);
  void raiseKeyboardState(int stateId);
  void resetKeyboardState(int stateId);
  void grabCurrentView();
  void releaseCurrentView();
  int learn(const QString& path, const QString& shiftPath, const QString& statePath, int allowedTypes, int buttonType);
  void stopLearning();
  Sampler* getSampler(const QString& path);
  void setSaveFileName(const QString& propertyPath, const QString& filter, const QString& folder);
  void setOpenFileName(const QString& propertyPath, const QString& filter, const QString& folder);
  void textDialogToProperty(const QString& propertyPath, const QString& title);
  void setExistingDirectory(const QString& propertyPath, bool modal, bool hasParent, QObject* parent);
  QString version();
  void setDebugValue(const QString& name, const QString& value);
  QString debugValue(const QString& name);
  QColor hoverColor(const QColor& color, float amount);
  QString abbreviate(const QString& str, int availableSpace, const QFont& font);
  /// Writes the result of the running file or folder dialog into its property.
  void setFileName(const QString& result);
  QString getTextFromFile(const QUrl& url);
  /// A picture of the screen, also saved as a PNG with a time-stamped name in screenshotFolder.
  QPixmap getScreenShot();
  void createDialog(const QString& qml, const QString& dialogTitle, bool modal, bool hasParent, QObject* parent,
                    bool startHidden);
  /// Opens the dialog of a QML file of the skin, or re-uses the open one of that file (then only
  /// "Title" and "Caller" change).
  void createDialogWithCaller(const QString& qmlPath, const QString& dialogTitle, bool modal, bool hasParent,
                              QObject* parent, bool startHidden, QObject* caller);
  /// Opens a modal message box of the skin's "MessageBox.qml" (or customQml) and shows it; the
  /// caller connects to its finished(int). Null without a state map. From QML, buttons is a list of
  /// {text, keys, role} objects.
  DeclarativeMessageBox* createMessageBox(const QString& type, const QString& title, const QString& message,
                                          const QList<MessageBoxButton>& buttons, const QString& customQml);
  DeclarativeMessageBox* createMessageBox(const QString& type, const QString& title, const QString& message,
                                          const QList<MessageBoxButton>& buttons);
  /// A box titled "Warning" with one "Close" button; the title argument is not used.
  void createSimpleMessageBox(const QString& type, const QString& title, const QString& message, const QString& qml);
  void removeDialog(DeclarativeDialog* dialog);
  void removeMessageBox(QObject* messageBox);
  void closeAndRemoveDialogs();
  void closeAndRemoveSplashScreen();

private:
  enum LearnProperty {
    LearnActionCurrentId,
    LearnPath,
    LearnPathOnlyContValue,
    LearnPathOnlyOnOffValue,
    LearnPathShift,
    LearnPathOutput,
    LearnButtonType,
    LearnPropertyCount
  };
  template <class Handle>
  Handle* _handle(QHash<Property*, Handle*>& cache, Property* property);
  VelkFontProperty* _fontProperty(const char* signature, const QString& checkedPath, const QString& path);
  /// Writes a text into a property: through its text translator, as its first state when it has
  /// none, or not at all (with a warning) when it holds another type.
  void _writeText(const QString& path, const QString& text);
  /// Describes the file dialog about to run and raises "All"; the folder it starts in.
  QString _beginFileDialog(const QString& propertyPath, const QString& filter, const QString& folder,
                           bool appendExtension);
  void _setLearnText(LearnProperty which, const QString& text);
  QWidget* _parentWindow(bool hasParent, QObject* parent) const;
  VelkKeyboardHandler* _keyboard() const;

  QMap<QString, QString> _debugValues;
  ilx::WeakPtr<StateMap> _stateMap;
  PanelServices* const _services;
  QString _toolTip;
  std::unique_ptr<SamplerList> _samplerList;
  std::unique_ptr<WaveformRequestWriter> _waveformRequestWriter;
  std::array<ilx::RefPtr<Property>, LearnPropertyCount> _learnProperties;
  QString _dialogTargetPath;
  int _learnCounter = 0;
  QHash<Property*, QObjColorProperty*> _colorHandles;
  QHash<Property*, QObjProperty*> _propertyHandles;
  QHash<Property*, VelkFontProperty*> _fontHandles;
  QObject* _browserItem = nullptr;
  ilx::RefPtr<Property> _currentViewProperty;
  int _savedViewIndex = 0;
  KeyboardStateHandle _allKeysState;
  bool _appendExtension = false;
  QString _dialogFilter;
  bool _directoryMode = false;
  bool _browserReady = false;
  bool _pluginManagerReady = false;
  QList<ilx::RefPtr<Property>> _readinessProperties;
  QList<DeclarativeDialog*> _dialogs;
  QList<QObject*> _messageBoxes;
};
