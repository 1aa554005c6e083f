// The shell's pictures built into the program: tray and menu images, the program's icon and the
// design-time pictures. The button icons loaded by file name are found through app_paths.h.
#pragma once

#include <QPixmap>
#include <QString>
#include <cstdint>

namespace quillory::shell {

// The tray's image list, by what each picture is used for. The tray itself shows only
// tiTrayNormal and tiTrayError; the suspended and fetching pictures are drawn but never shown.
enum TTrayImage : std::uint8_t {
  tiTrayNormal,      // the tray icon
  tiTrayError,       // the tray icon after a failed sign-in, poll or refresh
  tiTraySuspended,   // the tray icon while offline or asleep
  tiFollowUs,        // "Follow Us on Twitter"
  tiPageOnFacebook,  // "Page on Facebook"
  tiSuspendedItem,   // the suspend item while polling is suspended
  tiActiveItem,      // the suspend item while polling is active
  tiAddAccount,      // "Add an Account"
  tiTrayFetching1,   // (drawn, not shown)
  tiTrayFetching2,   // (drawn, not shown)
  tiRemoveAccount,   // each account's "Remove"
  tiSettings,        // "Settings"
  tiAbout,           // "About"
  tiAccounts,        // "Accounts"
  tiQuit,            // "Quit"
};
inline constexpr int kTrayImageCount = tiQuit + 1;

// Image AIndex of the tray's image list; a null pixmap for an index outside it.
QPixmap TrayImage(int AIndex);

// The program's icon, square, ASize pixels.
QPixmap ProgramIcon(int ASize);

// The picture at APath, sharp on the screen: where the device pixel ratio is above 1 and a
// "<name>@2x.<ext>" twin exists, the twin, drawn at half its pixel size. Null when it is missing.
QPixmap SharpPicture(const QString& APath);

// A picture built into the program by file name (e.g. "close.png", "avatar.png"); null when
// there is none.
QPixmap BuiltInPicture(const QString& AFileName);

}  // namespace quillory::shell
