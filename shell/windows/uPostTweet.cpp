/*
 * Runs the post window: a link-aware text box, a remaining-characters counter, a picture button
 * that posts, an account chooser shown only when there are several accounts, and an error line. A
 * post calls the injected FPost action with the chosen account name, the text and a completion
 * callback. While the post runs, SetPosting locks the text, button and chooser; PostDone then
 * either hides the window or keeps it open with the error shown. Refit stacks the chooser and
 * error rows below the design height and moves the window up so its bottom edge stays put.
 */
#include "uPostTweet.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QShortcut>
#include <QShowEvent>
#include <QStylePainter>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "Twitter_Common.h"
#include "app_paths.h"
#include "error_display.h"
#include "link_edit.h"
#include "link_text.h"
#include "picture_button.h"
#include "plain_text.h"
#include "screen_place.h"
#include "translate.h"
#include "uUtils.h"

namespace quillory::shell {

namespace {

constexpr QRgb kNavy = qRgb(0x00, 0x00, 0x80);
constexpr QRgb kRed = qRgb(0xFF, 0x00, 0x00);
constexpr int kMargin = 4;

// A combo box that cuts a long choice at its end rather than clipping it.
class ElidingComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // drawComplexControl draws the frame and arrow but no text. The label is drawn separately so
    // it can be shortened to the field width with a trailing ellipsis.
    option.currentText =
        fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
  }
};

void SetCounter(QLabel* ALabel, long long AValue) {
  ALabel->setText(QString::number(AValue));
  QPalette palette = ALabel->palette();
  // A negative value means the text is over the limit: -3 shows in red, while 0 and above show in
  // navy.
  palette.setColor(QPalette::WindowText, QColor(AValue < 0 ? kRed : kNavy));
  ALabel->setPalette(palette);
}

}  // namespace

TfrmPostTweet::TfrmPostTweet(TPostAction APost, QWidget* AParent)
    : QWidget(AParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint),
      FPost(std::move(APost)) {
  setObjectName(QStringLiteral("frmPostTweet"));
  setWindowTitle(QTr("Post Tweet"));
  setFixedSize(kClientWidth, kClientHeight);

  rePostTweet = new LinkTextEdit(this);
  rePostTweet->setObjectName(QStringLiteral("rePostTweet"));
  rePostTweet->setGeometry(0, 0, kClientWidth, 138);
  rePostTweet->setFont(DesignFont(QStringLiteral("Tahoma"), 13));
  rePostTweet->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  rePostTweet->setTabChangesFocus(true);
  rePostTweet->setAccessibleName(QTr("Tweet"));

  lblChars = new QLabel(this);
  lblChars->setObjectName(QStringLiteral("lblChars"));
  lblChars->setGeometry(170, 139, 27, 13);
  lblChars->setFont(DesignFont(QStringLiteral("Tahoma"), 11, true));
  lblChars->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lblChars->setAccessibleName(QTr("Characters left"));
  SetTextLimit(kDesignTextLimit);

  plButtons = new QFrame(this);
  plButtons->setObjectName(QStringLiteral("plButtons"));
  plButtons->setGeometry(204, 138, 16, 16);
  imgPost = new PictureButton(plButtons);
  imgPost->setObjectName(QStringLiteral("imgPost"));
  imgPost->setGeometry(0, 0, 16, 16);
  imgPost->SetHint(QTr("Click to Post Tweet"));

  lblError = new QLabel(this);
  lblError->setObjectName(QStringLiteral("lblError"));
  lblError->setTextFormat(Qt::PlainText);  // the message comes from the service or the network
  lblError->setWordWrap(true);
  lblError->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QPalette errorColors = lblError->palette();
  errorColors.setColor(QPalette::WindowText, QColor(kRed));
  lblError->setPalette(errorColors);
  lblError->hide();
  lblError->setAccessibleName(QTr("Posting error"));

  // Under the counter, shown only when there is a choice.
  lblAccount = new QLabel(QTr("Post &as:"), this);
  lblAccount->setObjectName(QStringLiteral("lblAccount"));
  cbAccount = new ElidingComboBox(this);
  cbAccount->setObjectName(QStringLiteral("cbAccount"));
  cbAccount->setAccessibleName(QTr("Post as"));
  // Else a screen reader would read the tool tip's markup.
  cbAccount->setAccessibleDescription(QTr("Which of your accounts posts the tweet"));
  cbAccount->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  lblAccount->setBuddy(cbAccount);
  lblAccount->hide();
  cbAccount->hide();
  // Write, choose who posts, post.
  setTabOrder(rePostTweet, cbAccount);
  setTabOrder(cbAccount, imgPost);
  // SetAccounts blocks this signal while refilling the list and then calls AccountChosen once
  // itself.
  connect(cbAccount, &QComboBox::currentIndexChanged, this, &TfrmPostTweet::AccountChosen);

  // By keyboard alone: Tab between the text and the button, Ctrl+Enter posts, Escape closes
  // and keeps what was typed for the next opening.
  for (const QKeySequence& keys :
       {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
    // Ctrl with either Return key goes through Press, so it does nothing while posting has
    // disabled the button.
    connect(new QShortcut(keys, this), &QShortcut::activated, imgPost,
            &quillory::shell::PictureButton::Press);
  }
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, [this] {
    // FKeepText makes the next FormShow skip clearing the text, counter and error.
    FKeepText = true;
    hide();
  });

  // FormCreate: link detection is part of the text box.
  connect(rePostTweet, &LinkTextEdit::linkClicked, this, &TfrmPostTweet::LinkClick);
  connect(rePostTweet, &QTextEdit::textChanged, this, [this] { rePostTweetKeyPress(); });
  connect(imgPost, &PictureButton::clicked, this,
          [this] { RunAction([this] { imgPostClick(); }); });
  connect(imgPost, &PictureButton::entered, this,
          [this] { RunAction([this] { imgPostMouseEnter(); }); });
  connect(imgPost, &PictureButton::left, this,
          [this] { RunAction([this] { imgPostMouseLeave(); }); });
}

