// The GUI root's colour schemes: the list of the skin's schemes, the selection that loads one into
// "/Scheme/", the operations the skin triggers through "/GUI/" properties (save, new, duplicate,
// delete, apply) and the window background that follows "/Scheme/Background".
//
// Writes go through the atomic subtree writer: a failed write keeps the old file, and the stored
// choice "Scheme" moves to a new scheme only once its file exists.

#include <QDebug>
#include <QFile>
#include <QPalette>
#include <QSettings>

#include "app/panel/QObjColorProperty.h"
#include "app/shell/panel/DefaultScheme.h"
#include "app/shell/panel/SchemeFolder.h"
#include "app/shell/panel/VelkGUI.h"
#include "common/state/StateMap.h"
#include "common/state/files/TextStateFile.h"
#include "common/state/translators/ChildListTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"

namespace {

const QString kDefaultScheme = QStringLiteral("Default");
const QString kSchemeRoot = QStringLiteral("/Scheme/");
const QString kColourPattern = QStringLiteral("#[0-9a-fA-F]{6,8}");
const char* const kSchemeSetting = "Scheme";

QString storedScheme() {
  return QSettings("Corvane", "Velk").value(kSchemeSetting, kDefaultScheme).toString();
}

void storeScheme(const QString& name) {
  // Writing the settings syncs them to disk, the larger part of a scheme's load at start-up.
  QSettings settings("Corvane", "Velk");
  if (settings.value(kSchemeSetting) != name)
    settings.setValue(kSchemeSetting, name);
}

QString textOf(Property* property) {
  return StringTranslator::stringOf(property->state());
}

void setText(Property* property, const QString& text) {
  if (ilx::RefPtr<StringTranslator> translator = property->stringTranslator())
    translator->setString(text);
}

QStringList entriesOf(Property* list) {
  ilx::RefPtr<StringListTranslator> translator = list->translatorAs<StringListTranslator>();
  return translator ? translator->entries() : QStringList();
}

/// Turns a trigger that is on back off; false when it was off, or is not editable (then it stays
/// on, as the skin asked for something that is not allowed now).
bool takeTrigger(Property* property) {
  ilx::RefPtr<TwoStateTranslator> trigger = property->translatorAs<TwoStateTranslator>();
  if (!trigger || !trigger->state() || !trigger->editable())
    return false;
  trigger->setState(false);
  return true;
}

}  // namespace

void VelkGUI::_createSchemeProperties() {
  _selectScheme = createProperty("SelectScheme", StringListTranslator::createInitialState(-1, -1, QStringList()), true,
                                 true, false);
  const State noText = StringTranslator::createInitialState(QByteArray());
  _saveSchemeText = createProperty("SaveScheme", noText, true, true, true);
  _newSchemeText = createProperty("NewScheme", noText, true, true, true);
  _duplicateSchemeText = createProperty("DuplicateScheme", noText, true, true, true);
  const State off = ActionTriggerTranslator::createInitialState(false, false, "", "");
  _deleteSchemeTrigger = createProperty("DeleteScheme", off, true, true, true);
  _applySchemeTrigger = createProperty("ApplySchemeChange", off, true, true, true);
}

bool VelkGUI::_schemeChanged(Property* property) {
  if (property == _selectScheme.get())
    _schemeSelected();
  else if (property == _saveSchemeText.get())
    _saveScheme();
  else if (property == _newSchemeText.get())
    _newScheme();
  else if (property == _duplicateSchemeText.get())
    _duplicateScheme();
  else if (property == _deleteSchemeTrigger.get())
    _deleteScheme();
  else if (property == _applySchemeTrigger.get())
    _applySchemeChange();
  else if (property == _schemeBackground.get())
    _applyBackground();
  else
    return false;
  return true;
}

void VelkGUI::refreshSchemeList() {
  const Velk::SchemeFolder folder(skinDir());
  _schemeNames = folder.names();
  int position = _schemeNames.indexOf(storedScheme());
  if (position < 0)
    position = _schemeNames.indexOf(kDefaultScheme);
  if (position < 0) {
    qDebug() << "GUI: no scheme to select in" << folder.path();
    return;
  }
  // Selecting loads the scheme (_schemeSelected).
  _selectScheme->setState(StringListTranslator::createInitialState(position, position, _schemeNames), true);
}

QString VelkGUI::_selectedSchemeName() const {
  ilx::RefPtr<StringListTranslator> list = _selectScheme->translatorAs<StringListTranslator>();
  return list && list->index() >= 0 ? list->string() : QString();
}

void VelkGUI::_schemeSelected() {
  const QString name = _selectedSchemeName();
  if (name.isEmpty())
    return;
  storeScheme(name);
  // The built-in scheme is read-only from the skin.
  const bool editable = name != kDefaultScheme;
  qDebug(editable ? "DEFAULT scheme  not set; enabling delete and apply"
                  : "DEFAULT scheme set; disabling delete and apply");
  for (Property* property : {_deleteSchemeTrigger.get(), _applySchemeTrigger.get()}) {
    ilx::RefPtr<TwoStateTranslator> trigger = property->translatorAs<TwoStateTranslator>();
    if (trigger && trigger->editable() != editable)
      trigger->setEditable(editable);
  }
  loadScheme();
}

