/*
 * Start-up helpers that share no state of their own: the paths derive from the program file's
 * folder, from stored settings or from the user's data folder. The translation lookup builds on
 * the installed-folder lookup and writes its choice back to the settings, so later starts skip the
 * locale check. Registration builds on the engine library path. The session object pairs a
 * successful open of the ReWire panel interface with one close at the end of its scope.
 */
#include "app/shell/Startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>

#include "platform/rewire/ReWire.h"

namespace Velk {

namespace {

const char* const kEngineLibraryFile = "libVelkEngine.so";
const char* const kTranslationPattern = "%1/Velk_2_0_%2.qm";
const char* const kDefaultLanguage = "en_US";

QString translationFile(const QString& folder, const QString& language) {
  // Both values go into one arg() call, so a "%2" that happens to stand in the folder name is not
  // replaced.
  return QString::fromLatin1(kTranslationPattern).arg(folder, language);
}

}  // namespace

CommandLineOptions CommandLineOptions::parse(const QStringList& arguments) {
  CommandLineOptions options;
  options.gui = arguments.contains(QStringLiteral("-gui"));
  options.engine = arguments.contains(QStringLiteral("-engine"));
  options.noSplashScreen = arguments.contains(QStringLiteral("-noSplashScreen"));
  return options;
}

QString applicationPath() {
  // cleanPath drops a trailing separator except on the root folder, hence the test before one is
  // added back.
  QString path = QDir::cleanPath(QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QDir::separator()));
  if (!path.endsWith(QDir::separator()))
    path += QDir::separator();
  return path;
}

QString engineLibraryPath() {
  return QDir(applicationPath()).filePath(kEngineLibraryFile);
}

QString installedFolderPath(const QString& folderName) {
  const QString base = QSettings("Corvane", "Velk").value("ApplicationPath").toString();
  const QDir inside(QDir(base).filePath(folderName));
  if (inside.exists())
    return inside.absolutePath();
  // For a base of /a/b/c/d/e and the name "translations" this yields /a/Apps/Velk/translations.
  // The fallback is returned without checking that it exists.
  return QDir::cleanPath(base + "/../../../../Apps/Velk/" + folderName + "/");
}

QString translationFilePath() {
  QSettings settings("Corvane", "Velk");
  QString language = settings.value("Language", QString()).toString();
  const QString folder = installedFolderPath("translations");
  // A stored language is taken as it is, without checking for its file. Otherwise the system
  // locale wins if its file exists, for example Velk_2_0_de_DE.qm for de_DE, else en_US.
  if (language.isEmpty()) {
    const QString locale = QLocale::system().name();
    language = QFileInfo::exists(translationFile(folder, locale)) ? locale : QString::fromLatin1(kDefaultLanguage);
    settings.setValue("Language", language);
  }
  return translationFile(folder, language);
}

QString logFolderPath() {
  const QString folder =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Corvane/Velk/Logs");
  QDir().mkpath(folder);
  return folder;
}

bool registerEngineDevice() {
  const QString path = QDir::toNativeSeparators(engineLibraryPath());
  qDebug("Registering device at: %s", qUtf8Printable(path));
  const QByteArray bytes = path.toLocal8Bit();
  // The result is ignored on purpose: the path may not be registered yet. Without this call, a
  // registration left from an earlier run could make the next one report kRWAlreadyRegistered.
  RWPUnregisterDevice(bytes.constData());
  switch (RWPRegisterDevice(bytes.constData())) {
    case kRWOK:
      qDebug("Device registered successfully");
      return true;
    case kRWAlreadyRegistered:
      qDebug("A device with this name is already registered");
      return false;
    default:
      qDebug("Failed to register device");
      return false;
  }
}

bool isReWireMixerRunning() {
  int32_t running = 0;
  if (RWIsReWireMixerAppRunning(&running) != kRWOK)
    return false;
  if (running)
    qDebug("ReWire mixer found, launching as slave");
  else
    qDebug("No ReWire mixer found, launching standalone");
  return running != 0;
}

// Needs a running QApplication, because a failed open shows a modal box that blocks until it is
// dismissed.
ReWireSession::ReWireSession() {
  opened = RWPOpen() == kRWOK;
  if (!opened)
    QMessageBox::critical(nullptr, "RewireTest", "Unable to open ReWire subsystem.\n", QMessageBox::Ok,
                          QMessageBox::Ok);
}

ReWireSession::~ReWireSession() {
  // Only a successful open is balanced by a close.
  if (!opened)
    return;
  const int32_t closed = RWPClose();
  if (closed != kRWOK)
    qWarning("Couldn't close the ReWire subsytem. Error: %d", closed);
}

}  // namespace Velk
