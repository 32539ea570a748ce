/*
 * Shares one heap record between copies by counting references by hand: create starts the count at
 * one, copying adds one, and _drop takes one away. The last _drop destroys the keyboard state
 * through the root, if that still exists, and then frees the record. The count is a plain int, so
 * copies must stay on one thread.
 */
#include "app/panel/KeyboardStateHandle.h"

#include "app/panel/VelkScriptRoot.h"

KeyboardStateHandle::KeyboardStateHandle(const KeyboardStateHandle& other) : _shared(other._shared) {
  if (_shared)
    ++_shared->references;
}

KeyboardStateHandle& KeyboardStateHandle::operator=(const KeyboardStateHandle& other) {
  // Take the new reference first: other may share our record, or be this handle.
  Shared* incoming = other._shared;
  if (incoming)
    ++incoming->references;
  // Assigning a sole handle to itself takes the count from 1 to 2 and back to 1 here, so the
  // record survives.
  _drop();
  _shared = incoming;
  return *this;
}

KeyboardStateHandle::~KeyboardStateHandle() {
  _drop();
}

void KeyboardStateHandle::_drop() {
  Shared* shared = _shared;
  _shared = nullptr;
  if (!shared || --shared->references > 0)
    return;
  if (shared->root)
    shared->root->destroyKeyboardState(shared->id);
  delete shared;
}

KeyboardStateHandle KeyboardStateHandle::create(const QString& stateName, VelkScriptRoot* root) {
  KeyboardStateHandle handle;
  // Without a root the id is 0 and stays unused, because each use of it checks the root first.
  handle._shared = new Shared{1, root, root ? root->createKeyboardState(stateName) : 0};
  return handle;
}

void KeyboardStateHandle::raise() {
  if (_shared && _shared->root)
    _shared->root->raiseKeyboardState(_shared->id);
}

void KeyboardStateHandle::reset() {
  if (_shared && _shared->root)
    _shared->root->resetKeyboardState(_shared->id);
}

void KeyboardStateHandle::setRaised(bool raised) {
  if (raised)
    raise();
  else
    reset();
}
