/*
 * Packs the start settings of the plug-in host program into one query-only URL string, with the
 * deck number and the flags deciding which optional keys go in.
 */
#include "common/vstexchange/VstHostArgument.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

namespace Velk::VstExchange {

QString sessionPresetPath(const QString& folder, int deck, const QString& pluginPath) {
  // The deck number is filled in first, so a file name that itself contains a marker such as %1
  // goes in last and stays unchanged. Deck 2 with /x/Echo.so gives deck2(Echo.so).fxp.
  return QDir(folder).filePath(QStringLiteral("deck%1(%2).fxp").arg(deck).arg(QFileInfo(pluginPath).fileName()));
}

QString hostArgument(const HostArguments& arguments) {
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("organization_name"), arguments.organizationName);
  query.addQueryItem(QStringLiteral("application_name"), arguments.applicationName);
  // The key's spelling is part of the program's contract.
  query.addQueryItem(QStringLiteral("file_fialog_dir_path"), QStringLiteral("VstDialogFolder"));
  query.addQueryItem(QStringLiteral("path"), QString::fromLatin1(arguments.pluginPath.toUtf8().toBase64()));
  query.addQueryItem(QStringLiteral("uuid"), arguments.uuid);
  if (arguments.deck != -1)
    query.addQueryItem(QStringLiteral("deck"), QString::number(arguments.deck));
  // A false flag is left out rather than sent as 0, so the key's absence is what says no.
  if (arguments.checkOnly)
    query.addQueryItem(QStringLiteral("check_only"), QStringLiteral("1"));
  if (arguments.shouldLoadEffect)
    query.addQueryItem(QStringLiteral("should_load_effect"), QStringLiteral("1"));
  if (arguments.hasTaskBarEntry)
    query.addQueryItem(QStringLiteral("has_task_bar_entry"), QStringLiteral("1"));
  if (arguments.deck != -1)
    query.addQueryItem(QStringLiteral("session_preset_path"),
                       sessionPresetPath(arguments.presetFolder, arguments.deck, arguments.pluginPath));
  QUrl url;
  url.setQuery(query);
  return QString::fromLatin1(url.toEncoded());
}

}  // namespace Velk::VstExchange
