// Draws the shell's pictures: tray and menu images, card and post-window button icons with
// their hover and clicked variants, the placeholder author picture and the program's icon.
// Run: quillory_make_icons <output directory> [<theme icon directory>]. The PNG files it writes
// are committed beside it; the second directory receives the program's icon at the icon theme's
// sizes (app_<size>.png), committed under data/icons.
#include <cmath>
#include <cstdio>
#include <functional>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

using Draw = std::function<void(QPainter&)>;

// Colours shared by several glyphs; a glyph's one-off colours are written where it is drawn.
const QColor kGrey(0x8A, 0x92, 0x9C);
const QColor kGreyLight(0xC9, 0xCE, 0xD6);
const QColor kBlue(0x2F, 0x8F, 0xE0);
const QColor kBlueDark(0x17, 0x5E, 0xA8);
const QColor kGreen(0x2E, 0x9B, 0x3E);
const QColor kGreenLight(0x4C, 0xC2, 0x5C);
const QColor kRed(0xD9, 0x36, 0x2B);
const QColor kAmber(0xF0, 0xA0, 0x20);
const QColor kGold(0xFF, 0xC2, 0x0E);
const QColor kGoldDark(0xC0, 0x8A, 0x00);

// Every saveOne writes into this directory; main sets it before the first save and switches it to
// the theme directory for the second set of icons.
QString gOutDir;
// Counts each file written, @2x twins included, for the closing report.
int gWritten = 0;
bool gTwins = true;  // the program's pictures have @2x twins; the theme's icons come in sizes

// Declared ahead because save calls it twice before its definition.
void saveOne(const QString& AName, int ASize, const Draw& ADraw);

// Renders ADraw, which paints in a 16 x 16 unit space, into an ASize-pixel square; a 16-pixel
// picture gets its double-size twin "<name>@2x.png" for screens of device pixel ratio 2.
void save(const QString& AName, int ASize, const Draw& ADraw) {
  saveOne(AName, ASize, ADraw);
  if (ASize != 16 || !gTwins) return;
  QString twin = AName;
  twin.insert(twin.lastIndexOf(QLatin1Char('.')), QStringLiteral("@2x"));
  saveOne(twin, 2 * ASize, ADraw);
}

void saveOne(const QString& AName, int ASize, const Draw& ADraw) {
  // The image starts fully transparent, so whatever a glyph leaves unpainted stays see-through in
  // the PNG.
  QImage image(ASize, ASize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The 16-unit drawing space is scaled to the image: a factor of 2.0 for 32 pixels and 3.0 for
    // 48, so one Draw serves every size.
    p.scale(ASize / 16.0, ASize / 16.0);
    ADraw(p);
  }
  const QString path = gOutDir + QLatin1Char('/') + AName;
  // A file that cannot be written stops the run at once with status 1, before any count is
  // printed.
  if (!image.convertToFormat(QImage::Format_ARGB32).save(path, "PNG", 9)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    std::exit(1);
  }
  ++gWritten;
}

// Strokes end and meet in rounds, which every outlined glyph here relies on.
QPen pen(const QColor& AColor, double AWidth) {
  QPen p(AColor, AWidth);
  p.setCapStyle(Qt::RoundCap);
  p.setJoinStyle(Qt::RoundJoin);
  return p;
}

// ---- the bird -----------------------------------------------------------------------------

QPainterPath birdPath() {
  // Traced from the lower tail tip round the belly, chest, beak and crown back to the upper tail,
  // all within the 16-unit square.
  QPainterPath bird;
  bird.moveTo(0.8, 12.6);  // lower tail tip
  bird.lineTo(4.0, 10.2);
  bird.cubicTo(4.6, 13.4, 9.6, 14.4, 12.1, 10.9);  // belly to chest
  bird.cubicTo(13.1, 9.5, 13.3, 8.0, 12.9, 6.7);   // chest to throat
  bird.lineTo(15.6, 5.7);                          // beak
  bird.lineTo(12.9, 4.5);
  bird.cubicTo(12.3, 2.3, 9.3, 2.0, 8.3, 4.4);  // crown
  bird.cubicTo(7.5, 6.1, 5.9, 7.3, 3.7, 7.7);   // back
  bird.lineTo(0.5, 8.3);                        // upper tail tip
  bird.lineTo(2.7, 9.7);
  bird.closeSubpath();
  return bird;
}

