#pragma once
// The font tuner: a window with one line per font of the colour scheme, showing the property's
// path and font text. Return or "Apply" writes the typed text into the property, "..." picks a font
// in Qt's font dialog; the skin's font handles follow at once. While the tuner is the active window
// every key goes to its fields, none to the engine.
//
// The GUI root shows it when the setting "ShowFontDialog" is true.
//
// Threads: GUI thread (its observer operation runs there too: the panel's state map applies
// received changes on the GUI thread).

#include <QDialog>
#include <QStringList>
#include <memory>
#include <vector>

#include "app/panel/KeyboardStateHandle.h"
#include "app/shell/panel/VelkFontDialogLine.h"
#include "common/state/Property.h"
#include "common/state/RefCounted.h"

class QScrollArea;
class QVBoxLayout;
class StateMap;
class VelkScriptRoot;

class VelkFontDialog : public QDialog, public Property::Observer {
  Q_OBJECT
public:
  /// The scheme's fonts the GUI root lists, in line order, without the platform suffix.
  static const QStringList& schemeFontPaths();

  VelkFontDialog(VelkScriptRoot* scriptRoot, QWidget* parent = nullptr);
  ~VelkFontDialog() override;

  /// A line for the path, or for its platform variant (path + "_win"). Nothing without a state map.
  void addFontProperty(const QString& path, bool platformSpecific);

  // Property::Observer
  void stateChanged(Property* property) override;

protected:
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
  void _selectFontTriggered();
  void _applyFontTriggered();

private:
  struct FontInfo {
    QWidget* lineWidget = nullptr;  // a child of the content widget
    VelkFontDialogLine form;
    ilx::RefPtr<Property> property;
  };
  void _selectFontForProperty(const FontInfo& info);
  void _applyFontForProperty(const FontInfo& info);
  static void _refresh(const FontInfo& info);

  ilx::RefPtr<StateMap> _stateMap;
  std::vector<std::unique_ptr<FontInfo>> _lines;
  KeyboardStateHandle _allKeys;
  QScrollArea* _scrollArea = nullptr;
  QWidget* _content = nullptr;
  QVBoxLayout* _contentLayout = nullptr;
};
