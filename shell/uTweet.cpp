/*
 * Runs the tweet popup, which stacks cards above the tray. ShowTweet puts the new card on top,
 * sizes the window to the cards plus a tail strip, places it at the bottom right of the primary
 * screen, masks it to a bubble shape and starts the fade. One timer serves four FFormStatus
 * states. In the appearance state, opacity rises by 5 every kFadeTick. The visible state waits
 * kVisiblePeriod and then asks to close. The hiding state fades out and pauses while the pointer
 * is over the window, and only the hidden state lets closeEvent accept. Moving the pointer over
 * the popup or its cards restores full visibility; leaving starts the fade.
 */
#include "uTweet.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QPainter>
#include <QPolygon>
#include <QScreen>
#include <QTimer>

#include "link_edit.h"
#include "picture_button.h"
#include "uUtils.h"

namespace {
constexpr std::uint32_t kInitialColor = 0x00FFCF9F;
}

TfrmTweet::TfrmTweet(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      tmrShow(new QTimer(this)) {
  setObjectName(QStringLiteral("frmTweet"));
  setWindowTitle(QStringLiteral("Tweets"));
  setAttribute(Qt::WA_ShowWithoutActivating, false);
  setMouseTracking(true);
  resize(kClientWidth, kTail);
  SetColor(kInitialColor);
  // The window starts fully transparent, and the fade-in raises its opacity from there.
  SetAlphaBlendValue(0);
  tmrShow->setObjectName(QStringLiteral("tmrShow"));
  tmrShow->setInterval(kFadeTick);
  connect(tmrShow, &QTimer::timeout, this, [this] { tmrShowTimer(); });
}

TfrmTweet::~TfrmTweet() = default;

std::uint32_t TfrmTweet::Color() const {
  return quillory::FromQColor(palette().color(QPalette::Window));
}

void TfrmTweet::SetColor(std::uint32_t AColor) {
  QPalette colors = palette();
  colors.setColor(QPalette::Window, quillory::ToQColor(AColor));
  setPalette(colors);
  update();
}

void TfrmTweet::SetAlphaBlendValue(std::uint8_t AValue) {
  FAlpha = AValue;
  // Maps 0 to 255 onto 0.0 to 1.0; for example, 220 gives about 0.86.
  setWindowOpacity(FAlpha / 255.0);
}

// Cards are named "tweet" followed by the tweet ID, and this is a linear search by that name.
TfrTweet* TfrmTweet::FindCard(std::int64_t AID) const {
  const QString name = QStringLiteral("tweet") + QString::number(AID);
  for (const auto& card : FCards) {
    if (card->objectName() == name) return card.get();
  }
  return nullptr;
}

void TfrmTweet::ShowTweet(const quillory::TTwitterTweet& ATweet) {
  ShowTweet(TTweetCardData::FromTweet(ATweet));
}

void TfrmTweet::ShowTweet(const TTweetCardData& ATweet) {
  const bool wasVisible = isVisible();
  // A hidden popup starts a fresh stack. On a visible one, a duplicate ID is dropped and the close
  // buttons of the older cards are hidden.
  if (!wasVisible) {
    // A new display starts empty.
    FCards.clear();
  } else {
    if (FindCard(ATweet.ID)) return;
    for (const auto& card : FCards) card->imgClose->hide();
  }

  // The newest card goes to the front, so LayoutCards puts it at the top.
  FCards.insert(FCards.begin(), std::make_unique<TfrTweet>(this, &FServices));
  TfrTweet* card = FCards.front().get();
  card->setObjectName(QStringLiteral("tweet") + QString::number(ATweet.ID));
  LayoutCards();
  card->OnResize = [this] { FrameResize(); };
  card->OnClose = [this] { hide(); };
  WatchPointer(card);

  // The card gets a separator only when other cards are below it.
  card->Fill(ATweet, palette().color(QPalette::Window), FCards.size() > 1);

  tmrShow->setInterval(kFadeTick);
  tmrShow->start();
  card->plButtons->setFocus();

  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const int h = kTail + CardsHeight();
  // Sits 5 pixels in from the right edge of the screen and 40 above its bottom. On a screen 1920
  // pixels wide, x is 1920 - 225 - 5 = 1690.
  setGeometry(screen.width() - kClientWidth - 5, screen.height() - h - 40, kClientWidth, h);
  // Runs again after setGeometry so that the cards take the window's new width.
  LayoutCards();
  card->SetReplyClosed();
  card->show();

  BuildRgn();
  if (!wasVisible) {
    show();  // FormShow starts the fade-in
    activateWindow();
  } else {
    raise();
    FFormStatus = fsAppearance;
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
    card->setGeometry(0, top, width(), card->height());
    top += card->height();
  }
}

void TfrmTweet::WatchPointer(QWidget* AWidget) {
  AWidget->setMouseTracking(true);
  AWidget->installEventFilter(this);
  // Only children that exist now get the filter; widgets added to the card later are not watched.
  for (QWidget* child : AWidget->findChildren<QWidget*>()) {
    child->setMouseTracking(true);
    child->installEventFilter(this);
  }
}

// The mask is four 20-pixel corner circles plus an outline whose bottom edge lies 20 pixels above
// the window bottom, except for a tail that reaches the bottom edge. For w = 225, the tail's base
// runs from 145 to 155 and its tip is at x = 154.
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
  const QRect old = geometry();
  const int h = kTail + CardsHeight();
  LayoutCards();
  // The bottom edge stays fixed and the window grows upward. For example, with a top of 800, an
  // old height of 300 and a new h of 340, the new top is 760.
  setGeometry(old.left(), old.top() + old.height() - h, old.width(), h);
  LayoutCards();
  BuildRgn();
  // With the timer stopped, the popup holds this opacity until the next pointer move or leave
  // event restarts the cycle.
  SetAlphaBlendValue(220);
  tmrShow->stop();
  repaint();
}