void VelkGUI::loadScheme() {
  _schemeLoaded = false;
  if (_schemeNames.isEmpty()) {
    qDebug("GUI: Could not fine any scheme file");
    return;
  }
  QString path = Velk::SchemeFolder(skinDir()).fileOf(storedScheme());
  if (path.isEmpty() || !QFile::exists(path))
    path = Velk::defaultSchemePath();
  StateMap* map = stateMap();
  // Every key first: a file without a single scheme key (not a scheme at all) changes nothing,
  // and the writer keeps following the keys of the scheme that is still shown.
  Property* keys = map->getProperty("/Temp/SchemeChildren");
  if (!loadTextStateFile(path, map, QString(), keys, QStringLiteral(".*"), kSchemeRoot)) {
    qWarning() << "GUI: Scheme file could not be loaded from" << path << "!!!!";
    return;
  }
  const QStringList loaded = entriesOf(keys);
  if (loaded.isEmpty()) {
    qWarning() << "GUI: Scheme file" << path << "holds no scheme keys; the colours stay as they are";
    return;
  }
  map->getProperty("/Scheme/children")->setState(ChildListTranslator::createInitialStateFromList(loaded), true);
  // Again for the colours: the values are set already, so only the colour list is new.
  if (loadTextStateFile(path, map, QString(), _schemeColorList.get(), kColourPattern, kSchemeRoot))
    qDebug() << "GUI: Scheme file loaded from" << path << "successfully !";
  _schemeLoaded = true;
}

void VelkGUI::_saveScheme() {
  const QString path = textOf(_saveSchemeText.get());
  if (path.isEmpty())
    return;
  // Emptied first, so that saving again to the same path is a change the skin can make.
  setText(_saveSchemeText.get(), QString());
  if (!writeTextStateFile(path, stateMap(), kSchemeRoot)) {
    qWarning() << "GUI: the scheme could not be saved to" << path;
    return;
  }
  refreshSchemeList();
}

void VelkGUI::_newScheme() {
  const QString text = textOf(_newSchemeText.get());
  if (text.isEmpty())
    return;
  setText(_newSchemeText.get(), QString());
  // Checked before the default scheme replaces the current values.
  if (Velk::SchemeFolder(skinDir()).targetOf(text).file.isEmpty()) {
    qWarning() << "GUI: no new scheme of the name" << text;
    return;
  }
  ilx::RefPtr<StringListTranslator> list = _selectScheme->translatorAs<StringListTranslator>();
  const int position = list ? list->entries().indexOf(kDefaultScheme) : -1;
  if (position < 0) {
    qWarning() << "GUI: the skin has no scheme" << kDefaultScheme << "to make the new scheme" << text << "from";
    return;
  }
  list->setIndex(position);
  setText(_duplicateSchemeText.get(), text);
}

void VelkGUI::_duplicateScheme() {
  const QString text = textOf(_duplicateSchemeText.get());
  if (text.isEmpty())
    return;
  const Velk::SchemeFolder::Target target = Velk::SchemeFolder(skinDir()).targetOf(text);
  if (target.file.isEmpty()) {
    qWarning() << "GUI: no scheme is written under the name" << text;
  } else if (!writeTextStateFile(target.file, stateMap(), kSchemeRoot)) {
    qWarning() << "GUI: the scheme" << target.name << "could not be written to" << target.file;
  } else {
    storeScheme(target.name);
    refreshSchemeList();
  }
  setText(_duplicateSchemeText.get(), QString());
}

void VelkGUI::_deleteScheme() {
  if (!takeTrigger(_deleteSchemeTrigger.get()))
    return;
  const QString name = _selectedSchemeName();
  if (name.isEmpty() || name == kDefaultScheme)
    return;
  const QString path = Velk::SchemeFolder(skinDir()).fileOf(name);
  if (path.isEmpty() || !QFile::exists(path))
    return;
  if (!QFile::remove(path)) {
    qWarning() << "GUI: the scheme file" << path << "could not be removed";
    return;
  }
  refreshSchemeList();
}

void VelkGUI::_applySchemeChange() {
  if (!takeTrigger(_applySchemeTrigger.get()))
    return;
  const QString name = _selectedSchemeName();
  if (name.isEmpty() || name == kDefaultScheme)
    return;
  if (!_schemeLoaded) {
    // The tree still holds another scheme's values.
    qWarning() << "GUI: the scheme" << name << "did not load; its file is left as it is";
    return;
  }
  const QString path = Velk::SchemeFolder(skinDir()).fileOf(name);
  if (path.isEmpty() || !writeTextStateFile(path, stateMap(), kSchemeRoot))
    qWarning() << "GUI: the scheme" << name << "could not be written to" << path;
}

void VelkGUI::_applyBackground() {
  const QColor colour = QObjColorProperty::parseColor(textOf(_schemeBackground.get()));
  if (!colour.isValid())
    return;
  QPalette background = palette();
  background.setBrush(QPalette::All, QPalette::Window, QBrush(colour));
  setPalette(background);
}
