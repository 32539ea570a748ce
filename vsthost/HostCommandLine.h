#pragma once

#include <QString>

namespace Velk {

// The host program's one argument: an encoded URL holding only a query, as the engine builds it.
struct HostCommandLine {
  int deck = -1;           // 0 when the key is missing
  bool deckValid = false;  // the deck value was a decimal integer
  QString uuid;
  QString winid;  // kept, unused
  QString path;   // the plug-in library, decoded from Base64 of its UTF-8 bytes
  bool checkOnly = false;
  bool shouldLoadEffect = false;
  bool hasTaskBarEntry = false;  // kept, unused
  QString sessionPresetPath;
  QString organizationName;
  QString applicationName;
  QString fileDialogDirKey;

  // The settings store is named only when all three names were given.
  bool settingsNamed() const;
  // The plug-in file's name up to its first dot.
  QString pluginBaseName() const;
  // "Deck <deck + 1> - <base name>".
  QString windowTitle() const;

  // Decodes `argument` strictly; false when it is not a valid URL.
  static bool parse(const QString& argument, HostCommandLine& commandLine);
};

}  // namespace Velk
