/*
 * Builds a frameless, semi-transparent, fixed-size window from absolutely placed labels. AddTile
 * makes the coloured tiles and AddText the plain-text labels, both created in paint order;
 * FormCreate then fills in the legal text and the right-aligned version. paintEvent draws a
 * two-pixel raised frame around nine tiles in colours derived from each tile's recorded colour.
 * The window closes on a left click, Return, Enter, Escape or activation of another of the
 * program's windows. An event filter on the icon, bevel and links swallows their mouse events and
 * turns link releases into checked OpenUrl calls.
 */
#include "About.h"

#include <algorithm>

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>

#include "icons.h"
#include "plain_text.h"
#include "quillory_version.h"
#include "translate.h"

namespace quillory::shell {
namespace {

constexpr TColor kLinkColor = 0xFB0000;

// A raised frame AWidth pixels wide inside ARect (right and bottom exclusive), drawn like the
// classic 3D frame: the top colour takes the left and top sides, the bottom colour the right
// and bottom sides including the top-right and bottom-left corner pixels.
void Frame3D(QPainter& APainter, QRect ARect, const QColor& ATop, const QColor& ABottom,
             int AWidth) {
  int left = ARect.left(), top = ARect.top();
  int right = ARect.left() + ARect.width() - 1, bottom = ARect.top() + ARect.height() - 1;
  // Each pass draws one ring and shrinks the rectangle by a pixel on every side, stopping early
  // once it is empty. For a 10 by 10 rectangle at the origin with width 2, the first ring spans 0
  // to 9 and the second spans 1 to 8.
  for (int i = 0; i < AWidth && left <= right && top <= bottom; ++i) {
    APainter.fillRect(QRect(QPoint(left, top), QPoint(left, bottom)), ATop);
    // The top edge stops one pixel short, so the bottom colour owns the top-right pixel. In a
    // one-pixel column it is skipped, because the left side already covers that pixel.
    if (right > left) APainter.fillRect(QRect(QPoint(left, top), QPoint(right - 1, top)), ATop);
    APainter.fillRect(QRect(QPoint(right, top), QPoint(right, bottom)), ABottom);
    APainter.fillRect(QRect(QPoint(left, bottom), QPoint(right, bottom)), ABottom);
    ++left;
    ++top;
    --right;
    --bottom;
  }
}

// A link keeps at least its design width and grows to show a longer address, up to the window's
// right margin; the hint always holds the whole address.
void FitLink(QLabel* ALink, int ADesignWidth) {
  // 278 is the window's fixed width. For lblSite at x 12, room is 278 - 2 - 6 - 12 = 258, so a
  // size hint of 300 is cut to 258 and one of 100 is raised to the design width 188. std::clamp
  // needs the design width not above room, which holds for both links.
  const int room = 278 - 2 - 6 - ALink->x();
  ALink->resize(std::clamp(ALink->sizeHint().width(), ADesignWidth, room), 13);
}

bool IsWebAddress(const QUrl& AUrl) {
  // Only absolute http or https addresses with a host pass, so the web link opens no other scheme.
  return AUrl.isValid() && !AUrl.host().isEmpty() &&
         (AUrl.scheme() == QLatin1String("http") || AUrl.scheme() == QLatin1String("https"));
}

// One address, nothing that a mail program would read as further fields or recipients.
bool IsMailAddress(const QString& AAddress) {
  // The static pattern is compiled once. Both halves exclude whitespace, '@' and URL delimiters,
  // so exactly one '@' is allowed: a@b passes, while a@b@c and a@b?cc=x fail.
  static const QRegularExpression pattern(
      QStringLiteral("^[^\\s@?&#,;:/<>\"]+@[^\\s@?&#,;:/<>\"]+$"));
  return pattern.match(AAddress).hasMatch();
}

}  // namespace

TfrmAbout::TfrmAbout(const TAboutDetails& ADetails, QWidget* AParent)
    : QWidget(AParent, Qt::Window | Qt::FramelessWindowHint), FDetails(ADetails) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QTr("About Quillory"));
  // Every close path below also frees the window, so a caller must not use the pointer after it
  // closes.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowOpacity(215.0 / 255.0);
  setFixedSize(278, 338);
  setFont(DesignFont(QStringLiteral("Tahoma"), 11));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, ToQColor(clBtnFace));
  setPalette(palette);
  // The click handlers check OpenUrl before calling it, so an empty function disables both links.
  OpenUrl = [](const QUrl& AUrl) { QDesktopServices::openUrl(AUrl); };

  // Creation order is paint order: later parts lie on top.
  lbViolet = AddTile("lbViolet", 94, 2, 89, 113, 0xFFA448);
  lblLilac = AddTile("lblLilac", 155, 115, 121, 78, 0xFFBA75);
  lblGreen = AddTile("lblGreen", 2, 2, 92, 77, 0xFFFF9D);
  lblLightGreen = AddTile("lblLightGreen", 2, 264, 78, 72, 0xF4C5AA);
  lblLightRed = AddTile("lblLightRed", 80, 224, 114, 112, 0xFFD3A8);
  lblRed = AddTile("lblRed", 95, 174, 114, 68, 0xFFAC59);
  lblGray = AddTile("lblGray", 194, 192, 82, 144, 0xC08000);
  lblBlue = AddTile("lblBlue", 2, 168, 93, 96, 0xFFCB97);
  lblBrawn = AddTile("lblBrawn", 183, 2, 93, 113, 0xFFD988);

  lblProgName = AddText("lblProgName", QStringLiteral("Quillory"), 67, 23,
                        DesignFont(QStringLiteral("Times New Roman"), 27, true));
  lblProgName->resize(188, 31);
  lblProgName->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lblVersion = AddText("lblVersion", QString(), 181, 50,
                       DesignFont(QStringLiteral("Times New Roman"), 20, true));

  imgIcon = new QLabel(this);
  imgIcon->setObjectName(QStringLiteral("imgIcon"));
  imgIcon->setGeometry(12, 23, 33, 31);
  imgIcon->setAlignment(Qt::AlignCenter);
  imgIcon->setPixmap(ProgramIcon(31));
  // Installing the filter keeps clicks on the icon, and on the bevel below, from reaching the
  // window and closing it.
  imgIcon->installEventFilter(this);
  imgIcon->setAccessibleName(QStringLiteral("Quillory"));

  Bevel1 = new QFrame(this);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setGeometry(8, 232, 266, 2);
  Bevel1->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  Bevel1->installEventFilter(this);

  lblLows = AddText("lblLows", QString(), 8, 241, DesignFont(QStringLiteral("Tahoma"), 11));
  lblLows->setWordWrap(true);
  lblLows->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblLows->resize(262, 89);

  QFont linkFont = DesignFont(QStringLiteral("MS Sans Serif"), 11);
  linkFont.setUnderline(true);
  lblSite = AddText("lblSite", FDetails.WebURL, 12, 205, linkFont);
  // FitLink reads the label's x, so it must come after AddText has moved the label.
  FitLink(lblSite, 188);
  lblSite->setToolTip(shell::PlainToolTip(FDetails.WebURL));

  lbSupport1 = AddText("lbSupport1", QTr("Download the newest versions of "), 12, 180, font());
  lbSupport2 = AddText("lbSupport2", QTr("program from:"), 12, 192, font());
  lblYellow = AddTile("lblYellow", 2, 79, 154, 96, 0xF7DFCA);
  lbFeedback = AddText("lbFeedback", QTr("For feedback mail to:"), 12, 149, font());
  lblMail = AddText("lblMail", FDetails.SupportMail, 12, 161, linkFont);
  FitLink(lblMail, 129);
  lblMail->setToolTip(shell::PlainToolTip(FDetails.SupportMail));
  lblCopyright = AddText("lblCopyright", FDetails.Copyright, 64, 96,
                         DesignFont(QStringLiteral("Tahoma"), 11, true));
  lblCopyright->resize(206, 13);

  // Besides the colour and the hand cursor, the filter is what makes a click on a link open an
  // address instead of closing the window.
  for (QLabel* link : {lblSite, lblMail}) {
    QPalette linkPalette = link->palette();
    linkPalette.setColor(QPalette::WindowText, ToQColor(kLinkColor));
    link->setPalette(linkPalette);
    link->setCursor(Qt::PointingHandCursor);
    link->installEventFilter(this);
  }

  FormCreate();
}

