#pragma once
// Files an SVG document names (images, style sheets). Skins are shared between users, so a name
// is honoured only when it is a regular file inside the document's resource folder.

#include <QString>

namespace Velk {

/// The canonical path of the named file, or empty when it must not be opened: a URL scheme, a
/// path outside the folder (also through a symbolic link), anything but a regular file, or no
/// folder at all. A relative name resolves against the folder.
QString svgConfinedFilePath(const QString& name, const QString& folder);

}  // namespace Velk
