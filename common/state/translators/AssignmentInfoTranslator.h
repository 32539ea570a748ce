#pragma once
// A read-only entry of the skin's assignment lists (type 19): which property the entry controls,
// which assignment node of which controller device it belongs to, its kind and its flags. The
// assignment operator replaces these records whole; no command changes them.

#include "common/state/Translator.h"

class AssignmentInfoTranslator : public Translator {
  Q_OBJECT
  Q_PROPERTY(QString path READ path NOTIFY changed)
  Q_PROPERTY(QString pathToAssignment READ pathToAssignment NOTIFY changed)
  Q_PROPERTY(int type READ type NOTIFY changed)
  Q_PROPERTY(int flags READ flags NOTIFY changed)
public:
  explicit AssignmentInfoTranslator(Property* property) : Translator(property) {}

  /// The record of one entry; device 255, type 255 and assignment -1 mark an entry without an
  /// assignment.
  static State makeAssignmentInfoState(const QString& path, int assignment, uint8_t device, uint8_t type, int flags);
  /// The header is complete and the path it announces lies inside the record.
  static bool isValidState(const State& state);

  /// The controlled property's path.
  QString path();
  /// "/Engine/Device<device>/Assignment<assignment>".
  QString pathToAssignment();
  int type();
  int flags();

  void emitStateChanged() override;

signals:
  void changed();
};