QLabel* TfrmAbout::AddTile(const char* AName, int ALeft, int ATop, int AWidth, int AHeight,
                           TColor AColor) {
  auto* tile = new QLabel(this);
  tile->setObjectName(QString::fromLatin1(AName));
  tile->setGeometry(ALeft, ATop, AWidth, AHeight);
  tile->setAutoFillBackground(true);
  QPalette palette = tile->palette();
  palette.setColor(QPalette::Window, ToQColor(AColor));
  tile->setPalette(palette);
  FTiles.push_back({tile, AColor});
  return tile;
}

QLabel* TfrmAbout::AddText(const char* AName, const QString& AText, int ALeft, int ATop,
                           const QFont& AFont) {
  auto* label = new QLabel(this);
  label->setObjectName(QString::fromLatin1(AName));
  // Texts from the deployment are shown as they are, never as markup.
  label->setTextFormat(Qt::PlainText);
  label->setFont(AFont);
  label->setText(AText);
  label->move(ALeft, ATop);
  label->adjustSize();
  return label;
}

QString TfrmAbout::GetVersionText() { return QStringLiteral(QUILLORY_VERSION); }

void TfrmAbout::FormCreate() {
  lblLows->setText(
      QTr("This program is protected by copyright law and international treaties. Unauthorized "
          "reproduction or distribution of this program, or any portion of it, may result in "
          "severe civil and criminal penalties, and will be prosecuted to the maximum extent "
          "possible under the law."));
  lblVersion->setText(GetVersionText());
  lblVersion->adjustSize();
  // The version keeps its text width at height 23, then is right-aligned with the program name.
  // lblProgName spans 67 to 255, so a 60-pixel version moves to x 195.
  lblVersion->resize(lblVersion->width(), 23);
  lblVersion->move(lblProgName->x() + lblProgName->width() - lblVersion->width(), lblVersion->y());
}

