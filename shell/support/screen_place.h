// Where the tray program's windows go: near the tray corner of the primary screen, measured from
// that screen's own geometry (a primary screen need not start at 0,0), and never beyond the part
// of it that panels leave free.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace quillory::shell {

struct ScreenAreas {
  QRect Geometry;   // the whole screen
  QRect Available;  // without the desktop's panels
};

// The primary screen's areas; empty when there is no screen.
ScreenAreas PrimaryScreenAreas();

// The top-left corner of a window of AOuter size whose right edge lies ARight pixels left of the
// screen's right edge and whose bottom edge lies ABottom pixels above the screen's bottom edge,
// moved as little as needed to lie inside the available area.
QPoint NearTray(const ScreenAreas& AScreen, QSize AOuter, int ARight, int ABottom);

}  // namespace quillory::shell