// Folded lies flat on the body; Up and Down are the two frames of the fetching animation.
enum class Wing { Folded, Up, Down };

QPainterPath wingPath(Wing AWing) {
  QPainterPath wing;
  switch (AWing) {
    case Wing::Folded:
      wing.moveTo(4.9, 8.9);
      wing.cubicTo(7.2, 7.7, 9.9, 8.0, 10.9, 9.8);
      wing.cubicTo(9.2, 11.9, 6.3, 11.5, 4.9, 8.9);
      break;
    case Wing::Up:
      wing.moveTo(5.6, 8.4);
      wing.cubicTo(5.4, 5.0, 6.6, 2.2, 8.2, 0.9);
      wing.cubicTo(9.0, 3.6, 9.6, 6.4, 10.4, 8.8);
      wing.cubicTo(8.8, 9.8, 7.0, 9.6, 5.6, 8.4);
      break;
    case Wing::Down:
      wing.moveTo(5.2, 9.4);
      wing.cubicTo(7.4, 9.0, 9.6, 9.4, 10.6, 10.2);
      wing.cubicTo(9.4, 12.6, 8.0, 14.6, 6.4, 15.5);
      wing.cubicTo(6.0, 13.4, 5.6, 11.4, 5.2, 9.4);
      break;
  }
  return wing;
}

// Top and Bottom are the body gradient's ends; Wing is the flat fill of a folded wing.
struct BirdColours {
  QColor Top, Bottom, Outline, Wing, Eye;
};

const BirdColours kBlueBird{QColor(0x6C, 0xC4, 0xFA), QColor(0x1C, 0x74, 0xC8),
                            QColor(0x0E, 0x48, 0x86), QColor(255, 255, 255, 200),
                            QColor(0x0B, 0x2A, 0x4A)};
const BirdColours kGreyBird{QColor(0xC4, 0xCA, 0xD2), QColor(0x83, 0x8C, 0x97),
                            QColor(0x55, 0x5D, 0x66), QColor(255, 255, 255, 170),
                            QColor(0x33, 0x38, 0x3E)};
// The outline's alpha is 0, so the white bird has no visible edge.
const BirdColours kWhiteBird{QColor(255, 255, 255), QColor(0xE4, 0xF2, 0xFF),
                             QColor(0x0E, 0x48, 0x86, 0), QColor(0x6C, 0xC4, 0xFA, 150),
                             QColor(0x0E, 0x48, 0x86)};

void drawBird(QPainter& p, const BirdColours& AColours, Wing AWing = Wing::Folded) {
  // A vertical gradient from y 2 to y 14, about the bird's height.
  QLinearGradient body(0, 2, 0, 14);
  body.setColorAt(0, AColours.Top);
  body.setColorAt(1, AColours.Bottom);
  p.setPen(pen(AColours.Outline, 0.7));
  p.setBrush(body);
  p.drawPath(birdPath());
  p.setPen(Qt::NoPen);
  p.setBrush(AColours.Wing);
  // A raised or lowered wing reaches past the body, so it gets an outline and a gradient of its
  // own; the folded one stays a flat tint without a pen.
  if (AWing != Wing::Folded) {
    p.setPen(pen(AColours.Outline, 0.6));
    QLinearGradient wing(0, 1, 0, 15);
    wing.setColorAt(0, AColours.Top.lighter(115));
    wing.setColorAt(1, AColours.Bottom);
    p.setBrush(wing);
  }
  p.drawPath(wingPath(AWing));
  // The eye is drawn last so that no wing covers it.
  p.setPen(Qt::NoPen);
  p.setBrush(AColours.Eye);
  p.drawEllipse(QPointF(11.1, 4.9), 0.8, 0.8);
}

