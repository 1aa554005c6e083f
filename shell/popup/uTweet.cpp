#include "uTweet.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QHideEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPolygon>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "accounts.h"
#include "link_edit.h"
#include "picture_button.h"
#include "screen_place.h"
#include "translate.h"
#include "uUtils.h"

namespace quillory::shell {

namespace {
constexpr std::uint32_t kInitialColor = 0x00FFCF9F;
constexpr int kRightGap = 5;    // from the screen's right edge
constexpr int kBottomGap = 40;  // from the screen's bottom edge
}  // namespace

TfrmTweet::TfrmTweet(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      tmrShow(new QTimer(this)),
      FScroll(new QScrollArea(this)),
      FCardsBox(new QWidget) {
  setObjectName(QStringLiteral("frmTweet"));
  setWindowTitle(QTr("Tweets"));
  setAccessibleName(QTr("New tweets"));
  // A new tweet must not take the keyboard from what the user is typing in elsewhere.
  setAttribute(Qt::WA_ShowWithoutActivating, true);
  setMouseTracking(true);
  // The cards lie on the popup's own background; the area only clips and scrolls them.
  FScroll->setObjectName(QStringLiteral("sbCards"));
  FScroll->setFrameShape(QFrame::NoFrame);
  FScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  FScroll->setAutoFillBackground(false);
  FScroll->viewport()->setAutoFillBackground(false);
  FCardsBox->setObjectName(QStringLiteral("plCards"));
  FScroll->setWidget(FCardsBox);
  FCardsBox->setAutoFillBackground(false);  // setWidget turns it on
  WatchPointer(FScroll);
  // Another of the program's windows becoming the active one closes the popup, which is itself
  // never activated by showing it.
  connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* AWindow) {
    // Menus and tool tips take the focus only for a moment.
    if (!AWindow || AWindow == windowHandle() || AWindow->type() == Qt::Popup ||
        AWindow->type() == Qt::ToolTip) {
      return;
    }
    QTimer::singleShot(0, this, [this] {
      QWidget* active = QApplication::activeWindow();
      if (isVisible() && active && active != this) FormMouseLeave();
    });
  });
  resize(kClientWidth, kTail);
  SetColor(kInitialColor);
  SetAlphaBlendValue(0);
  tmrShow->setObjectName(QStringLiteral("tmrShow"));
  tmrShow->setInterval(kFadeTick);
  connect(tmrShow, &QTimer::timeout, this, [this] { tmrShowTimer(); });
}

TfrmTweet::~TfrmTweet() = default;

std::uint32_t TfrmTweet::Color() const { return FromQColor(palette().color(QPalette::Window)); }

void TfrmTweet::SetColor(std::uint32_t AColor) {
  QPalette colors = palette();
  colors.setColor(QPalette::Window, ToQColor(AColor));
  setPalette(colors);
  update();
}

void TfrmTweet::SetAlphaBlendValue(std::uint8_t AValue) {
  FAlpha = AValue;
  setWindowOpacity(FAlpha / 255.0);
}

TfrTweet* TfrmTweet::FindCard(std::int64_t AID, const std::string& AAccount) const {
  const std::string server = TAccount::FromText(AAccount).Host;
  for (const auto& card : FCards) {
    const TTweetCardData& shown = card->Tweet();
    if (shown.ID == AID && TAccount::FromText(shown.Account).Host == server) return card.get();
  }
  return nullptr;
}

void TfrmTweet::ShowTweet(const quillory::TTwitterTweet& ATweet) {
  ShowTweet(TTweetCardData::FromTweet(ATweet));
}

