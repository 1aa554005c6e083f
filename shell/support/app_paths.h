// Where the program finds its files: the button icons beside the executable (the build tree, a
// portable copy) or in the installed data directory, and the user's author-picture cache.
#pragma once

#include <QPixmap>
#include <QString>

namespace quillory::shell {

// The executable's directory; tests point it at a prepared directory.
QString AppDir();
void SetAppDir(const QString& dir);

// AppDir() + "/icons" when that directory exists, else the installed
// <prefix>/share/quillory/icons found from the executable's <prefix>/bin.
QString IconsDir();
// $XDG_CACHE_HOME/quillory/images: per user, created when the first picture is saved.
QString ImagesDir();

// Full path of an icon file, matched without regard to letter case; empty when there is none.
QString IconFile(const QString& name);

// Loads an icon; throws std::runtime_error naming the file when it is missing or undecodable.
QPixmap LoadIcon(const QString& name);

// Loads an icon when it exists and decodes; a null pixmap otherwise.
QPixmap TryLoadIcon(const QString& name);

}  // namespace quillory::shell