// A round badge in the bottom-right corner with a white ring that separates it from the glyph.
void badge(QPainter& p, const QColor& AColour, const std::function<void(QPainter&)>& ASymbol,
           QPointF ACentre = {11.6, 11.6}, double ARadius = 4.2) {
  // The white ring is 0.8 wider than the badge: at the default radius 4.2 it reaches 11.6 + 5.0 =
  // 16.6, past the picture's edge, where it is cut off.
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(ACentre, ARadius + 0.8, ARadius + 0.8);
  QRadialGradient fill(ACentre - QPointF(1.2, 1.2), ARadius * 1.6);
  fill.setColorAt(0, AColour.lighter(130));
  fill.setColorAt(1, AColour);
  p.setBrush(fill);
  p.drawEllipse(ACentre, ARadius, ARadius);
  // The symbol is drawn around (0, 0) in the badge's centre; save and restore leave the caller's
  // transform as it was.
  p.save();
  p.translate(ACentre);
  ASymbol(p);
  p.restore();
}

// Like the other badge symbols, drawn around the origin that badge moves to its centre.
void plusSymbol(QPainter& p) {
  p.setPen(pen(Qt::white, 1.5));
  p.drawLine(QPointF(-2.2, 0), QPointF(2.2, 0));
  p.drawLine(QPointF(0, -2.2), QPointF(0, 2.2));
}

void minusSymbol(QPainter& p) {
  p.setPen(pen(Qt::white, 1.5));
  p.drawLine(QPointF(-2.2, 0), QPointF(2.2, 0));
}

void pauseSymbol(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(-2.0, -2.3, 1.4, 4.6), 0.3, 0.3);
  p.drawRoundedRect(QRectF(0.6, -2.3, 1.4, 4.6), 0.3, 0.3);
}

// ---- people ---------------------------------------------------------------------------------

void person(QPainter& p, QPointF AAt, double AScale, const QColor& ATop, const QColor& ABottom) {
  // Drawn around AAt and scaled by AScale: the head is centred 3.4 units above that point and the
  // shoulders run down to 6.8 below it.
  p.save();
  p.translate(AAt);
  p.scale(AScale, AScale);
  QLinearGradient fill(0, -7, 0, 7);
  fill.setColorAt(0, ATop);
  fill.setColorAt(1, ABottom);
  p.setPen(pen(ABottom.darker(140), 0.6));
  p.setBrush(fill);
  p.drawEllipse(QPointF(0, -3.4), 3.0, 3.2);
  QPainterPath body;
  body.moveTo(-5.6, 6.8);
  body.cubicTo(-5.6, 2.2, -3.2, 0.6, 0, 0.6);
  body.cubicTo(3.2, 0.6, 5.6, 2.2, 5.6, 6.8);
  body.closeSubpath();
  p.drawPath(body);
  p.restore();
}

// ---- button glyphs --------------------------------------------------------------------------

QPainterPath starPath() {
  QPainterPath star;
  // Ten points every 36 degrees, alternating the outer radius 7.2 and the inner 3.0, starting
  // straight up. Centred at (8, 8.6), the top tip lies at y 1.4 and the two lower tips at 8.6 +
  // 7.2 × sin 54° ≈ 14.4, so the star is centred in the square.
  for (int i = 0; i < 10; ++i) {
    const double r = i % 2 == 0 ? 7.2 : 3.0;
    const double a = -M_PI / 2 + i * M_PI / 5;
    const QPointF pt(8 + r * std::cos(a), 8.6 + r * std::sin(a));
    // The first point opens the path; each later point extends it.
    i == 0 ? star.moveTo(pt) : star.lineTo(pt);
  }
  star.closeSubpath();
  return star;
}

void star(QPainter& p, const QColor& AFill, const QColor& AEdge, const QColor& AShine) {
  QLinearGradient fill(0, 1, 0, 15);
  fill.setColorAt(0, AShine);
  fill.setColorAt(1, AFill);
  p.setPen(pen(AEdge, 0.9));
  p.setBrush(fill);
  p.drawPath(starPath());
}

