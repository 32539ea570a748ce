#pragma once
// Reads tunable numbers that the constants file put into the state tree as text properties (under
// "/Constants/"), with the caller's default for a constant that is absent, not a text, or not a
// number.
//
// Threads: used on the thread that owns the state map (it may create the property it reads).

#include <string>

#include "common/state/RefCounted.h"

class QString;
class StateMap;

class ConstantsReader {
public:
  /// Reads the constants below basePath ("/Constants/") of the map.
  ConstantsReader(StateMap* map, const char* basePath);
  ~ConstantsReader();

  /// The constant as an integer; a decimal fraction is truncated toward zero ("6.9" gives 6).
  int readInt(const char* name, int defaultValue);
  /// The constant as a finite float; "f" characters are ignored ("0.25f" reads 0.25).
  float readFloat(const char* name, float defaultValue);
  /// The constant as a switch: a text starting with "true", or a number of at least 1; any other
  /// text is off.
  bool readBool(const char* name, bool defaultValue);

private:
  /// The constant's text; false when the property holds no text.
  bool _text(const char* name, QString* text);

  ilx::RefPtr<StateMap> _map;
  std::string _basePath;
};
