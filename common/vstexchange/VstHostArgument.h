#pragma once

// The one argument with which the engine starts the plug-in host program, and the session preset
// file it names: an encoded URL holding only a query, read back by the program in strict mode.

#include <QString>

namespace Velk::VstExchange {

struct HostArguments {
  QString organizationName;
  QString applicationName;
  QString pluginPath;
  QString uuid;   // the exchange's 12 digits; present also for check runs
  int deck = -1;  // -1: neither "deck" nor "session_preset_path" is sent
  QString presetFolder;
  bool checkOnly = false;
  bool shouldLoadEffect = false;
  bool hasTaskBarEntry = false;
};

// "deck<deck>(<file name of the plug-in>).fxp" in `folder`: where a deck keeps its plug-in's settings.
QString sessionPresetPath(const QString& folder, int deck, const QString& pluginPath);

// The argument text: "?key=value&..." percent-encoded, the plug-in path as Base64 of its UTF-8.
QString hostArgument(const HostArguments& arguments);

}  // namespace Velk::VstExchange
