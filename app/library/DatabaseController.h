#pragma once
// The song database connection of the browser. Only what the data providers call so far is
// declared; the song database implements it.

#include "app/library/DatabaseEngine.h"

class DatabaseController {
public:
  virtual ~DatabaseController() = default;
  /// A new unit of work on the open database, with its transaction open; null when the database is
  /// not open.
  virtual DatabaseEnginePtr createEngine() = 0;
};