void retweet(QPainter& p, const QColor& AColour, double AWidth) {
  p.setPen(pen(AColour, AWidth));
  // No brush while the open arrow shafts are stroked, so they are not filled; the brush is set
  // only for the two triangular heads.
  p.setBrush(Qt::NoBrush);
  QPainterPath top;
  top.moveTo(3.2, 9.0);
  top.lineTo(3.2, 5.6);
  top.quadTo(3.2, 4.4, 4.4, 4.4);
  top.lineTo(11.0, 4.4);
  p.drawPath(top);
  QPainterPath bottom;
  bottom.moveTo(12.8, 7.0);
  bottom.lineTo(12.8, 10.4);
  bottom.quadTo(12.8, 11.6, 11.6, 11.6);
  bottom.lineTo(5.0, 11.6);
  p.drawPath(bottom);
  p.setPen(Qt::NoPen);
  p.setBrush(AColour);
  p.drawPolygon(QPolygonF({QPointF(10.2, 1.6), QPointF(14.2, 4.4), QPointF(10.2, 7.2)}));
  p.drawPolygon(QPolygonF({QPointF(5.8, 8.8), QPointF(1.8, 11.6), QPointF(5.8, 14.4)}));
}

void reply(QPainter& p, const QColor& AColour, double AWidth) {
  p.setPen(pen(AColour, AWidth));
  p.setBrush(Qt::NoBrush);
  QPainterPath arc;
  // A curved shaft from the lower right, ending where the filled, left-pointing head begins.
  arc.moveTo(14.0, 13.2);
  arc.cubicTo(14.0, 8.6, 11.0, 6.6, 6.4, 6.6);
  p.drawPath(arc);
  p.setPen(pen(AColour, 0.6));
  p.setBrush(AColour);
  p.drawPolygon(QPolygonF({QPointF(1.8, 6.6), QPointF(7.4, 2.2), QPointF(7.4, 11.0)}));
}

void sheets(QPainter& p, const QColor& AEdge, const QColor& ALines) {
  p.setPen(pen(AEdge, 0.9));
  p.setBrush(QColor(0xEE, 0xF1, 0xF5));
  p.drawRoundedRect(QRectF(2.0, 1.2, 8.0, 10.0), 0.8, 0.8);
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(5.6, 4.6, 8.0, 10.2), 0.8, 0.8);
  p.setPen(pen(ALines, 0.9));
  // Three text lines on the front sheet.
  for (const double y : {7.4, 9.6, 11.8}) p.drawLine(QPointF(7.4, y), QPointF(11.8, y));
}

void userTweets(QPainter& p, const QColor& ATop, const QColor& ABottom, const QColor& ALines) {
  // The figure on the left at 0.85 scale, three lines of text to its right.
  person(p, QPointF(5.4, 8.6), 0.85, ATop, ABottom);
  p.setPen(pen(ALines, 1.3));
  for (const double y : {3.6, 6.8, 10.0}) p.drawLine(QPointF(11.0, y), QPointF(14.6, y));
}

void paperPlane(QPainter& p, const QColor& ALight, const QColor& ADark) {
  QPainterPath plane;
  plane.moveTo(0.8, 7.2);
  plane.lineTo(15.2, 1.0);
  plane.lineTo(10.8, 14.6);
  plane.lineTo(7.4, 9.4);
  plane.closeSubpath();
  QLinearGradient fill(0, 1, 0, 15);
  fill.setColorAt(0, ALight);
  fill.setColorAt(1, ADark);
  p.setPen(pen(ADark.darker(130), 0.7));
  p.setBrush(fill);
  p.drawPath(plane);
  p.setPen(pen(ADark.darker(130), 0.7));
  // The crease from the nose to the inner corner where the fold meets the body.
  p.drawLine(QPointF(15.2, 1.0), QPointF(7.4, 9.4));
  QPainterPath fold;
  fold.moveTo(7.4, 9.4);
  fold.lineTo(7.0, 14.2);
  fold.lineTo(9.4, 12.4);
  p.setBrush(ADark);
  p.drawPath(fold);
}

// Centred on (8, 8) with arms AHalf long each way: AHalf 3.6 spans 4.4 to 11.6 on both axes.
void cross(QPainter& p, const QColor& AColour, double AWidth, double AHalf) {
  p.setPen(pen(AColour, AWidth));
  p.drawLine(QPointF(8 - AHalf, 8 - AHalf), QPointF(8 + AHalf, 8 + AHalf));
  p.drawLine(QPointF(8 - AHalf, 8 + AHalf), QPointF(8 + AHalf, 8 - AHalf));
}

