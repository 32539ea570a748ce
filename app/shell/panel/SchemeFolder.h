#pragma once
// The folder "Schemes" of a skin: the names of its colour schemes and the files that scheme names
// stand for. Names typed in the skin end up in file paths, so a name that could leave the folder
// (a separator, "..", a control character) is refused, and so is a comma, which would split the
// skin's list of names.

#include <QString>
#include <QStringList>

namespace Velk {

class SchemeFolder {
public:
  /// A scheme written under a name: its name without the ending and its file in the folder.
  struct Target {
    QString name;
    QString file;
  };

  /// The folder "Schemes" of the skin folder.
  explicit SchemeFolder(const QString& skinPath);

  QString path() const { return _path; }
  /// The scheme names of the folder's "*.scheme" files (every ".scheme" removed, in any case), in
  /// file-system order, without the names that are refused; empty when the folder is absent.
  QStringList names() const;
  /// Where the scheme of that name is stored; empty when the name is refused.
  QString fileOf(const QString& name) const;
  /// The scheme a text names: "x.scheme" and "x" both give the name "x" and the file x.scheme.
  /// Empty fields when the text is empty, names the protected "Default" or is refused.
  Target targetOf(const QString& text) const;
  /// Whether a name stays a single file name inside the folder.
  static bool isSafeName(const QString& name);

private:
  QString _path;
};

}  // namespace Velk