TfrmPostTweet::~TfrmPostTweet() = default;

void TfrmPostTweet::PlaceAndOpen() {
  // The outer window size against the full screen, wherever the taskbar is. The frame is known
  // only once the window is on screen, so the place is checked again after showing.
  const auto place = [this] {
    // The frame corner from NearTray is turned back into a widget position by adding the offset
    // between pos and the frame's top-left, which covers the title bar and border.
    const QPoint corner = NearTray(PrimaryScreenAreas(), frameGeometry().size(), 6, 38);
    move(corner + (pos() - frameGeometry().topLeft()));
  };
  place();
  show();
  place();
  raise();
  activateWindow();
}

void TfrmPostTweet::FormShow() {
  imgPost->setPixmap(LoadIcon(QStringLiteral("post.png")));
  rePostTweet->setFocus(Qt::ActiveWindowFocusReason);
  // std::exchange reads and resets the flag in one step, so keeping the text applies to one
  // opening only.
  if (std::exchange(FKeepText, false)) return;
  ResetCounter();
  rePostTweet->clear();
  ClearPostError();
}

void TfrmPostTweet::FormDeactivate() { hide(); }

void TfrmPostTweet::imgPostClick() {
  // A second click while a post is in flight is ignored.
  if (FPosting) return;
  // With no post action, the window just closes and nothing is sent.
  if (!FPost) {
    ClearPostError();
    hide();
    return;
  }
  SetPosting(true);
  // The callback may run after the window is deleted. The QPointer is null then, and a failure
  // goes to the top-level display instead.
  QPointer<TfrmPostTweet> self(this);
  try {
    FPost(ChosenAccount(), rePostTweet->toPlainText().toStdString(),
          [self](bool AOk, const std::string& AError) {
            if (self) {
              self->PostDone(AOk, AError);
            } else if (!AOk) {
              ShowErrorMessage(AError);
            }
          });
  } catch (const std::exception& e) {
    // A throw from FPost itself undoes the lock set above and shows the message in the window's
    // error line.
    SetPosting(false);
    ShowPostError(QString::fromStdString(e.what()));
  }
}

void TfrmPostTweet::PostDone(bool AOk, const std::string& AError) {
  SetPosting(false);
  if (!AOk) {
    // Not a message box: it would take the activation, and losing it hides this window; the
    // window stays with its text. Hidden meanwhile (another window took the activation), it
    // opens again with what was typed, which an opening would otherwise clear.
    if (!isVisible()) {
      const QString text = rePostTweet->toPlainText();
      PlaceAndOpen();
      rePostTweet->setPlainText(text);
    }
    ShowPostError(QString::fromStdString(AError));
    return;
  }
  ClearPostError();
  hide();
}

void TfrmPostTweet::SetPosting(bool AValue) {
  FPosting = AValue;
  rePostTweet->setReadOnly(AValue);
  imgPost->setEnabled(!AValue);
  cbAccount->setEnabled(!AValue);
  if (AValue) {
    setCursor(Qt::BusyCursor);
  } else {
    unsetCursor();
  }
}

void TfrmPostTweet::ShowPostError(const QString& AMessage) {
  // The message is shown after a prefix, for example "Not posted: timeout". lblError is plain
  // text, so the message is never read as markup.
  lblError->setText(QTr("Not posted: %1").arg(AMessage));
  lblError->show();
  Refit();
}

void TfrmPostTweet::ClearPostError() {
  // Nothing to do when the error is already hidden, which also skips a needless Refit.
  if (lblError->isHidden()) return;
  lblError->clear();
  lblError->hide();
  Refit();
}