void disc(QPainter& p, const QColor& AColour, double ARadius = 7.2) {
  // The gradient's centre sits up and left of the disc's centre, and its radius is 1.7 times the
  // disc's, 12.24 at the default 7.2.
  QRadialGradient fill(QPointF(6.0, 5.4), ARadius * 1.7);
  fill.setColorAt(0, AColour.lighter(135));
  fill.setColorAt(1, AColour);
  p.setPen(pen(AColour.darker(135), 0.7));
  p.setBrush(fill);
  p.drawEllipse(QPointF(8, 8), ARadius, ARadius);
}

void gear(QPainter& p) {
  QPainterPath outline;
  const int teeth = 8;
  // Four points per tooth, 32 in all: the first two of each four sit on the tooth's top at radius
  // 7.4, the other two at the root at 5.6. The shift of half a step, π/32, puts the first tooth's
  // top points at ±π/32, so that tooth is centred on angle 0.
  for (int i = 0; i < teeth * 4; ++i) {
    const double a = i * 2 * M_PI / (teeth * 4) - M_PI / (teeth * 4);
    const double r = (i % 4 == 0 || i % 4 == 1) ? 7.4 : 5.6;
    const QPointF pt(8 + r * std::cos(a), 8 + r * std::sin(a));
    i == 0 ? outline.moveTo(pt) : outline.lineTo(pt);
  }
  outline.closeSubpath();
  QPainterPath hole;
  hole.addEllipse(QPointF(8, 8), 2.2, 2.2);
  QLinearGradient fill(0, 1, 0, 15);
  fill.setColorAt(0, QColor(0x9A, 0xA8, 0xB8));
  fill.setColorAt(1, QColor(0x4E, 0x5E, 0x70));
  p.setPen(pen(QColor(0x3A, 0x46, 0x54), 0.6));
  p.setBrush(fill);
  // The hole is cut out of the path instead of painted over, so the gear's centre stays
  // transparent.
  p.drawPath(outline.subtracted(hole));
}

void facebookSquare(QPainter& p) {
  QLinearGradient fill(0, 0, 0, 16);
  fill.setColorAt(0, QColor(0x5B, 0x7B, 0xC0));
  fill.setColorAt(1, QColor(0x3B, 0x59, 0x98));
  p.setPen(pen(QColor(0x2C, 0x44, 0x78), 0.6));
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(0.8, 0.8, 14.4, 14.4), 2.6, 2.6);
  p.setPen(pen(Qt::white, 2.0));
  p.setBrush(Qt::NoBrush);
  QPainterPath f;
  f.moveTo(9.6, 15.2);
  f.lineTo(9.6, 6.2);
  f.quadTo(9.6, 3.6, 12.4, 3.6);
  p.drawPath(f);
  p.setPen(pen(Qt::white, 1.6));
  p.drawLine(QPointF(7.2, 7.6), QPointF(12.6, 7.6));
}

void power(QPainter& p) {
  disc(p, kRed);
  p.setPen(pen(Qt::white, 1.5));
  p.setBrush(Qt::NoBrush);
  // Angles are in sixteenths of a degree: the arc starts at 120° and runs 300° to 60°, leaving the
  // gap round the top where the vertical stroke stands.
  p.drawArc(QRectF(4.4, 4.6, 7.2, 7.2), 120 * 16, 300 * 16);
  p.drawLine(QPointF(8, 3.4), QPointF(8, 7.8));
}

void info(QPainter& p) {
  disc(p, kBlue);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  // The dot and the stem of the "i".
  p.drawEllipse(QPointF(8, 4.7), 1.1, 1.1);
  p.drawRoundedRect(QRectF(7.0, 6.8, 2.0, 5.8), 0.5, 0.5);
}

void avatar(QPainter& p) {
  QLinearGradient back(0, 0, 0, 16);
  back.setColorAt(0, QColor(0xDD, 0xE6, 0xF0));
  back.setColorAt(1, QColor(0xB8, 0xC6, 0xD6));
  p.setPen(Qt::NoPen);
  p.setBrush(back);
  // Unlike the glyphs, the placeholder picture fills the whole square, leaving no transparent
  // pixel.
  p.drawRect(QRectF(0, 0, 16, 16));
  p.save();
  // The figure is enlarged by 1.25 around (8, 9.2), slightly below the centre.
  p.translate(8, 9.2);
  p.scale(1.25, 1.25);
  p.setBrush(QColor(0xF6, 0xF8, 0xFB));
  p.drawEllipse(QPointF(0, -3.0), 2.7, 2.9);
  QPainterPath body;
  body.moveTo(-5.4, 6.0);
  body.cubicTo(-5.4, 1.8, -3.0, 0.6, 0, 0.6);
  body.cubicTo(3.0, 0.6, 5.4, 1.8, 5.4, 6.0);
  body.closeSubpath();
  p.drawPath(body);
  p.restore();
}

