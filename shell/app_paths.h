// Where the program finds its files: the directory of the executable, the button icons under
// "icons" and the author-picture cache under "images".
#pragma once

#include <QPixmap>
#include <QString>

namespace quillory::shell {

// The executable's directory; tests point it at a prepared directory.
QString AppDir();
void SetAppDir(const QString& dir);

QString IconsDir();
QString ImagesDir();

// Full path of an icon file, matched without regard to letter case; empty when there is none.
QString IconFile(const QString& name);

// Loads an icon; throws std::runtime_error naming the file when it is missing or undecodable.
QPixmap LoadIcon(const QString& name);

// Loads an icon when it exists and decodes; a null pixmap otherwise.
QPixmap TryLoadIcon(const QString& name);

}  // namespace quillory::shell