void TfrmTweet::StartVisiblePeriod() {
  // Reuses the fade timer. Its one tick at kVisiblePeriod calls close(), which begins the
  // fade-out.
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
      // Starting from 0, the opacity rises 5, 10 and so on, up to 195 after 39 ticks, when it
      // first exceeds 190.
      SetAlphaBlendValue(static_cast<std::uint8_t>(FAlpha + 5));
      if (FAlpha > 190) StartVisiblePeriod();
      break;
    case fsVisible:
      close();
      break;
    case fsHiding:
      if (PointerInside()) break;  // the fade pauses while the pointer rests on the popup
      // From 220, the opacity falls to 5 after 43 ticks, which ends the fade.
      SetAlphaBlendValue(static_cast<std::uint8_t>(FAlpha - 5));
      if (FAlpha < 10) {
        tmrShow->stop();
        SetAlphaBlendValue(0);
        // Set before close() so that closeEvent accepts this time instead of restarting the fade.
        FFormStatus = fsHidden;
        close();
      }
      break;
  }
}

void TfrmTweet::WMNCHitTest() {
  // Any pointer movement keeps the popup up at opacity 220 and restarts the visible period.
  SetAlphaBlendValue(220);
  StartVisiblePeriod();
}

void TfrmTweet::FormMouseLeave() {
  // A Leave event also arrives when the pointer moves from the window onto a child; the geometry
  // test ignores those cases.
  if (PointerInside()) return;
  SetAlphaBlendValue(190);
  close();
}

QPoint TfrmTweet::PointerPos() const { return QCursor::pos(); }

bool TfrmTweet::PointerInside() const { return frameGeometry().contains(PointerPos()); }

void TfrmTweet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only a show() called from code restarts the fade-in; shows that come from the window system do
  // not.
  if (!event->spontaneous()) FFormStatus = fsAppearance;
}

void TfrmTweet::closeEvent(QCloseEvent* event) {
  if (FFormStatus == fsHidden) {
    event->accept();
    return;
  }
  // Every close request before the hidden state becomes a fade-out instead.
  event->ignore();
  FFormStatus = fsHiding;
  tmrShow->setInterval(kFadeTick);
  tmrShow->start();
}

void TfrmTweet::paintEvent(QPaintEvent*) {
  const std::uint32_t c = Color();
  const int w = width();
  const int h = height();
  QPainter painter(this);
  quillory::DrawGradient(painter, quillory::TRect{0, 0, w, h}, false,
                         {quillory::DarkenColor(c, 15), quillory::LightenColor(c, 35)});

  // The outline, as the platform draws arcs (counter-clockwise, inside the bounding box) and
  // lines (one pixel short of their end).
  painter.setPen(QPen(quillory::ToQColor(quillory::DarkenColor(c, 35)), 1));
  painter.setBrush(Qt::NoBrush);
  const auto arc = [&](int left, int top, int startDegrees) {
    painter.drawArc(QRect(left, top, 19, 19), startDegrees * 16, 90 * 16);
  };
  arc(0, 0, 90);                      // top-left
  painter.drawLine(0, 9, 0, h - 31);  // left edge
  arc(0, h - 41, 180);                // bottom-left
  // The bottom edge runs at h - 21, one pixel inside the mask's edge at h - 20, and the tail dips
  // to h - 1.
  const QPoint bottom[] = {
      {9, h - 21}, {w - 80, h - 21}, {w - 71, h - 1}, {w - 71, h - 21}, {w - 12, h - 21}};
  painter.drawPolyline(bottom, 5);             // bottom edge with the tail
  arc(w - 21, h - 41, 270);                    // bottom-right
  painter.drawLine(w - 1, h - 31, w - 1, 10);  // right edge
  arc(w - 21, 0, 0);                           // top-right
  painter.drawLine(w - 10, 0, 11, 0);          // top edge
}

void TfrmTweet::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::ActivationChange || isActiveWindow()) return;
  // Another of the program's windows became the active one (not another program).
  QTimer::singleShot(0, this, [this] {
    QWidget* active = QApplication::activeWindow();
    if (isVisible() && active && active != this) FormMouseLeave();
  });
}

bool TfrmTweet::event(QEvent* event) {
  // Covers events on the popup itself; its cards and their children report through eventFilter.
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
      // Leaving a button or another child stays inside the card, so it is not treated as leaving.
      if (watched == static_cast<QObject*>(card->reTweet) || watched == card->reTweet->viewport())
        leaving = true;
    }
    if (leaving) FormMouseLeave();
  }
  return QWidget::eventFilter(watched, event);
}
