#pragma once
// The typed face of one property. A translator keeps no value of its own: reads go to the
// property's current State, and changes leave either as a whole new State or as a translator
// command (a small State of type 1001..1099) that every process turns into the property's new
// State with translateState, starting from its own current State. Commands say what to do (step,
// take over, flag) rather than carrying the whole record, so concurrent changes of both sides
// compose.
//
// Threads: a translator has no lock. Its accessors run on the calling thread and read a copy of
// the property's State; translateState only reads its arguments, so it may run on whichever thread
// applies a change.

#include <QObject>
#include <QString>

#include "common/state/Property.h"
#include "common/state/RefCounted.h"
#include "common/state/State.h"

class Translator : public QObject, public virtual ilx::refcounted {
  Q_OBJECT
public:
  explicit Translator(Property* property);
  ~Translator() override;

  /// The property's new full State after the command; the base ignores every command.
  virtual State translateState(State current, const State& command);
  /// A plain change of the translated property.
  virtual void setPropertyState(const State& state);
  /// A change through the translator path.
  virtual void sendCommand(const State& command);
  /// Whether a queued earlier command may be dropped because the later one supersedes it.
  virtual bool canMergeCommands(const State& earlier, const State& later);
  /// The text of the current value.
  virtual QString string();
  /// Called after the property's state was restored from a state file.
  virtual void stateLoaded();
  /// Emits the Qt signals through which the class tells bindings its values may have changed;
  /// subclasses emit their own first and then call this.
  virtual void emitStateChanged();

  /// A copy of the translated property's current State; stops the process when the property is gone.
  State propertyState() const;
  /// True when state has the given type; a mismatch is a programming error that stops the process.
  static bool checkState(const State& state, int type);
  /// The translated property, null once it is gone.
  Property* property() const { return _property.get(); }

signals:
  void stateChanged();

public slots:
  QString toString();
  QString valueOf();

private:
  ilx::WeakPtr<Property> _property;
};

// A translator travels as a pointer between the panel's objects and the skin. Its QML list type is
// declared next to QObjProperty, which hands translators to QML: the engine has no QML.
Q_DECLARE_METATYPE(Translator*)

namespace Velk {
/// Stops the process with a programming-error text translated in the "FatalWarning" context.
[[noreturn]] void fatalWarning(const char* text);
}  // namespace Velk
