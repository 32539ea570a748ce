#pragma once
// The panel's way to the modal standard dialogs (file, folder, text input, font). The program uses Qt's;
// a test installs a provider of its own that answers without a window.
//
// Threads: GUI thread.

#include <QFont>
#include <QString>

class QWidget;

class DialogProvider {
public:
  virtual ~DialogProvider() = default;
  /// The chosen file, or an empty text when cancelled.
  virtual QString getOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                                  const QString& filter);
  virtual QString getSaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                                  const QString& filter);
  /// The chosen folder, or an empty text when cancelled.
  virtual QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& folder);
  /// The entered text; accepted is false when the user cancelled.
  virtual QString getText(QWidget* parent, const QString& title, bool* accepted);
  /// The picked font (Qt's own dialog, not the desktop's); accepted is false when the user cancelled.
  virtual QFont getFont(QWidget* parent, const QFont& initial, bool* accepted);

  /// The provider in use: Qt's, unless one was installed.
  static DialogProvider* instance();
  /// Installs a provider (not owned) or, with null, Qt's again.
  static void install(DialogProvider* provider);
};
