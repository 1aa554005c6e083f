// The shell's self-contained widgets: drawing helpers, settings dialog and file, about box.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <gtest/gtest.h>

#include "uUtils.h"

using namespace quillory::shell;

using namespace quillory;

namespace {

// Converts through ToQColor so an expected TColor compares directly with what QImage::pixel
// returns.
QRgb Rgb(TColor AColor) { return ToQColor(AColor).rgb(); }

// ---- drawing helpers ------------------------------------------------------------------------

TEST(DrawingHelpers, WorkedShades) {
  // One DarkenColor or LightenColor call and its expected result. Darkening subtracts Percent of
  // each channel, and lightening adds Percent of the gap to 255. For example, 0x80 darkened by 35
  // is 128 - 45 = 83 (0x53), and 0x00 lightened by 35 is 0 + 89 = 89 (0x59).
  struct Case {
    bool Darken;
    TColor In;
    std::uint8_t Percent;
    TColor Out;
  } cases[] = {
      {true, 0x808080, 35, 0x535353},  {false, 0x000000, 35, 0x595959},
      {true, 0xFFFFFF, 15, 0xD9D9D9},  {false, 0xFFFFFF, 0, 0xFFFFFF},
      {false, 0xFFFFFF, 57, 0xFFFFFF}, {false, 0xFFFFFF, 100, 0xFFFFFF},
      {true, 0x123456, 0, 0x123456},   {false, 0x123456, 0, 0x123456},
      {true, 0x123456, 100, 0x000000}, {false, 0x123456, 100, 0xFFFFFF},
      {true, 0x000032, 1, 0x000031},    // MulDiv(50, 1, 100) rounds .5 up
      {true, 0x0000C8, 200, 0x000038},  // 200 - 400 wraps modulo 256
      {true, 0x01123456, 0, 0x123456},  // a stray top byte is dropped
      {true, 0xFF0000FF, 0, 0x000000},  // an unknown system colour is black
  };
  for (const Case& c : cases) {
    // Darken and Lighten share one table. Percent is widened to int in the failure message so it
    // prints as a number rather than a character.
    const TColor got = c.Darken ? DarkenColor(c.In, c.Percent) : LightenColor(c.In, c.Percent);
    EXPECT_EQ(got, c.Out) << std::hex << c.In << (c.Darken ? " darkened by " : " lightened by ")
                          << std::dec << int{c.Percent};
  }
}

TEST(DrawingHelpers, SystemColourResolvesThroughPalette) {
  // clBtnFace is a system colour, so its RGB value depends on the running application's palette.
  // That palette needs the QApplication created in main.
  const TColor face = FromQColor(QGuiApplication::palette().color(QPalette::Button));
  EXPECT_EQ(ColorToRGB(clBtnFace), face);
  EXPECT_EQ(DarkenColor(clBtnFace, 40), DarkenColor(face, 40));
  EXPECT_EQ(LightenColor(clBtnFace, 40), LightenColor(face, 40));
  // TColor keeps red in the low byte and blue in bits 16 to 23. So 0x00C08000 has red 0x00, green
  // 0x80 and blue 0xC0.
  EXPECT_EQ(ToQColor(0x00C08000), QColor(0x00, 0x80, 0xC0));
  EXPECT_EQ(FromQColor(QColor(0x00, 0x80, 0xC0)), 0x00C08000u);
}

// Draws into a white image three pixels wider and taller than the rectangle, so anything
// painted outside the rectangle shows.
QImage Render(const TRect& ARect, bool AHorizontal, std::initializer_list<TColor> AStops) {
  // TRect's Right and Bottom are exclusive. A size of Right + 3 by Bottom + 3 therefore leaves a
  // white margin past the rectangle's far edges.
  QImage image(ARect.Right + 3, ARect.Bottom + 3, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  DrawGradient(painter, ARect, AHorizontal, AStops);
  return image;
}

// Expected colour of line j for two stops over n lines.
TColor Mix(TColor AFrom, TColor ATo, int AStep, int ALast) {
  // Interpolates each channel linearly from AFrom at step 0 to ATo at step ALast, truncating
  // toward zero.
  TColor out = 0;
  for (int shift : {0, 8, 16}) {
    const int a = (AFrom >> shift) & 0xFF, b = (ATo >> shift) & 0xFF;
    // When ALast is 0 there is a single line, and it takes the end colour.
    const double t = ALast == 0 ? 1.0 : static_cast<double>(AStep) / ALast;
    out |= TColor(static_cast<int>(a + (b - a) * t)) << shift;
  }
  return out;
}

TEST(DrawingHelpers, TwoStopGradientReadBackPixelByPixel) {
  const TColor top = 0x10C0F0, bottom = 0xF02010;
  const TRect r{1, 2, 9, 12};  // 8 wide, 10 high
  const QImage image = Render(r, false, {top, bottom});
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const bool inside = x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
      // At y = 2 the step is 0, which gives exactly top. At y = 11 the step is 9, which gives
      // exactly bottom.
      const QRgb want = inside ? Rgb(Mix(top, bottom, y - r.Top, 9)) : qRgb(255, 255, 255);
      ASSERT_EQ(image.pixel(x, y), want) << "at " << x << "," << y;
    }
  EXPECT_EQ(image.pixel(1, 2), Rgb(top));
  EXPECT_EQ(image.pixel(8, 11), Rgb(bottom));
}

TEST(DrawingHelpers, ThreeStopsShareTheMiddleLine) {
  const TColor a = 0x0000FF, b = 0x00FF00, c = 0xFF0000;
  const TRect r{0, 0, 4, 10};
  const QImage image = Render(r, false, {a, b, c});
  for (int y = 0; y < 10; ++y) {
    const TColor want = y <= 5 ? Mix(a, b, y, 5) : Mix(b, c, y - 5, 4);
    for (int x = 0; x < 4; ++x) ASSERT_EQ(image.pixel(x, y), Rgb(want)) << "line " << y;
  }
  EXPECT_EQ(image.pixel(0, 5), Rgb(b));
  EXPECT_EQ(image.pixel(0, 9), Rgb(c));
  EXPECT_EQ(image.pixel(0, 10), qRgb(255, 255, 255));
}

TEST(DrawingHelpers, HorizontalGradientRunsLeftToRight) {
  const TRect r{2, 1, 9, 4};
  const QImage image = Render(r, true, {0x000000, 0xFFFFFF});
  for (int x = 2; x < 9; ++x)
    for (int y = 1; y < 4; ++y) ASSERT_EQ(image.pixel(x, y), Rgb(Mix(0, 0xFFFFFF, x - 2, 6)));
  EXPECT_EQ(image.pixel(9, 1), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(2, 4), qRgb(255, 255, 255));
}

TEST(DrawingHelpers, DegenerateSizesStayInside) {
  // E = 3 over three stops: W = 2, the last band is one line in the last stop's colour.
  const QImage three = Render({0, 0, 2, 3}, false, {0x0000FF, 0x00FF00, 0xFF0000});
  EXPECT_EQ(three.pixel(0, 0), Rgb(0x0000FF));
  EXPECT_EQ(three.pixel(0, 1), Rgb(Mix(0x0000FF, 0x00FF00, 1, 2)));
  EXPECT_EQ(three.pixel(0, 2), Rgb(0xFF0000));
  EXPECT_EQ(three.pixel(0, 3), qRgb(255, 255, 255));
  // E = 1 over four stops, and empty rectangles: nothing outside the rectangle.
  const QImage one = Render({0, 0, 2, 1}, false, {1, 2, 3, 4});
  EXPECT_EQ(one.pixel(0, 1), qRgb(255, 255, 255));
  // The rectangle has zero width, so the whole image must stay white.
  const QImage empty = Render({1, 1, 1, 5}, false, {0, 0xFFFFFF});
  for (int y = 0; y < empty.height(); ++y)
    for (int x = 0; x < empty.width(); ++x) ASSERT_EQ(empty.pixel(x, y), qRgb(255, 255, 255));
}

// One stop and no stops both throw EMathError. The painter's pen must be unchanged afterwards, and
// no pixel may be touched.
TEST(DrawingHelpers, FewerThanTwoStopsRaisesAndLeavesPenAlone) {
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  QPen pen(QColor(1, 2, 3), 3, Qt::DashLine);
  painter.setPen(pen);
  const TColor one[] = {0x123456};
  try {
    DrawGradient(painter, TRect{0, 0, 4, 4}, false, std::span<const TColor>(one));
    FAIL() << "no error";
  } catch (const EMathError& e) {
    EXPECT_STREQ(e.what(), "At least two colours must be given.");
  }
  EXPECT_THROW(DrawGradient(painter, TRect{0, 0, 4, 4}, false, std::span<const TColor>()),
               EMathError);
  // The checks on the pen and the pixel come after the throw, so DrawGradient must not change the
  // pen before it rejects the stops.
  EXPECT_EQ(painter.pen(), pen);
  painter.end();
  EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
}

// After a successful draw, the caller's pen and render hints must be back as they were. clBtnFace
// as a stop also exercises palette resolution inside DrawGradient.
TEST(DrawingHelpers, PenIsRestoredAfterDrawing) {
  QImage image(8, 8, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const QPen pen(QBrush(QColor(9, 8, 7)), 4, Qt::DotLine, Qt::RoundCap);
  painter.setPen(pen);
  DrawGradient(painter, TRect{0, 0, 8, 8}, false, {clBtnFace, 0x00FF00, 0xFF});
  EXPECT_EQ(painter.pen(), pen);
  EXPECT_TRUE(painter.testRenderHint(QPainter::Antialiasing));
}

}  // namespace

int main(int argc, char** argv) {
  // Test discovery runs this program too, outside CTest's environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Must exist before the tests run, because the palette and QPainter checks need a GUI
  // application.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
