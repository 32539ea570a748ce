#pragma once
// The small pieces the program's start-up uses: options, folders, the engine library's path, its
// ReWire registration and the question whether a ReWire mixer already runs.

#include <QString>
#include <QStringList>

namespace Velk {

/// The command-line options, each recognised only as a whole, case-sensitive argument.
struct CommandLineOptions {
  bool gui = false;             ///< "-gui": panel role, offline
  bool engine = false;          ///< "-engine": engine host without launching the panel
  bool noSplashScreen = false;  ///< "-noSplashScreen": the panel was launched by the engine

  /// Reads the options from the whole argument list; other arguments are ignored.
  static CommandLineOptions parse(const QStringList& arguments);
};

/// The folder of the program file, cleaned, with a trailing separator.
QString applicationPath();
/// The engine library's file in the program's folder.
QString engineLibraryPath();
/// The named folder inside the folder of the setting "ApplicationPath" when it exists there, else
/// the same name in the installation's shared "Apps/Velk" folder four levels up.
QString installedFolderPath(const QString& folderName);
/// The translation file to load; stores the chosen language in the setting "Language" when none
/// was stored.
QString translationFilePath();
/// The per-user log folder ($XDG_DATA_HOME/Corvane/Velk/Logs), created when missing; no trailing
/// separator.
QString logFolderPath();

/// Registers the engine library as a ReWire device; true when the registration is new.
bool registerEngineDevice();
/// Whether a ReWire mixer application runs (false when the question fails).
bool isReWireMixerRunning();

/// The ReWire panel interface of this process, open while the session lives. A failed open shows a
/// message box and leaves `opened` false.
class ReWireSession {
public:
  ReWireSession();
  ~ReWireSession();
  ReWireSession(const ReWireSession&) = delete;
  ReWireSession& operator=(const ReWireSession&) = delete;

  bool opened = false;
};

}  // namespace Velk
