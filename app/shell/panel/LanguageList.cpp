/*
 * Scans a folder for translation files and maps each one's display name to the locale code cut
 * from its file name.
 */
#include "app/shell/panel/LanguageList.h"

#include <QDebug>
#include <QDir>
#include <QLocale>
#include <QTranslator>

QMap<QString, QString> collectLanguages(const QString& folder) {
  QMap<QString, QString> languages;
  const QDir translations(folder);
  for (const QString& file : translations.entryList({"*.qm"}, QDir::Files, QDir::Name)) {
    // "..._de_DE.qm": the five characters that start eight before the end.
    const QString code = file.mid(file.size() - 8, 5);
    // With "velk_de_DE.qm", 13 characters long, five from index 5 give "de_DE"; "German" then
    // stands until the file supplies its own name.
    QString name = QLocale::languageToString(QLocale(code).language());
    QTranslator translator;
    if (translator.load(translations.filePath(file))) {
      const QString own = translator.translate("AAA__Language__AAA", "LANGUAGENAME");
      if (!own.isEmpty())
        name = own;
    } else {
      qWarning() << "Could not load " << file;
    }
    languages.insert(name, code);
  }
  return languages;
}
