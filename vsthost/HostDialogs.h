#pragma once

#include <QString>

class QWidget;

namespace Velk {

// The standard dialogs the plug-in window runs: the blocking file dialogs and the warning box.
// The program uses Qt's; a test gives the window one of its own that answers without a window.
// Main thread.
class HostDialogs {
public:
  virtual ~HostDialogs() = default;

  // The chosen file, or a null text when the user cancelled.
  virtual QString getOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                                  const QString& filter);
  virtual QString getSaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                                  const QString& filter);
  // A warning box with the single button OK.
  virtual void warning(QWidget* parent, const QString& title, const QString& text);
};

}  // namespace Velk
