#pragma once
// What the QML context object needs of the GUI root and the panel that made it: the dialog and
// skin folders, the main window, the keyboard handler, the panel's pipes and the widget style.
// The GUI root implements it.
//
// Threads: GUI thread.

#include <QString>

class QStyle;
class QWidget;
class VelkKeyboardHandler;

namespace Velk {
class ReWireMessageHandlerManager;
}

class PanelServices {
public:
  virtual ~PanelServices() = default;
  /// The folder file dialogs start in (the setting "DialogFolder").
  virtual QString dialogFolder() const = 0;
  virtual void setDialogFolder(const QString& folder) = 0;
  /// The folder of the current skin.
  virtual QString skinDir() const = 0;
  /// The window dialogs open over; null before it exists.
  virtual QWidget* mainWindow() const = 0;
  /// The panel's keyboard handler; null when there is none.
  virtual VelkKeyboardHandler* keyboardHandler() const = 0;
  /// The handlers of the panel's pipes to the engine; null when offline.
  virtual Velk::ReWireMessageHandlerManager* messageHandlers() const = 0;
  /// The skin's widget style, which is not the application's: widgets that draw in the skin's
  /// colours (the browser's) are given it one by one. Null when there is none.
  virtual QStyle* widgetStyle() const = 0;
};
