#pragma once
// The form of one line of the font tuner: the property's path in the first row, its font text with
// a browse and an apply button in the second, and a rule below both.
//
// Threads: GUI thread.

class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;
class QWidget;

struct VelkFontDialogLine {
  /// Builds the form on the line widget, which owns every part.
  void setupUi(QWidget* lineWidget);
  void retranslateUi(QWidget* lineWidget);

  QVBoxLayout* verticalLayout = nullptr;
  QHBoxLayout* horizontalLayout = nullptr;
  QLabel* staticPathLabel = nullptr;
  QLineEdit* pathLineEdit = nullptr;
  QHBoxLayout* horizontalLayout2 = nullptr;
  QLabel* staticFontLabel = nullptr;
  QLineEdit* fontLineEdit = nullptr;
  QToolButton* browseButton = nullptr;
  QToolButton* applyButton = nullptr;
  QFrame* line = nullptr;
};
