#pragma once
// The languages the panel can be switched to: one per translation file of the installed
// "translations" folder, named in that language by the file itself.
//
// Threads: GUI thread.

#include <QMap>
#include <QString>

/// Display name → locale code for every "*.qm" file of the folder, in name order. The code
/// is the five characters before ".qm"; the name is the file's own translation of "LANGUAGENAME"
/// (context "AAA__Language__AAA"), or Qt's name of the code's language when the file cannot be
/// loaded (with a warning). A later file of the same name replaces an earlier one.
QMap<QString, QString> collectLanguages(const QString& folder);
