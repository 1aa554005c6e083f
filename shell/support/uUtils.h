// Colour shades and gradients shared by the popup, the cards and the about box.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>

#include <QColor>
#include <QFont>

#include "Twitter_Common.h"

class QPainter;

namespace quillory::shell {

// TColor (Twitter_Common.h): a value with the top byte 0xFF refers to a system colour (the low
// byte is its index), resolved through the application's palette.
inline constexpr TColor clSystemColor = 0xFF000000;
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnShadow = clSystemColor | 16;
inline constexpr TColor clGrayText = clSystemColor | 17;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clBtnHighlight = clSystemColor | 20;
inline constexpr TColor cl3DDkShadow = clSystemColor | 21;
inline constexpr TColor cl3DLight = clSystemColor | 22;
inline constexpr TColor clInfoText = clSystemColor | 23;
inline constexpr TColor clInfoBk = clSystemColor | 24;
inline constexpr TColor clHotLight = clSystemColor | 26;

// Raised where a calculation gets arguments it cannot work with.
class EMathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Edges as the drawing helpers use them: Right and Bottom lie just outside the area.
struct TRect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
};

// A system-colour reference becomes its current RGB value (black for an unknown index);
// any other value keeps its low three bytes.
TColor ColorToRGB(TColor AColor);

QColor ToQColor(TColor AColor);
TColor FromQColor(const QColor& AColor);

// Moves each component toward black (or white) by APercent percent, rounded to nearest.
// Component arithmetic wraps modulo 256, so only 0..100 gives meaningful results.
TColor DarkenColor(TColor AColor, std::uint8_t APercent);
TColor LightenColor(TColor AColor, std::uint8_t APercent);

// Fills ARect with one-pixel lines running through the colour stops: left to right when
// AHorizontal is true, top to bottom otherwise. Needs at least two stops (EMathError).
// The painter's pen is the same afterwards as before.
void DrawGradient(QPainter& ACanvas, const TRect& ARect, bool AHorizontal,
                  std::span<const TColor> AColors);
void DrawGradient(QPainter& ACanvas, const TRect& ARect, bool AHorizontal,
                  std::initializer_list<TColor> AColors);

// The design's fonts by name and pixel height, falling back to the free look-alikes that
// Linux desktops carry (DejaVu, Liberation) where the named family is missing. Every window
// takes its fonts from here, so that tests that build a window draw what the program draws.
QFont DesignFont(const QString& AFamily, int APixelSize, bool ABold = false);

}  // namespace quillory::shell
