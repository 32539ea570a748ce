/*
 * Connects the captured keys to the engine's pipe and keeps the keyboard states that steer the
 * capture. The handler's slots take no arguments and read the key or lock state back from the
 * handler. A state's entry sits in one of two lists, created or raised, and raising, resetting and
 * destroying move or remove it by id. Whenever the raised list changes, the rules of its top entry
 * go to the handler again.
 */
#include "app/panel/VelkKeyboardHandler.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>

#include "common/keyboard/KeyEventRecord.h"
#include "common/keyboard/KeyboardHandler.h"
#include "common/state/StateMap.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/transport/ReWireMessageHandler.h"

namespace {
constexpr int kKeyboardPipe = 2;
constexpr int kLockedIndex = 1;

// The keys a list moves, opens and deletes by; its other keys (type-ahead search) stay the
// engine's mapping's.
bool isListKey(const QKeyEvent& press) {
  switch (press.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Enter:
    case Qt::Key_Return:
    case Qt::Key_Delete:
      return true;
    case Qt::Key_A:
      return press.modifiers() & Qt::ControlModifier;
    default:
      return false;
  }
}

// Read-only text takes no input: its field says so as Qt's input methods ask.
bool takesText(QObject* focus) {
  // The query event works for widgets and Qt Quick items alike. An object that does not answer
  // leaves the value invalid, which reads as false.
  QInputMethodQueryEvent query(Qt::ImEnabled);
  QCoreApplication::sendEvent(focus, &query);
  return query.value(Qt::ImEnabled).toBool();
}

}  // namespace

VelkKeyboardHandler::VelkKeyboardHandler(QObject* parent, StateMap* stateMap,
                                         Velk::ReWireMessageHandlerManager* manager)
    : QObject(parent) {
  const QList<int> defaultKeys{Qt::Key_Meta, Qt::Key_Print, Qt::Key_CapsLock};
  _templates.insert("Default", KeyboardState{false, "Default", defaultKeys});
  _templates.insert("All", KeyboardState{true, "All", {}});
  // This state leaves the capture on: it adds the keys that confirm, cancel, edit or change fields
  // to the black list, while "All" above switches the capture off.
  _templates.insert("Dialog", KeyboardState{false, "Dialog",
                                            defaultKeys + QList<int>{Qt::Key_Enter, Qt::Key_Return, Qt::Key_Escape,
                                                                     Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Tab}});
  _defaultState = _templates.value("Default");
  _handler = new Velk::KeyboardHandler(this);
  connect(_handler, &Velk::KeyboardHandler::keyTriggered, this, &VelkKeyboardHandler::_keyTriggered);
  connect(_handler, &Velk::KeyboardHandler::capsLockTriggered, this, &VelkKeyboardHandler::_capsLockTriggered);
  // Nothing is raised yet, so the default black list is set here; _switchBlackList runs only on
  // changes to the raised list.
  _handler->setBlackList(_defaultState.blackList);
  _handler->setFocusTakes(&VelkKeyboardHandler::_focusTakes);
  if (manager)
    _pipe2 = manager->handler(kKeyboardPipe);
  if (stateMap)
    _capsLockProperty = stateMap->getProperty("/Engine/ControlStates/CapsLock");
}

VelkKeyboardHandler::~VelkKeyboardHandler() = default;

void VelkKeyboardHandler::_keyTriggered() {
  if (!_pipe2)
    return;
  using Velk::KeyEventRecord;
  const KeyEventRecord record{_handler->pressed() ? KeyEventRecord::kPress : KeyEventRecord::kRelease, _handler->key(),
                              _handler->scanCode(), _handler->reserved(), _handler->autoRepeat() ? 1 : 0};
  // The struct goes out as raw bytes, so its layout is part of what the engine's side has to agree
  // on.
  _pipe2->sendSizedRecord(&record, sizeof record);
}