void TfrmTweet::ShowTweet(const TTweetCardData& ATweet) {
  const bool wasVisible = isVisible();
  if (!wasVisible) {
    // A new display starts empty.
    FCards.clear();
  } else {
    if (FindCard(ATweet.ID, ATweet.Account)) return;
    for (const auto& card : FCards) card->imgClose->hide();
  }

  FCards.insert(FCards.begin(), std::make_unique<TfrTweet>(FCardsBox, &FServices));
  TfrTweet* card = FCards.front().get();
  card->setObjectName(QStringLiteral("tweet") + QString::number(ATweet.ID));
  LayoutCards();
  card->OnResize = [this] { FrameResize(); };
  card->OnClose = [this] { hide(); };
  WatchPointer(card);

  card->Fill(ATweet, palette().color(QPalette::Window), FCards.size() > 1);

  tmrShow->setInterval(kFadeTick);
  tmrShow->start();
  card->plButtons->setFocus();

  const ScreenAreas screen = PrimaryScreenAreas();
  const QSize size = FitToCards();
  setGeometry(QRect(NearTray(screen, size, kRightGap, kBottomGap), size));
  card->SetReplyClosed();
  card->show();
  // The newest card, with the close button, is the one in view.
  FScroll->verticalScrollBar()->setValue(0);

  BuildRgn();
  if (!wasVisible) {
    show();  // FormShow starts the fade-in
  } else {
    raise();
    FFormStatus = fsAppearance;
  }
  if (FWantKeyboard) {
    activateWindow();
    card->imgFavorite->setFocus(Qt::TabFocusReason);
  }
}

int TfrmTweet::CardsHeight() const {
  int sum = 0;
  for (const auto& card : FCards) sum += card->height();
  return sum;
}

void TfrmTweet::LayoutCards() {
  int top = 0;
  for (const auto& card : FCards) {
    card->setGeometry(0, top, kClientWidth, card->height());
    top += card->height();
  }
  FCardsBox->resize(kClientWidth, top);
}

int TfrmTweet::MaxHeight() const {
  const QRect free = PrimaryScreenAreas().Available;
  if (free.isEmpty()) return kTail + CardsHeight();
  return std::max(free.height() - kBottomGap, kTail + TfrTweet::kHeight / 2);
}

QSize TfrmTweet::FitToCards() {
  LayoutCards();
  const int wanted = kTail + CardsHeight();
  const int h = std::min(wanted, MaxHeight());
  // While the cards scroll, the popup widens by the scroll bar so that the cards keep their width.
  const int bar = wanted > h ? FScroll->verticalScrollBar()->sizeHint().width() : 0;
  const int w = kClientWidth + bar;
  FScroll->setGeometry(0, 0, w, h - kTail);
  return {w, h};
}

void TfrmTweet::WatchPointer(QWidget* AWidget) {
  AWidget->setMouseTracking(true);
  AWidget->installEventFilter(this);
  for (QWidget* child : AWidget->findChildren<QWidget*>()) {
    child->setMouseTracking(true);
    child->installEventFilter(this);
  }
}

void TfrmTweet::BuildRgn() {
  const int w = width();
  const int h = height();
  QRegion region;
  region += QRegion(0, 0, 20, 20, QRegion::Ellipse);
  region += QRegion(w - 20, 0, 20, 20, QRegion::Ellipse);
  region += QRegion(0, h - 40, 20, 20, QRegion::Ellipse);
  region += QRegion(w - 20, h - 40, 20, 20, QRegion::Ellipse);
  const QPolygon outline({QPoint(10, 0), QPoint(0, 10), QPoint(0, h - 30), QPoint(10, h - 20),
                          QPoint(w - 80, h - 20), QPoint(w - 71, h), QPoint(w - 70, h - 20),
                          QPoint(w - 12, h - 20), QPoint(w, h - 32), QPoint(w, 10),
                          QPoint(w - 10, 0)});
  region += QRegion(outline, Qt::WindingFill);
  FRegion = region;
  setMask(FRegion);
  update();
}

void TfrmTweet::FrameResize() {
  // The bottom edge stays; the popup grows upward, within the screen.
  const int bottom = y() + height();
  const QSize size = FitToCards();
  setGeometry(x(), bottom - size.height(), size.width(), size.height());
  const ScreenAreas screen = PrimaryScreenAreas();
  if (!screen.Available.isEmpty() && y() < screen.Available.y()) move(x(), screen.Available.y());
  BuildRgn();
  SetAlphaBlendValue(220);
  tmrShow->stop();
  repaint();
}

void TfrmTweet::StartVisiblePeriod() {
  FFormStatus = fsVisible;
  tmrShow->stop();
  tmrShow->setInterval(kVisiblePeriod);
  tmrShow->start();
}

