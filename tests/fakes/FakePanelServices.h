#pragma once
// Stands in for the GUI root and the panel, which the QML context object reaches through
// PanelServices: plain fields for the folders, the window and the pipes (none unless a test hands
// some), a keyboard handler of its own without pipes or state map, and no widget style.

#include <QString>
#include <memory>

#include "app/panel/PanelServices.h"
#include "app/panel/VelkKeyboardHandler.h"

class FakePanelServices : public PanelServices {
public:
  QString dialogFolder() const override { return folder; }
  void setDialogFolder(const QString& value) override { folder = value; }
  QString skinDir() const override { return skin; }
  QWidget* mainWindow() const override { return window; }
  VelkKeyboardHandler* keyboardHandler() const override { return keyboard.get(); }
  Velk::ReWireMessageHandlerManager* messageHandlers() const override { return pipes; }
  QStyle* widgetStyle() const override { return nullptr; }

  QString folder;
  QString skin;
  QWidget* window = nullptr;
  Velk::ReWireMessageHandlerManager* pipes = nullptr;
  std::unique_ptr<VelkKeyboardHandler> keyboard = std::make_unique<VelkKeyboardHandler>(nullptr, nullptr, nullptr);
};
