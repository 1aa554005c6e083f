#include "screen_place.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace quillory::shell {

ScreenAreas PrimaryScreenAreas() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  return {screen->geometry(), screen->availableGeometry()};
}

QPoint NearTray(const ScreenAreas& AScreen, QSize AOuter, int ARight, int ABottom) {
  const QRect& whole = AScreen.Geometry;
  const QRect& free = AScreen.Available.isEmpty() ? whole : AScreen.Available;
  int x = whole.x() + whole.width() - AOuter.width() - ARight;
  int y = whole.y() + whole.height() - AOuter.height() - ABottom;
  // Right and bottom first, so that a window larger than the free area keeps its top-left corner
  // (and its close button) on screen.
  x = std::max(std::min(x, free.x() + free.width() - AOuter.width()), free.x());
  y = std::max(std::min(y, free.y() + free.height() - AOuter.height()), free.y());
  return {x, y};
}

}  // namespace quillory::shell
