/*
 * Builds the widgets of one tuner line on a widget the caller supplies, and leaves their signals
 * and field contents to the caller. setupUi must run first, since the member pointers are null
 * until then; it ends by calling retranslateUi, which sets the visible texts. The pointers do not
 * own anything: the parts go when the line widget goes.
 */
#include "app/shell/panel/VelkFontDialogLine.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

void VelkFontDialogLine::setupUi(QWidget* lineWidget) {
  // A name the caller has already given is kept.
  if (lineWidget->objectName().isEmpty())
    lineWidget->setObjectName("VelkFontDialogLine");
  lineWidget->resize(357, 51);

  verticalLayout = new QVBoxLayout(lineWidget);
  verticalLayout->setObjectName("verticalLayout");
  verticalLayout->setSpacing(2);
  verticalLayout->setContentsMargins(0, 0, 0, 0);

  // Made without a parent; addLayout below hands it to the vertical layout, which takes ownership.
  horizontalLayout = new QHBoxLayout();
  horizontalLayout->setObjectName("horizontalLayout");
  staticPathLabel = new QLabel(lineWidget);
  staticPathLabel->setObjectName("staticPathLabel");
  horizontalLayout->addWidget(staticPathLabel);
  pathLineEdit = new QLineEdit(lineWidget);
  pathLineEdit->setObjectName("pathLineEdit");
  pathLineEdit->setFrame(false);
  // The path says which property the line is tied to, so it can be selected and copied but not
  // edited.
  pathLineEdit->setReadOnly(true);
  horizontalLayout->addWidget(pathLineEdit);
  verticalLayout->addLayout(horizontalLayout);

  horizontalLayout2 = new QHBoxLayout();
  horizontalLayout2->setObjectName("horizontalLayout_2");
  staticFontLabel = new QLabel(lineWidget);
  staticFontLabel->setObjectName("staticFontLabel");
  horizontalLayout2->addWidget(staticFontLabel);
  fontLineEdit = new QLineEdit(lineWidget);
  fontLineEdit->setObjectName("fontLineEdit");
  fontLineEdit->setFrame(false);
  horizontalLayout2->addWidget(fontLineEdit);
  browseButton = new QToolButton(lineWidget);
  browseButton->setObjectName("browseButton");
  horizontalLayout2->addWidget(browseButton);
  applyButton = new QToolButton(lineWidget);
  applyButton->setObjectName("applyButton");
  horizontalLayout2->addWidget(applyButton);
  verticalLayout->addLayout(horizontalLayout2);

  line = new QFrame(lineWidget);
  line->setObjectName("line");
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  verticalLayout->addWidget(line);

  // Comes last because it writes to labels and buttons that must already exist.
  retranslateUi(lineWidget);
}

// Touches only the fixed texts, so it can run again after a language change without losing the
// path or a typed font.
void VelkFontDialogLine::retranslateUi(QWidget*) {
  staticPathLabel->setText(QCoreApplication::translate("VelkFontDialogLine", "Path:"));
  staticFontLabel->setText(QCoreApplication::translate("VelkFontDialogLine", "Font:"));
  browseButton->setText(QCoreApplication::translate("VelkFontDialogLine", "..."));
  applyButton->setText(QCoreApplication::translate("VelkFontDialogLine", "Apply"));
}
