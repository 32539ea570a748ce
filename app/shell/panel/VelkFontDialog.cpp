/*
 * Edits fonts as text through properties of the state map. addFontProperty ties a form line to a
 * property and observes it; after that, picking and typing both write to the property, and
 * stateChanged brings its text back into the field, so the property stays the one source of what
 * is shown. One slot serves the same button of all lines and finds its line by comparing sender()
 * with the form's widgets. _lines holds a reference to each property until the destructor has
 * removed the observer.
 */
#include "app/shell/panel/VelkFontDialog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QFont>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/panel/DialogProvider.h"
#include "app/panel/VelkFontProperty.h"
#include "app/panel/VelkScriptRoot.h"
#include "common/state/StateMap.h"
#include "common/state/translators/StringTranslator.h"

namespace {

const char* const kSelectSignature =
    "void __thiscall VelkFontDialog::_selectFontForProperty(const struct VelkFontDialog::FontInfo &)";
const char* const kPlatformSuffix = "_win";
// QFont's own text form; a scheme may add an eleventh field, the stretch, which a picked font
// does not carry.
constexpr int kFontFields = 10;

// Keeps the first ten comma-separated fields; mid() returns a shorter list unchanged.
QString tenFieldText(const QFont& font) {
  return font.toString().split(',').mid(0, kFontFields).join(',');
}

}  // namespace

const QStringList& VelkFontDialog::schemeFontPaths() {
  static const QStringList paths{"/Scheme/Browser/Fonts/HeaderView",
                                 "/Scheme/Browser/Fonts/Browser",
                                 "/Scheme/Fonts/Artist",
                                 "/Scheme/Fonts/Song",
                                 "/Scheme/Fonts/Durations",
                                 "/Scheme/Fonts/DurationLabel",
                                 "/Scheme/Fonts/DeckLabel",
                                 "/Scheme/Fonts/DeckLabelLarge",
                                 "/Scheme/Fonts/LabelLarge",
                                 "/Scheme/Fonts/Label",
                                 "/Scheme/Fonts/Button",
                                 "/Scheme/Fonts/Headline",
                                 "/Scheme/Fonts/ComboBox",
                                 "/Scheme/Fonts/ValueBox",
                                 "/Scheme/Fonts/ValueBoxSmall",
                                 "/Scheme/Fonts/BPM",
                                 "/Scheme/Fonts/ToolTip",
                                 "/Scheme/Fonts/SamplerIndex",
                                 "/Scheme/Fonts/SetupWizard/Headline",
                                 "/Scheme/Fonts/SetupWizard/ContinuousText",
                                 "/Scheme/Fonts/MessageBox/Headline",
                                 "/Scheme/Fonts/MessageBox/ContinuousText"};
  return paths;
}

VelkFontDialog::VelkFontDialog(VelkScriptRoot* scriptRoot, QWidget* parent)
    : QDialog(parent), _stateMap(scriptRoot ? scriptRoot->stateMap() : nullptr) {
  _allKeys = KeyboardStateHandle::create("All", scriptRoot);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  _scrollArea = new QScrollArea(this);
  _scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  _scrollArea->setFrameShape(QFrame::NoFrame);
  outer->addWidget(_scrollArea);

  _content = new QWidget;
  _contentLayout = new QVBoxLayout(_content);
  // This stretching spacer stays the last item, so the lines pack together at the top.
  _contentLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Expanding));
  _scrollArea->setWidget(_content);
  // The scroll area is not set to resize its content, so eventFilter has to pass on each new
  // viewport width.
  _scrollArea->viewport()->installEventFilter(this);

  setWindowTitle(QCoreApplication::translate("VelkFontDialog", "Velk Font Tuner"));
}

VelkFontDialog::~VelkFontDialog() {
  // Runs while _lines still holds its references, so each property is alive when it drops this
  // observer.
  for (const std::unique_ptr<FontInfo>& info : _lines)
    info->property->removeObserver(this);
}