bool VelkKeyboardHandler::_focusTakes(const QKeyEvent& press) {
  QWidget* widget = QApplication::focusWidget();
  if (QApplication::activeModalWidget() || (widget && qobject_cast<QDialog*>(widget->window())))
    return true;
  // A list's editor is a text field inside it: the text test comes first.
  QObject* focus = QGuiApplication::focusObject();
  if (focus && takesText(focus))
    return true;
  // The focus may sit in a child of the list, such as its viewport, so the search climbs through
  // the parents.
  for (QWidget* inside = widget; inside; inside = inside->parentWidget())
    if (qobject_cast<QAbstractItemView*>(inside))
      return isListKey(press);
  return false;
}

void VelkKeyboardHandler::_capsLockTriggered() {
  ilx::RefPtr<StringListTranslator> lock =
      _capsLockProperty ? _capsLockProperty->translatorAs<StringListTranslator>() : nullptr;
  // Until the property has a list translator, the change is dropped and not kept for later.
  if (!lock)
    return;
  const int index = lock->index();
  // Index 0 means unlocked and any other index locked. The index is written only when it disagrees
  // with the handler: with caps lock on and index 2, nothing happens.
  if (_handler->capsLock() && index == 0)
    lock->setIndex(kLockedIndex);
  else if (!_handler->capsLock() && index != 0)
    lock->setIndex(0);
}

void VelkKeyboardHandler::_switchBlackList() {
  // States below the top have no effect, but keep their place and apply again once those above
  // them are gone.
  const KeyboardState& active = _raised.isEmpty() ? _defaultState : _raised.last().state;
  _handler->setCaptureEnabled(!active.allKeys);
  _handler->setBlackList(active.blackList);
}

int VelkKeyboardHandler::createState(const QString& name) {
  if (!name.isEmpty() && !_templates.contains(name))
    qWarning("GUI: int __thiscall VelkKeyboardHandler::createState(const class QString &) No state named: %s",
             qPrintable(name));
  // The new entry gets a copy of its template and waits in _created, without effect on the capture
  // until raiseState. An unknown name gets the default rules.
  const int id = _ids.allocate();
  _created.append(Entry{id, _templates.value(name, _defaultState)});
  return id;
}

// Moves the entry with this id out of the list into taken. When the id is not found, both stay as
// they were, so callers can try one list after the other.
bool VelkKeyboardHandler::_take(QList<Entry>& list, int id, Entry* taken) {
  for (int i = 0; i < list.size(); ++i) {
    if (list.at(i).id == id) {
      *taken = list.takeAt(i);
      return true;
    }
  }
  return false;
}

bool VelkKeyboardHandler::_checkId(const char* signature, int id) const {
  if (_ids.isValid(id))
    return true;
  qWarning("GUI: %s Invalid keyboard state id: %d", signature, id);
  return false;
}

void VelkKeyboardHandler::raiseState(int id) {
  if (!_checkId("void __thiscall VelkKeyboardHandler::raiseState(int)", id))
    return;
  Entry entry{id, {}};
  // Raising a state that is already raised brings it to the top: with A and B raised in that
  // order, raising A leaves B, A.
  if (!_take(_created, id, &entry) && !_take(_raised, id, &entry))
    return;
  _raised.append(entry);
  _switchBlackList();
}

void VelkKeyboardHandler::resetState(int id) {
  if (!_checkId("void __thiscall VelkKeyboardHandler::resetState(int)", id))
    return;
  Entry entry{id, {}};
  if (!_take(_raised, id, &entry))
    return;  // not raised: it stays where it is
  _created.append(entry);
  // Resetting a state below the top changes nothing for the capture, as the same top entry is
  // applied again.
  _switchBlackList();
}

void VelkKeyboardHandler::destroyState(int id) {
  if (!_checkId("void __thiscall VelkKeyboardHandler::destroyState(int)", id))
    return;
  Entry entry{id, {}};
  // An entry still in _created had no influence on the capture, so the rules are switched only
  // when a raised one goes.
  if (!_take(_created, id, &entry) && _take(_raised, id, &entry))
    _switchBlackList();
  // The id is released last, when neither list holds an entry with it.
  _ids.release(id);
}