void TfrmPostTweet::Refit() {
  int height = kClientHeight;
  if (!cbAccount->isHidden()) {
    const int row = cbAccount->sizeHint().height();
    const int label = lblAccount->sizeHint().width();
    lblAccount->setGeometry(kMargin, height + kMargin / 2, label, row);
    const int left = 2 * kMargin + label;
    // The chooser runs from after its label to the right margin; with a 50-pixel label it starts
    // at x 58.
    cbAccount->setGeometry(left, height + kMargin / 2, kClientWidth - kMargin - left, row);
    height += row + kMargin;
  }
  if (!lblError->isHidden()) {
    const int width = kClientWidth - 2 * kMargin;
    // heightForWidth gives the height of the wrapped text, so a long error takes as many lines as
    // it needs.
    const int lines = lblError->heightForWidth(width);
    lblError->setGeometry(kMargin, height, width, lines);
    height += lines + kMargin;
  }
  // The window grows upward: its bottom edge stays where it was.
  const int growth = height - this->height();
  setFixedSize(kClientWidth, height);
  // If the height goes from 160 to 200, growth is 40 and a visible window moves up 40 pixels; a
  // shrink moves it down by the same amount.
  if (isVisible() && growth != 0) move(pos() - QPoint(0, growth));
}

void TfrmPostTweet::SetAccounts(const std::vector<TPostAccount>& AAccounts) {
  // Read before the list is replaced, so the same account stays chosen if its name is still
  // present; otherwise the first is chosen. With duplicate names, the last match wins.
  const std::string chosen = ChosenAccount();
  FAccounts = AAccounts;
  int index = 0;
  // Blocking signals keeps the clearing and refilling from calling AccountChosen for passing
  // indexes.
  cbAccount->blockSignals(true);
  cbAccount->clear();
  for (std::size_t i = 0; i < FAccounts.size(); ++i) {
    cbAccount->addItem(FAccounts[i].Caption);
    // An item's tip would be read as markup.
    cbAccount->setItemData(static_cast<int>(i), PlainToolTip(FAccounts[i].Caption),
                           Qt::ToolTipRole);
    if (FAccounts[i].Name == chosen) index = static_cast<int>(i);
  }
  cbAccount->setCurrentIndex(FAccounts.empty() ? -1 : index);
  cbAccount->blockSignals(false);
  // A single account is used without showing the chooser.
  const bool choice = FAccounts.size() > 1;
  lblAccount->setVisible(choice);
  cbAccount->setVisible(choice);
  Refit();
  // With an empty list the index is -1 and AccountChosen returns early, so the previous text limit
  // stays.
  AccountChosen(cbAccount->currentIndex());
}

std::string TfrmPostTweet::ChosenAccount() const {
  const int index = cbAccount->currentIndex();
  // An out-of-range index, including -1 for an empty combo, gives an empty name.
  if (index < 0 || static_cast<std::size_t>(index) >= FAccounts.size()) return {};
  return FAccounts[static_cast<std::size_t>(index)].Name;
}

void TfrmPostTweet::AccountChosen(int AIndex) {
  if (AIndex < 0 || static_cast<std::size_t>(AIndex) >= FAccounts.size()) return;
  const TPostAccount& account = FAccounts[static_cast<std::size_t>(AIndex)];
  // All of a choice too long for the box.
  cbAccount->setToolTip(PlainToolTip(account.Caption));
  SetTextLimit(account.TextLimit);
}

QString TfrmPostTweet::PostError() const {
  return lblError->isHidden() ? QString() : lblError->text();
}

void TfrmPostTweet::imgPostMouseEnter() {
  imgPost->setPixmap(LoadIcon(QStringLiteral("post_h.png")));
}

void TfrmPostTweet::imgPostMouseLeave() {
  imgPost->setPixmap(LoadIcon(QStringLiteral("post.png")));
}

void TfrmPostTweet::rePostTweetKeyPress() {
  // Remaining equals the limit minus Utf16Length of the text: a limit of 280 with a length of 290
  // gives -10.
  SetCounter(lblChars, FTextLimit - static_cast<long long>(quillory::Utf16Length(
                                        rePostTweet->toPlainText().toStdString())));
}

void TfrmPostTweet::SetTextLimit(int ALimit) {
  // A negative limit counts as 0, which hides the counter and drops the limit from the spoken
  // description.
  FTextLimit = std::max(ALimit, 0);
  lblChars->setVisible(FTextLimit > 0);
  rePostTweet->setAccessibleDescription(
      FTextLimit > 0
          ? QTr("Up to %1 characters; Ctrl+Enter posts, Escape closes and keeps the text")
                .arg(FTextLimit)
          : QTr("Ctrl+Enter posts, Escape closes and keeps the text"));
  // An empty text resets the counter to the full limit; any other text is recounted against the
  // new limit.
  if (rePostTweet->document()->isEmpty()) {
    ResetCounter();
  } else {
    rePostTweetKeyPress();
  }
}

void TfrmPostTweet::ResetCounter() { SetCounter(lblChars, FTextLimit); }

void TfrmPostTweet::LinkClick(const QString& ALinkText) {
  try {
    OpenLink(ALinkText);
  } catch (...) {
    // Opening a link is best effort.
  }
}

void TfrmPostTweet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, as when a window is restored from
  // minimized. Only the program's own show() runs FormShow, so those events do not clear the text.
  if (!event->spontaneous()) RunAction([this] { FormShow(); });
}

void TfrmPostTweet::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::ActivationChange || isActiveWindow()) return;
  // Another of the program's windows became the active one.
  QTimer::singleShot(0, this, [this] {
    QWidget* active = QApplication::activeWindow();
    if (isVisible() && active && active != this) FormDeactivate();
  });
}

}  // namespace quillory::shell
