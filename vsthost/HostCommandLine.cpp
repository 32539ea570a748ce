/*
 * Turns the query of one URL into the fields of the host's command line, and derives the window
 * title and base name from them. Only an invalid URL makes parsing fail; missing or bad values
 * show up as empty texts, false flags or `deckValid`.
 */
#include "vsthost/HostCommandLine.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

namespace Velk {

namespace {

// Any non-zero integer counts as set: "1" and "2" give true, while "0", "true" and a missing key
// give false.
bool flag(const QUrlQuery& query, const char* key) {
  bool ok = false;
  const int value = query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded).toInt(&ok);
  return ok && value != 0;
}

QString text(const QUrlQuery& query, const char* key) {
  return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
}

}  // namespace

bool HostCommandLine::settingsNamed() const {
  return !organizationName.isEmpty() && !applicationName.isEmpty() && !fileDialogDirKey.isEmpty();
}

QString HostCommandLine::pluginBaseName() const {
  // "/plugins/Synth.v2.so" gives "Synth".
  return QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0);
}

QString HostCommandLine::windowTitle() const {
  return QCoreApplication::translate("App", "Deck %1 - %2").arg(deck + 1).arg(pluginBaseName());
}

bool HostCommandLine::parse(const QString& argument, HostCommandLine& commandLine) {
  const QUrl url(argument, QUrl::StrictMode);
  if (!url.isValid())
    return false;
  const QUrlQuery query(url);
  HostCommandLine result;
  result.deck = text(query, "deck").toInt(&result.deckValid);
  result.uuid = text(query, "uuid");
  result.winid = text(query, "winid");
  // Bad Base64 leaves the path empty, and parsing still succeeds.
  const auto decoded =
      QByteArray::fromBase64Encoding(text(query, "path").toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (decoded)
    result.path = QString::fromUtf8(*decoded);
  result.checkOnly = flag(query, "check_only");
  result.shouldLoadEffect = flag(query, "should_load_effect");
  result.hasTaskBarEntry = flag(query, "has_task_bar_entry");
  result.sessionPresetPath = text(query, "session_preset_path");
  result.organizationName = text(query, "organization_name");
  result.applicationName = text(query, "application_name");
  result.fileDialogDirKey = text(query, "file_fialog_dir_path");
  // The caller's object is written only here, so a failed parse leaves it as it was.
  commandLine = result;
  return true;
}

}  // namespace Velk
