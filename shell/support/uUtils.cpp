/*
 * Converts between TColor values (0x00BBGGRR, or a system-colour reference resolved through the
 * application palette) and QColor, shades colours toward black or white, paints stepped gradients
 * and picks fonts. Split and Join take a TColor apart into bytes and put it back together.
 * ToQColor, the two shading functions and DrawGradient all go through Split, so a system colour is
 * resolved by ColorToRGB and SystemRole before any arithmetic. DrawGradient draws one-pixel lines
 * between consecutive stops, and a guard restores the painter's pen and antialiasing hint
 * afterwards. DesignFont builds a family list with fallbacks behind the requested face.
 */
#include "uUtils.h"

#include <cmath>
#include <vector>

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include "messages.h"

namespace quillory::shell {
namespace {

// Multiply then divide through a 64-bit product, rounded to nearest with halves away from zero;
// a zero divisor gives -1.
std::int32_t MulDiv(std::int32_t ANumber, std::int32_t ANumerator, std::int32_t ADenominator) {
  // A zero divisor returns -1 instead of dividing; the callers shown here always pass 100.
  if (ADenominator == 0) return -1;
  const std::int64_t product = std::int64_t{ANumber} * ANumerator;
  // The sign is worked out apart and the magnitudes are rounded, so halves go away from zero for
  // either sign: 5*50/100 gives (250+50)/100 = 3, and -5*50/100 gives -3.
  const bool negative = (product < 0) != (ADenominator < 0);
  const std::int64_t num = product < 0 ? -product : product;
  const std::int64_t den = ADenominator < 0 ? -std::int64_t{ADenominator} : ADenominator;
  const std::int64_t quotient = (num + den / 2) / den;
  return static_cast<std::int32_t>(negative ? -quotient : quotient);
}

struct TRGB {
  std::uint8_t R, G, B;
};

// Because Split resolves system references first, the three bytes are always an RGB value, with R
// taken from the lowest byte of 0x00BBGGRR.
TRGB Split(TColor AColor) {
  const TColor rgb = ColorToRGB(AColor);
  return {static_cast<std::uint8_t>(rgb & 0xFF), static_cast<std::uint8_t>((rgb >> 8) & 0xFF),
          static_cast<std::uint8_t>((rgb >> 16) & 0xFF)};
}

// The top byte stays zero, so a joined value is never a system reference.
TColor Join(std::uint8_t ARed, std::uint8_t AGreen, std::uint8_t ABlue) {
  return TColor{ARed} | TColor{AGreen} << 8 | TColor{ABlue} << 16;
}

// Palette roles standing in for the classic system-colour indexes.
bool SystemRole(std::uint8_t AIndex, QPalette::ColorGroup& AGroup, QPalette::ColorRole& ARole) {
  // Most indexes read the active group; only 17 (grey text) reads the disabled one. An unlisted
  // index returns false, which ColorToRGB turns into black.
  AGroup = QPalette::Active;
  switch (AIndex) {
    case 1:   // desktop background
    case 15:  // button face
    case 4:   // menu
    case 25:  // gradient caption starts
      ARole = QPalette::Button;
      return true;
    case 5:  // window
      ARole = QPalette::Base;
      return true;
    case 7:  // menu text
    case 8:  // window text
      ARole = QPalette::WindowText;
      return true;
    case 13:
      ARole = QPalette::Highlight;
      return true;
    case 14:
      ARole = QPalette::HighlightedText;
      return true;
    case 16:
      ARole = QPalette::Mid;
      return true;
    case 17:
      AGroup = QPalette::Disabled;
      ARole = QPalette::Text;
      return true;
    case 18:
      ARole = QPalette::ButtonText;
      return true;
    case 20:
      ARole = QPalette::Light;
      return true;
    case 21:
      ARole = QPalette::Shadow;
      return true;
    case 22:
      ARole = QPalette::Midlight;
      return true;
    case 23:
      ARole = QPalette::ToolTipText;
      return true;
    case 24:
      ARole = QPalette::ToolTipBase;
      return true;
    case 26:
      ARole = QPalette::Link;
      return true;
    default:
      return false;
  }
}

}  // namespace

TColor ColorToRGB(TColor AColor) {
  // Any top byte other than 0xFF means plain RGB, and that byte is dropped: 0x12345678 gives
  // 0x00345678.
  if ((AColor & 0xFF000000) != clSystemColor) return AColor & 0x00FFFFFF;
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
  // Only the low byte picks the palette role; the bytes between it and the marker are ignored.
  if (!SystemRole(static_cast<std::uint8_t>(AColor & 0xFF), group, role)) return 0;
  // FromQColor converts through toRgb, so a palette colour held in another colour spec still comes
  // out as 0x00BBGGRR.
  return FromQColor(QGuiApplication::palette().color(group, role));
}

QColor ToQColor(TColor AColor) {
  const TRGB c = Split(AColor);
  return QColor(c.R, c.G, c.B);
}

TColor FromQColor(const QColor& AColor) {
  const QColor rgb = AColor.toRgb();
  return Join(static_cast<std::uint8_t>(rgb.red()), static_cast<std::uint8_t>(rgb.green()),
              static_cast<std::uint8_t>(rgb.blue()));
}

TColor DarkenColor(TColor AColor, std::uint8_t APercent) {
  const TRGB c = Split(AColor);
  // Darkening subtracts APercent of the component itself: 200 at 25 percent loses MulDiv(200, 25,
  // 100) = 50 and becomes 150.
  const auto darken = [APercent](std::uint8_t AValue) {
    return static_cast<std::uint8_t>(AValue - MulDiv(AValue, APercent, 100));
  };
  return Join(darken(c.R), darken(c.G), darken(c.B));
}

TColor LightenColor(TColor AColor, std::uint8_t APercent) {
  const TRGB c = Split(AColor);
  // Lightening adds APercent of the distance to 255: 100 at 50 percent gains MulDiv(155, 50, 100)
  // = 78 (77.5 rounded up) and becomes 178.
  const auto lighten = [APercent](std::uint8_t AValue) {
    return static_cast<std::uint8_t>(AValue + MulDiv(255 - AValue, APercent, 100));
  };
  return Join(lighten(c.R), lighten(c.G), lighten(c.B));
}

void DrawGradient(QPainter& ACanvas, const TRect& ARect, bool AHorizontal,
                  std::span<const TColor> AColors) {
  // Fewer than two stops leave no band to draw, so the call throws before touching the painter.
  if (AColors.size() < 2) throw EMathError(Tr("At least two colours must be given."));

  // The extent is computed in 64 bits, so the subtraction cannot overflow for edges far apart in
  // the int32 range.
  const std::int64_t extent =
      AHorizontal ? std::int64_t{ARect.Right} - ARect.Left : std::int64_t{ARect.Bottom} - ARect.Top;
  const auto bands = static_cast<std::int64_t>(AColors.size() - 1);
  std::vector<TRGB> stops;
  stops.reserve(AColors.size());
  for (const TColor color : AColors) stops.push_back(Split(color));

  // Restores the pen (width, style, colour) and the antialiasing hint whatever happens.
  struct TPenGuard {
    QPainter& Canvas;
    QPen Saved;
    bool Antialiased;
    ~TPenGuard() {
      Canvas.setPen(Saved);
      Canvas.setRenderHint(QPainter::Antialiasing, Antialiased);
    }
  } guard{ACanvas, ACanvas.pen(), ACanvas.testRenderHint(QPainter::Antialiasing)};
  // A solid one-pixel pen with antialiasing off paints each line as whole pixels of a single
  // colour.
  QPen pen(Qt::SolidLine);
  pen.setWidth(1);
  pen.setCapStyle(Qt::SquareCap);
  ACanvas.setRenderHint(QPainter::Antialiasing, false);

  // Band width rounds half to even.
  const auto width = static_cast<std::int64_t>(
      std::nearbyint(static_cast<double>(extent) / static_cast<double>(bands)));
  // Every band but the last covers steps 0..width, so its last line is painted again with the same
  // stop colour by the next band's first. Extent 10 with three stops gives width 5: band 0 covers
  // positions 0..5, and band 1 covers 5..9 because its last step is 10-5-1 = 4.
  for (std::int64_t band = 0; band < bands; ++band) {
    const std::int64_t last = band == bands - 1 ? extent - band * width - 1 : width;
    // The last band's count goes negative when rounding let the earlier bands reach the end.
    // Extent 2 with four stops gives width 1, and the third band gets 2-2-1 = -1, so it draws
    // nothing.
    if (last < 0) continue;
    const TRGB& from = stops[static_cast<std::size_t>(band)];
    const TRGB& to = stops[static_cast<std::size_t>(band + 1)];
    // t runs from 0 to 1 across the band, so the first line has the band's start colour and the
    // line at step last has its end colour.
    for (std::int64_t step = 0; step <= last; ++step) {
      const std::int64_t position = band * width + step;
      // Lines beyond the extent (degenerate sizes) would leave the rectangle.
      if (position >= extent) break;
      // A band of a single line shows the colour it runs to.
      const double t = last == 0 ? 1.0 : static_cast<double>(step) / static_cast<double>(last);
      // The converted value truncates toward zero: from 0 to 255 at t 0.5 the result is 127.
      const auto mix = [t](std::uint8_t AStart, std::uint8_t AEnd) {
        return static_cast<std::uint8_t>(AStart + (AEnd - AStart) * t);
      };
      pen.setColor(ToQColor(Join(mix(from.R, to.R), mix(from.G, to.G), mix(from.B, to.B))));
      ACanvas.setPen(pen);
      // The far end of each line lies outside the rectangle and is not painted.
      const auto p = static_cast<int>(position);
      // A rectangle with no height (or no width, for rows) paints nothing, but the loop still runs
      // through its steps.
      if (AHorizontal) {
        if (ARect.Bottom > ARect.Top)
          ACanvas.drawLine(ARect.Left + p, ARect.Top, ARect.Left + p, ARect.Bottom - 1);
      } else if (ARect.Right > ARect.Left) {
        ACanvas.drawLine(ARect.Left, ARect.Top + p, ARect.Right - 1, ARect.Top + p);
      }
    }
  }
}

// The fallbacks are chosen by a substring test on the name: "Times New Roman" gets serif faces,
// "Courier New" gets monospace faces, and any other name gets sans-serif faces. Qt tries the
// families in list order.
QFont DesignFont(const QString& AFamily, int APixelSize, bool ABold) {
  QStringList families{AFamily};
  if (AFamily.contains(QLatin1String("Times"))) {
    families << QStringLiteral("Liberation Serif") << QStringLiteral("DejaVu Serif")
             << QStringLiteral("serif");
  } else if (AFamily.contains(QLatin1String("Courier"))) {
    families << QStringLiteral("Liberation Mono") << QStringLiteral("DejaVu Sans Mono")
             << QStringLiteral("monospace");
  } else {
    // Tahoma and MS Sans Serif are narrow; the condensed face keeps the design's texts inside
    // their controls.
    families << QStringLiteral("DejaVu Sans Condensed") << QStringLiteral("Liberation Sans")
             << QStringLiteral("DejaVu Sans") << QStringLiteral("sans-serif");
  }
  QFont font;
  font.setFamilies(families);
  font.setPixelSize(APixelSize);
  font.setBold(ABold);
  return font;
}

void DrawGradient(QPainter& ACanvas, const TRect& ARect, bool AHorizontal,
                  std::initializer_list<TColor> AColors) {
  // The list is only wrapped in a span, so this overload throws exactly as the span overload does.
  DrawGradient(ACanvas, ARect, AHorizontal,
               std::span<const TColor>(AColors.begin(), AColors.size()));
}

}  // namespace quillory::shell