void appIcon(QPainter& p) {
  QLinearGradient back(0, 0, 0, 16);
  back.setColorAt(0, QColor(0x5A, 0xB8, 0xF6));
  back.setColorAt(1, QColor(0x17, 0x5E, 0xA8));
  p.setPen(Qt::NoPen);
  p.setBrush(back);
  p.drawRoundedRect(QRectF(0.3, 0.3, 15.4, 15.4), 3.2, 3.2);
  p.save();
  // The bird is shrunk to 0.8 and shifted by (1.6, 1.8), so its 16 units cover 12.8: the beak tip
  // at x 15.6 lands at 1.6 + 12.48 = 14.08, inside the rounded square.
  p.translate(1.6, 1.8);
  p.scale(0.8, 0.8);
  drawBird(p, kWhiteBird);
  p.restore();
}

}  // namespace

int main(int argc, char** argv) {
  // With no platform chosen, Qt's offscreen platform is used, so the tool runs without a display;
  // a platform set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // Checked after QGuiApplication has taken its own options out of argc and argv, so only the
  // tool's own arguments are counted.
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s <output directory> [<theme icon directory>]\n", argv[0]);
    return 2;
  }
  gOutDir = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(gOutDir);

  // Tray image list.
  save("tray_00_normal.png", 16, [](QPainter& p) { drawBird(p, kBlueBird); });
  save("tray_01_error.png", 16, [](QPainter& p) {
    drawBird(p, kGreyBird);
    badge(p, kRed, [](QPainter& q) {
      q.setPen(pen(Qt::white, 1.5));
      q.drawLine(QPointF(0, -2.3), QPointF(0, 0.6));
      q.setPen(Qt::NoPen);
      q.setBrush(Qt::white);
      q.drawEllipse(QPointF(0, 2.3), 0.8, 0.8);
    });
  });
  save("tray_02_suspended.png", 16, [](QPainter& p) {
    drawBird(p, kGreyBird);
    badge(p, kAmber, pauseSymbol);
  });
  save("tray_03_follow.png", 16, [](QPainter& p) {
    drawBird(p, kBlueBird);
    badge(p, kGreen, plusSymbol);
  });
  // A drawing function that needs no arguments of its own is passed as the Draw directly.
  save("tray_04_facebook.png", 16, facebookSquare);
  save("tray_05_suspended_item.png", 16, [](QPainter& p) {
    disc(p, kAmber);
    p.translate(8, 8);
    p.scale(1.3, 1.3);
    pauseSymbol(p);
  });
  save("tray_06_active_item.png", 16, [](QPainter& p) {
    disc(p, kGreen);
    p.setPen(pen(Qt::white, 0.6));
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({QPointF(6.2, 4.4), QPointF(11.8, 8.0), QPointF(6.2, 11.6)}));
  });
  save("tray_07_add_account.png", 16, [](QPainter& p) {
    person(p, QPointF(6.6, 7.8), 1.0, QColor(0x7C, 0xC0, 0xF4), kBlueDark);
    badge(p, kGreen, plusSymbol);
  });
  save("tray_08_fetching1.png", 16, [](QPainter& p) { drawBird(p, kBlueBird, Wing::Up); });
  save("tray_09_fetching2.png", 16, [](QPainter& p) { drawBird(p, kBlueBird, Wing::Down); });
  save("tray_10_remove.png", 16, [](QPainter& p) {
    disc(p, kRed, 6.8);
    cross(p, Qt::white, 1.7, 2.6);
  });
  save("tray_11_settings.png", 16, gear);
  save("tray_12_about.png", 16, info);
  save("tray_13_accounts.png", 16, [](QPainter& p) {
    person(p, QPointF(10.4, 7.4), 0.85, QColor(0xB8, 0xDC, 0xF8), QColor(0x5A, 0x92, 0xC8));
    person(p, QPointF(6.0, 9.0), 0.95, QColor(0x7C, 0xC0, 0xF4), kBlueDark);
  });
  save("tray_14_quit.png", 16, power);

  // Card buttons: normal, hover (_h) and, for the three actions, clicked (_c).
  save("favorite.png", 16,
       [](QPainter& p) { star(p, kGreyLight, kGrey, QColor(0xEE, 0xF0, 0xF3)); });
  save("favorite_h.png", 16,
       [](QPainter& p) { star(p, QColor(0xFF, 0xD8, 0x4A), kGoldDark, QColor(0xFF, 0xF4, 0xC8)); });
  save("favorite_c.png", 16,
       [](QPainter& p) { star(p, kGold, kGoldDark, QColor(0xFF, 0xE0, 0x60)); });
  save("retweet.png", 16, [](QPainter& p) { retweet(p, kGrey, 1.6); });
  save("retweet_h.png", 16, [](QPainter& p) { retweet(p, kGreenLight, 1.6); });
  save("retweet_c.png", 16, [](QPainter& p) { retweet(p, kGreen, 2.0); });
  save("reply.png", 16, [](QPainter& p) { reply(p, kGrey, 1.8); });
  save("reply_h.png", 16, [](QPainter& p) { reply(p, QColor(0x4F, 0xAA, 0xF0), 1.8); });
  save("reply_c.png", 16, [](QPainter& p) { reply(p, kBlueDark, 2.2); });
  save("copy.png", 16, [](QPainter& p) { sheets(p, kGrey, kGreyLight); });
  save("copy_h.png", 16, [](QPainter& p) { sheets(p, kBlue, QColor(0x9C, 0xCA, 0xF2)); });
  save("usertweets.png", 16, [](QPainter& p) { userTweets(p, kGreyLight, kGrey, kGrey); });
  save("usertweets_h.png", 16,
       [](QPainter& p) { userTweets(p, QColor(0x7C, 0xC0, 0xF4), kBlueDark, kBlue); });
  save("unfollow.png", 16, [](QPainter& p) {
    person(p, QPointF(6.6, 7.8), 1.0, kGreyLight, kGrey);
    badge(p, kGrey, minusSymbol);
  });
  save("unfollow_h.png", 16, [](QPainter& p) {
    person(p, QPointF(6.6, 7.8), 1.0, QColor(0x7C, 0xC0, 0xF4), kBlueDark);
    badge(p, kRed, minusSymbol);
  });
  save("close.png", 16, [](QPainter& p) { cross(p, kGrey, 1.7, 3.6); });
  save("close_h.png", 16, [](QPainter& p) {
    disc(p, kRed, 7.0);
    cross(p, Qt::white, 1.7, 3.0);
  });
  save("logo.png", 16, [](QPainter& p) { drawBird(p, kBlueBird); });

  // Post window button.
  save("post.png", 16, [](QPainter& p) { paperPlane(p, QColor(0x7C, 0xC0, 0xF4), kBlue); });
  save("post_h.png", 16,
       [](QPainter& p) { paperPlane(p, QColor(0xB0, 0xE0, 0xFF), QColor(0x3F, 0xA8, 0xF8)); });

  // Author picture until the real one is loaded, and the program's icon.
  save("avatar.png", 48, avatar);
  for (const int size : {32, 48, 128}) save(QStringLiteral("app_%1.png").arg(size), size, appIcon);

  if (argc == 3) {
    gOutDir = QString::fromLocal8Bit(argv[2]);
    // The theme's icons come as separate sizes, so no @2x twins are made here: the 16 size writes
    // app_16.png alone.
    gTwins = false;
    QDir().mkpath(gOutDir);
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
      save(QStringLiteral("app_%1.png").arg(size), size, appIcon);
  }

  // Without a theme directory this reports 74: 15 tray images, 18 card buttons and 2 post buttons,
  // each with its twin, plus the placeholder and 3 program icons; a theme directory adds 8 more,
  // making 82.
  std::printf("%d pictures written\n", gWritten);
  return 0;
}
