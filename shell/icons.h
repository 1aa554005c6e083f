// The shell's pictures built into the program: tray and menu images, the program's icon and the
// design-time pictures. The button icons loaded by file name are found through app_paths.h.
#pragma once

#include <QPixmap>
#include <QString>

namespace quillory {

inline constexpr int kTrayImageCount = 15;

// Image AIndex (0..14) of the tray's image list:
//  0 tray, normal               1 tray, connection error     2 tray, polling suspended
//  3 "Follow Us on Twitter"     4 "Page on Facebook"         5 suspend item, suspended
//  6 suspend item, active       7 "Add an Account"           8, 9 tray, fetching (two frames)
// 10 account "Remove"          11 "Settings"                12 "About"
// 13 "Accounts"                14 "Quit"
// A null pixmap for any other index.
QPixmap TrayImage(int AIndex);

// The program's icon, square, ASize pixels.
QPixmap ProgramIcon(int ASize);

// A picture built into the program by file name (e.g. "close.png", "avatar.png"); null when
// there is none.
QPixmap BuiltInPicture(const QString& AFileName);

}  // namespace quillory
