#pragma once
// A shared handle of one keyboard state made through the context object: copies share the state,
// raising or resetting any copy acts on it, and the last copy destroys it. A handle whose context
// object is gone does nothing.
//
// Threads: GUI thread.

#include <QPointer>
#include <QString>

class VelkScriptRoot;

class KeyboardStateHandle {
public:
  KeyboardStateHandle() = default;
  KeyboardStateHandle(const KeyboardStateHandle& other);
  KeyboardStateHandle& operator=(const KeyboardStateHandle& other);
  ~KeyboardStateHandle();

  /// A new state of the named template, held by the returned handle.
  static KeyboardStateHandle create(const QString& stateName, VelkScriptRoot* root);

  void raise();
  void reset();
  void setRaised(bool raised);
  bool isEmpty() const { return !_shared; }

private:
  struct Shared {
    int references;
    QPointer<VelkScriptRoot> root;
    int id;
  };
  void _drop();

  Shared* _shared = nullptr;
};