void VelkFontDialog::addFontProperty(const QString& path, bool platformSpecific) {
  if (!_stateMap) {
    qWarning("GUI: the font tuner has no state map: no line for %s", qUtf8Printable(path));
    return;
  }
  // With platformSpecific, "/Scheme/Fonts/Song" becomes "/Scheme/Fonts/Song_win", which is both
  // the property looked up and the path shown.
  const QString fullPath = platformSpecific ? path + kPlatformSuffix : path;
  auto info = std::make_unique<FontInfo>();
  info->property = _stateMap->getProperty(fullPath.toUtf8().toStdString());
  // Observed before the line exists: a first report finds no line and changes nothing.
  info->property->addObserver(this);

  info->lineWidget = new QWidget(_content);
  info->form.setupUi(info->lineWidget);
  info->form.pathLineEdit->setText(fullPath);
  connect(info->form.browseButton, &QToolButton::clicked, this, &VelkFontDialog::_selectFontTriggered);
  connect(info->form.fontLineEdit, &QLineEdit::returnPressed, this, &VelkFontDialog::_applyFontTriggered);
  connect(info->form.applyButton, &QToolButton::clicked, this, &VelkFontDialog::_applyFontTriggered);

  // count() - 1 is the spacer's index: the first line goes in at 0, the second at 1, so lines keep
  // the order in which they were added.
  _contentLayout->insertWidget(_contentLayout->count() - 1, info->lineWidget);
  info->lineWidget->show();
  // The content widget does not grow by itself inside the scroll area; without this the new line
  // would have no room. A width already fixed by eventFilter still holds.
  _content->resize(_content->sizeHint());
  // Fills in text the property already has, which a report before this point could not deliver to
  // the line.
  _refresh(*info);
  _lines.push_back(std::move(info));
}

// Leaves the field as it is when the property holds no string.
void VelkFontDialog::_refresh(const FontInfo& info) {
  if (ilx::RefPtr<StringTranslator> text = info.property->stringTranslator())
    info.form.fontLineEdit->setText(text->string());
}

void VelkFontDialog::stateChanged(Property* property) {
  for (const std::unique_ptr<FontInfo>& info : _lines)
    if (info->property.get() == property) {
      _refresh(*info);
      return;
    }
}

// sender() is only set while a signal is being delivered, so this works as a slot and finds no
// line when called directly.
void VelkFontDialog::_selectFontTriggered() {
  for (const std::unique_ptr<FontInfo>& info : _lines)
    if (sender() == info->form.browseButton) {
      _selectFontForProperty(*info);
      return;
    }
}

void VelkFontDialog::_applyFontTriggered() {
  // Return in the text field and the apply button lead to the same line and the same write.
  for (const std::unique_ptr<FontInfo>& info : _lines)
    if (sender() == info->form.applyButton || sender() == info->form.fontLineEdit) {
      _applyFontForProperty(*info);
      return;
    }
}

void VelkFontDialog::_selectFontForProperty(const FontInfo& info) {
  ilx::RefPtr<StringTranslator> translator = info.property->stringTranslator();
  const QString text = translator ? translator->string() : QString();
  QFont font;
  // The test uses a throwaway font and only the first ten fields, so an eleventh cannot make the
  // text invalid, while parseFont gets the whole text. If the test fails, the picker opens with
  // the default font.
  if (QFont().fromString(text.split(',').mid(0, kFontFields).join(','))) {
    font = VelkFontProperty::parseFont(text);
  } else {
    qWarning() << "GUI:" << kSelectSignature << "Font is invalid, path:" << info.property->path().c_str()
               << ", font:" << text;
  }
  // An own reference keeps the property alive while the picker runs; info is not used after it
  // returns.
  const ilx::RefPtr<Property> property = info.property;
  bool accepted = false;
  const QFont picked = DialogProvider::instance()->getFont(this, font, &accepted);
  if (!accepted)
    return;
  // If the property holds a string by now, the text is set through it; otherwise a new string
  // state replaces whatever is there.
  const QString pickedText = tenFieldText(picked);
  // The dialog ran its own event loop: the property's state may have arrived or changed type.
  if (ilx::RefPtr<StringTranslator> current = property->stringTranslator())
    current->setString(pickedText);
  else
    property->setState(StringTranslator::createInitialState(pickedText.toUtf8()), true);
}

// Does nothing when the property holds no string; unlike picking, typing never creates the state.
void VelkFontDialog::_applyFontForProperty(const FontInfo& info) {
  // Stored as typed: a text that is no font is the user's to correct.
  if (ilx::RefPtr<StringTranslator> translator = info.property->stringTranslator())
    translator->setString(info.form.fontLineEdit->text());
}

void VelkFontDialog::changeEvent(QEvent* event) {
  // The event comes both on gaining and on losing activation, so isActiveWindow() tells which: the
  // key handle is raised on gaining and reset on losing.
  if (event->type() == QEvent::ActivationChange && !_allKeys.isEmpty()) {
    if (isActiveWindow())
      _allKeys.raise();
    else
      _allKeys.reset();
  }
  QDialog::changeEvent(event);
}

bool VelkFontDialog::eventFilter(QObject* watched, QEvent* event) {
  // Lines always span the visible width and never scroll sideways.
  if (watched == _scrollArea->viewport() && event->type() == QEvent::Resize)
    _content->setFixedWidth(_scrollArea->viewport()->width());
  // The resize is only observed here; passing it on lets the scroll area still handle it.
  return QDialog::eventFilter(watched, event);
}