void TfrmTweet::tmrShowTimer() {
  switch (FFormStatus) {
    case fsHidden:
      break;
    case fsAppearance:
      SetAlphaBlendValue(static_cast<std::uint8_t>(FAlpha + 5));
      if (FAlpha > 190) StartVisiblePeriod();
      break;
    case fsVisible:
      close();
      break;
    case fsHiding:
      // The fade pauses while the pointer rests on the popup or the keyboard works in it.
      if (PointerInside() || isActiveWindow()) break;
      SetAlphaBlendValue(static_cast<std::uint8_t>(FAlpha - 5));
      if (FAlpha < 10) {
        tmrShow->stop();
        SetAlphaBlendValue(0);
        FFormStatus = fsHidden;
        close();
      }
      break;
  }
}

void TfrmTweet::WMNCHitTest() {
  SetAlphaBlendValue(220);
  StartVisiblePeriod();
}

void TfrmTweet::FormMouseLeave() {
  if (PointerInside()) return;
  SetAlphaBlendValue(190);
  close();
}

QPoint TfrmTweet::PointerPos() const { return QCursor::pos(); }

bool TfrmTweet::PointerInside() const { return frameGeometry().contains(PointerPos()); }

void TfrmTweet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) FFormStatus = fsAppearance;
}

void TfrmTweet::closeEvent(QCloseEvent* event) {
  if (FFormStatus == fsHidden) {
    FWantKeyboard = false;
    event->accept();
    return;
  }
  event->ignore();
  FFormStatus = fsHiding;
  tmrShow->setInterval(kFadeTick);
  tmrShow->start();
}

void TfrmTweet::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Hidden at once (a card's close button): no fade goes on unseen.
  if (!event->spontaneous()) {
    tmrShow->stop();
    FFormStatus = fsHidden;
  }
}

void TfrmTweet::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape) return QWidget::keyPressEvent(event);
  tmrShow->stop();
  SetAlphaBlendValue(0);
  FFormStatus = fsHidden;
  close();
}

void TfrmTweet::paintEvent(QPaintEvent*) {
  const std::uint32_t c = Color();
  const int w = width();
  const int h = height();
  QPainter painter(this);
  DrawGradient(painter, TRect{0, 0, w, h}, false, {DarkenColor(c, 15), LightenColor(c, 35)});

  // The outline, as the platform draws arcs (counter-clockwise, inside the bounding box) and
  // lines (one pixel short of their end).
  painter.setPen(QPen(ToQColor(DarkenColor(c, 35)), 1));
  painter.setBrush(Qt::NoBrush);
  const auto arc = [&](int left, int top, int startDegrees) {
    painter.drawArc(QRect(left, top, 19, 19), startDegrees * 16, 90 * 16);
  };
  arc(0, 0, 90);                      // top-left
  painter.drawLine(0, 9, 0, h - 31);  // left edge
  arc(0, h - 41, 180);                // bottom-left
  const QPoint bottom[] = {
      {9, h - 21}, {w - 80, h - 21}, {w - 71, h - 1}, {w - 71, h - 21}, {w - 12, h - 21}};
  painter.drawPolyline(bottom, 5);             // bottom edge with the tail
  arc(w - 21, h - 41, 270);                    // bottom-right
  painter.drawLine(w - 1, h - 31, w - 1, 10);  // right edge
  arc(w - 21, 0, 0);                           // top-right
  painter.drawLine(w - 10, 0, 11, 0);          // top edge
}

bool TfrmTweet::event(QEvent* event) {
  if (event->type() == QEvent::MouseMove) WMNCHitTest();
  if (event->type() == QEvent::Leave) FormMouseLeave();
  return QWidget::event(event);
}

bool TfrmTweet::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove) {
    WMNCHitTest();
  } else if (event->type() == QEvent::Leave) {
    // The pointer leaving a card or a card's tweet text.
    bool leaving = qobject_cast<TfrTweet*>(watched) != nullptr;
    for (const auto& card : FCards) {
      if (watched == static_cast<QObject*>(card->reTweet) || watched == card->reTweet->viewport())
        leaving = true;
    }
    if (leaving) FormMouseLeave();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace quillory::shell
