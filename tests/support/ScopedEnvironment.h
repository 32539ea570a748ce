#pragma once
// Sets (or, with a null value, unsets) an environment variable while it lives, and restores what
// was there before.

#include <QByteArray>
#include <QtGlobal>

class ScopedEnvironment {
public:
  ScopedEnvironment(const char* name, const QByteArray& value)
      : _name(name), _had(qEnvironmentVariableIsSet(name)), _old(qgetenv(name)) {
    if (value.isNull())
      qunsetenv(name);
    else
      qputenv(name, value);
  }
  ~ScopedEnvironment() {
    if (_had)
      qputenv(_name, _old);
    else
      qunsetenv(_name);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
  const char* _name;
  bool _had;
  QByteArray _old;
};