void TfrmAbout::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Only the 2-pixel margin of these frames stays visible: the tiles cover the rest.
  for (const QLabel* tile : {lblGreen, lbViolet, lblBrawn, lblLilac, lblGray, lblLightRed,
                             lblLightGreen, lblBlue, lblYellow}) {
    TColor color = 0;
    for (const TTile& t : FTiles)
      if (t.Label == tile) color = t.Color;
    QRect r = tile->geometry();
    // A tile at the 2-pixel outer margin is stretched to the window edge, so its frame covers the
    // margin. For example, lblGreen at 2,2 sized 92 by 77 is framed from 0,0 to 93,78 inclusive.
    if (r.top() == 2) r.setTop(0);
    if (r.left() == 2) r.setLeft(0);
    if (r.top() + r.height() == height() - 2) r.setHeight(r.height() + 2);
    if (r.left() + r.width() == width() - 2) r.setWidth(r.width() + 2);
    Frame3D(painter, r, ToQColor(LightenColor(color, 40)), ToQColor(DarkenColor(color, 40)), 2);
  }
}

void TfrmAbout::FormClick() { close(); }

void TfrmAbout::lblSiteClick() {
  const QUrl url(FDetails.WebURL, QUrl::StrictMode);
  // In StrictMode malformed input makes the URL invalid rather than being repaired, and
  // IsWebAddress then rejects it.
  if (IsWebAddress(url) && OpenUrl) OpenUrl(url);
}

void TfrmAbout::lblMailClick() {
  // The address is inserted with setPath rather than by joining strings, and only after
  // IsMailAddress has limited it to one plain address.
  if (!IsMailAddress(FDetails.SupportMail) || !OpenUrl) return;
  QUrl url;
  url.setScheme(QStringLiteral("mailto"));
  url.setPath(FDetails.SupportMail);
  OpenUrl(url);
}

void TfrmAbout::mouseReleaseEvent(QMouseEvent* AEvent) {
  // Clicks on the tiles and texts arrive here too: they do not take the mouse.
  if (AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint())) {
    // Only a left release inside the window closes it, so dragging off the window before releasing
    // cancels the close.
    FormClick();
    return;
  }
  QWidget::mouseReleaseEvent(AEvent);
}

void TfrmAbout::keyPressEvent(QKeyEvent* AEvent) {
  switch (AEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      close();
      return;
    default:
      QWidget::keyPressEvent(AEvent);
  }
}

void TfrmAbout::changeEvent(QEvent* AEvent) {
  // Another window of this program became the active one; leaving for another program does not
  // close the box.
  if (AEvent->type() == QEvent::ActivationChange && !isActiveWindow()) {
    const QWidget* active = QApplication::activeWindow();
    if (active && active != this) close();
  }
  QWidget::changeEvent(AEvent);
}

void TfrmAbout::showEvent(QShowEvent* AEvent) {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    // Centres the outer frame, not the client area, on the primary screen each time the window is
    // shown; with no primary screen the position is left as is.
    frame.moveCenter(screen->geometry().center());
    move(frame.topLeft());
  }
  QWidget::showEvent(AEvent);
}

bool TfrmAbout::eventFilter(QObject* AWatched, QEvent* AEvent) {
  const bool press =
      AEvent->type() == QEvent::MouseButtonPress || AEvent->type() == QEvent::MouseButtonDblClick;
  const bool release = AEvent->type() == QEvent::MouseButtonRelease;
  if (!press && !release) return QWidget::eventFilter(AWatched, AEvent);
  // The links open without closing; the icon and the line take clicks and do nothing.
  if (release && static_cast<QMouseEvent*>(AEvent)->button() == Qt::LeftButton) {
    const auto* widget = static_cast<QWidget*>(AWatched);
    const bool inside =
        widget->rect().contains(static_cast<QMouseEvent*>(AEvent)->position().toPoint());
    if (inside && AWatched == lblSite) lblSiteClick();
    if (inside && AWatched == lblMail) lblMailClick();
  }
  // Presses, double-clicks and releases on every watched widget are consumed, so none reaches the
  // window's mouseReleaseEvent and closes it.
  return true;
}

}  // namespace quillory::shell
