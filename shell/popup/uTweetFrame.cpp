/*
 * Builds one tweet card and keeps it in step with what the user does on it. The constructor places
 * every child widget at a fixed pixel position and wires the buttons and the reply box to the
 * handlers. Fill colours the card, copies the tweet into FTweet, fills the texts and resets the
 * buttons, so it must run before any action, because the actions read the account, id and screen
 * name from FTweet. A button click goes through imgFavoriteClick to StartAction, which disables
 * the button and counts FWorking until the completion callback reaches ActionDone. Height changes
 * from opening the reply box or from the account line resize the card; resizeEvent then moves the
 * separator and the account line, and OnResize tells the owner.
 */
#include "uTweetFrame.h"

#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QTextEdit>
#include <QUrl>
#include <algorithm>

#include "app_paths.h"
#include "error_display.h"
#include "icons.h"
#include "link_edit.h"
#include "link_text.h"
#include "picture_button.h"
#include "plain_text.h"
#include "translate.h"
#include "uUtils.h"

namespace quillory::shell {

namespace {

// memReplyClick compares the box's height with kReplyOpenHeight, so the box opens only once;
// SetReplyClosed sets it back to kReplyClosedHeight.
constexpr int kReplyClosedHeight = 18;
constexpr int kReplyOpenHeight = 58;
// The height of the separator strip at the card's bottom; PlaceAccountLine puts the account line
// just above it.
constexpr int kSeparator = 4;
// The colour of the "@name " prefix that Fill writes into the reply box.
constexpr std::uint32_t kReplyGrey = 0x808080;
// UpdateCounter uses kCounterRed when the count is below zero and kCounterNavy otherwise.
constexpr std::uint32_t kCounterRed = 0x0000FF;
constexpr std::uint32_t kCounterNavy = 0x800000;

// The label is a child of parent, so Qt deletes it with its parent; the object name is kept for
// lookups by name.
QLabel* MakeLabel(QWidget* parent, const char* name, QRect geometry, const QFont& font) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(geometry);
  label->setFont(font);
  // Names and places come from the service.
  label->setTextFormat(Qt::PlainText);
  return label;
}

// The object name matters: ActionDone and the hover handlers build icon file names from
// objectName().mid(3), so "imgRetweet" gives "Retweet" + "_c.png", "_h.png" or ".png".
PictureButton* MakeButton(QWidget* parent, const char* name, QRect geometry, const QString& hint) {
  auto* button = new PictureButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(geometry);
  button->SetHint(hint);
  return button;
}

// The background is filled automatically so that the Window colour Fill puts in the palette shows
// behind the buttons.
QFrame* MakePanel(QWidget* parent, const char* name, QRect geometry) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(QString::fromLatin1(name));
  panel->setGeometry(geometry);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setLineWidth(1);
  panel->setAutoFillBackground(true);
  return panel;
}

// The locale's long time format without a time-zone name: hours, minutes and seconds.
QString LongTimeText(quillory::TDateTime AValue) {
  // Only the time of day reaches the text, but the date is needed to build a QDateTime.
  const auto parts = quillory::DecodeDateTime(AValue);
  const QDateTime when(QDate(parts.Year, parts.Month, parts.Day),
                       QTime(parts.Hour, parts.Minute, parts.Second));
  // Drops each time-zone field ("t", "tt", ...) with the blanks before it.
  QString format;
  // Each 't' is dropped and first chops the blanks already copied, so "h:mm:ss t" becomes
  // "h:mm:ss"; a second 't' in "tt" finds nothing to chop.
  for (const QChar c : QLocale().timeFormat(QLocale::LongFormat)) {
    if (c == u't') {
      while (!format.isEmpty() && format.back().isSpace()) format.chop(1);
    } else {
      format += c;
    }
  }
  // trimmed removes the blank left behind when the zone field came first, as in "t h:mm:ss".
  return QLocale().toString(when.time(), format.trimmed());
}

// A picture of the build, unless the icons directory has its own.
QPixmap BuildPicture(const char* AName) {
  // TryLoadIcon gives a null pixmap when the icons directory has no such file, and the built-in
  // picture is used then.
  const QPixmap own = TryLoadIcon(QString::fromLatin1(AName));
  return own.isNull() ? BuiltInPicture(QString::fromLatin1(AName)) : own;
}

// A text box in the card's colours: background, text and a one-pixel border, all from the
// palette (a style sheet would bring in the whole style sheet machinery for three colours).
void PaintBox(QTextEdit* ABox, const QColor& ABackground, const QColor& AText,
              const QColor& ABorder) {
  // Base paints the box's background, Text its text, and WindowText is the colour a plain frame
  // draws its line in.
  QPalette palette = ABox->palette();
  palette.setColor(QPalette::Base, ABackground);
  palette.setColor(QPalette::Text, AText);
  palette.setColor(QPalette::WindowText, ABorder);
  ABox->setPalette(palette);
}

// A plain box one pixel wide is the border whose colour PaintBox sets through WindowText.
void FrameAsBox(QTextEdit* AEdit) {
  AEdit->setFrameStyle(QFrame::Box | QFrame::Plain);
  AEdit->setLineWidth(1);
}

}  // namespace

// The services object is not owned; Fill and every action dereference it, so it must outlive the
// card.
TfrTweet::TfrTweet(QWidget* parent, const TCardServices* services)
    : QFrame(parent), FServices(services) {
  // Every child below is placed in fixed pixels for this 287-pixel width.
  resize(287, kHeight);
  setFrameStyle(QFrame::NoFrame);

  imgAva = MakeLabel(this, "imgAva", {7, 8, 49, 49}, font());
  imgAva->setScaledContents(true);
  lblUser =
      MakeLabel(this, "lblUser", {63, 7, 195, 16}, DesignFont(QStringLiteral("Tahoma"), 13, true));
  lbLogin =
      MakeLabel(this, "lbLogin", {63, 24, 193, 13}, DesignFont(QStringLiteral("Tahoma"), 11, true));
  lblChars = MakeLabel(this, "lblChars", {252, 24, 27, 13},
                       DesignFont(QStringLiteral("Tahoma"), 11, true));
  lblChars->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The counter stays hidden until memReplyClick shows it.
  lblChars->hide();
  // The close button is not among the six action buttons; it has its own handler, which calls
  // OnClose.
  imgClose = MakeButton(this, "imgClose", {264, 5, 16, 16}, QTr("Close"));
  imgLogo = MakeLabel(this, "imgLogo", {264, 41, 16, 16}, font());
  imgLogo->setToolTip(QTr("Reply"));

  reTweet = new LinkTextEdit(this);
  FrameAsBox(reTweet);
  reTweet->setObjectName(QStringLiteral("reTweet"));
  reTweet->setGeometry(6, 63, 273, 58);
  reTweet->setReadOnly(true);
  reTweet->setFont(DesignFont(QStringLiteral("Tahoma"), 11));
  reTweet->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  reTweet->document()->setDocumentMargin(2);
  reTweet->setTabChangesFocus(true);
  reTweet->setAccessibleName(QTr("Tweet text"));

  memReply = new QTextEdit(this);
  FrameAsBox(memReply);
  memReply->setObjectName(QStringLiteral("memReply"));
  // The box starts 19 pixels high; memReplyClick opens it to kReplyOpenHeight.
  memReply->setGeometry(6, 124, 273, 19);
  memReply->setFont(DesignFont(QStringLiteral("Courier New"), 11));
  memReply->setAcceptRichText(false);
  memReply->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memReply->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memReply->document()->setDocumentMargin(1);
  memReply->setTabChangesFocus(true);
  memReply->setAccessibleName(QTr("Reply"));
  lblChars->setAccessibleName(QTr("Characters left"));

  // The buttons inside this panel are placed relative to it, not to the card.
  plButtons = MakePanel(this, "plButtons", {64, 40, 68, 18});
  imgFavorite = MakeButton(plButtons, "imgFavorite", {1, 1, 16, 16}, QTr("Favorite"));
  imgRetweet = MakeButton(plButtons, "imgRetweet", {18, 1, 16, 16}, QTr("Retweet"));
  imgReply = MakeButton(plButtons, "imgReply", {35, 1, 16, 16}, QTr("Reply"));

  bvTweet = new QFrame(this);
  bvTweet->setObjectName(QStringLiteral("bvTweet"));
  bvTweet->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  // Fill shows the separator only when ASeparator is set; resizeEvent keeps it on the card's
  // bottom strip.
  bvTweet->hide();

  // Wider than designed, to the left, so that substitute faces and 12-hour times fit.
  lblTime =
      MakeLabel(this, "lblTime", {175, 46, 64, 11}, DesignFont(QStringLiteral("Tahoma"), 9, true));
  lblTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  imgCopy = MakeButton(plButtons, "imgCopy", {51, 1, 15, 16}, QTr("Copy Tweet to Clipboard"));
  pnUser = MakePanel(this, "pnUser", {136, 40, 35, 18});
  imgUserTweets = MakeButton(pnUser, "imgUserTweets", {1, 1, 16, 16}, QTr("Timeline"));
  imgUnfollow = MakeButton(pnUser, "imgUnfollow", {18, 1, 16, 16}, QTr("Unfollow"));

  // The account line, placed by PlaceAccountLine; a mention is marked by a framed word, not by a
  // colour alone.
  lblMention = MakeLabel(this, "lblMention", {}, DesignFont(QStringLiteral("Tahoma"), 9, true));
  // The geometry is left empty here; PlaceAccountLine sizes it from its text.
  lblMention->setText(QTr("Mentions you"));
  lblMention->setAccessibleName(lblMention->text());
  lblMention->setFrameStyle(QFrame::Box | QFrame::Plain);
  lblMention->setAlignment(Qt::AlignCenter);
  lblMention->setAutoFillBackground(true);
  lblMention->hide();
  lblTo = MakeLabel(this, "lblTo", {}, DesignFont(QStringLiteral("Tahoma"), 11));
  lblTo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Else a screen reader would read the tool tip's markup.
  lblTo->setAccessibleDescription(QTr("The account the tweet came to"));
  lblTo->hide();

  // Pictures that belong to the build; the icons directory may replace them.
  imgAva->setPixmap(BuildPicture("avatar.png"));
  // Favorite, retweet and reply get their pictures in Fill, which resets them for every tweet.
  imgClose->setPixmap(BuildPicture("close.png"));
  imgLogo->setPixmap(BuildPicture("logo.png"));
  imgCopy->setPixmap(BuildPicture("copy.png"));
  imgUserTweets->setPixmap(BuildPicture("usertweets.png"));
  imgUnfollow->setPixmap(BuildPicture("unfollow.png"));

  // A click runs the handler through RunAction, with ShowErrorMessageLater passed for errors;
  // entering and leaving a button swap its hover picture.
  for (PictureButton* button :
       {imgFavorite, imgRetweet, imgReply, imgCopy, imgUserTweets, imgUnfollow}) {
    connect(button, &PictureButton::clicked, this, [this, button] {
      RunAction([&] { imgFavoriteClick(button); }, ShowErrorMessageLater);
    });
    connect(button, &PictureButton::entered, this,
            [this, button] { imgFavoriteMouseEnter(button); });
    connect(button, &PictureButton::left, this, [this, button] { imgFavoriteMouseLeave(button); });
  }
  connect(imgClose, &PictureButton::clicked, this, [this] { imgCloseClick(); });
  connect(reTweet, &LinkTextEdit::linkClicked, this, &TfrTweet::LinkClick);
  // textChanged also fires when the text is set from code, which is why Fill blocks the box's
  // signals while writing the prefix.
  connect(memReply, &QTextEdit::textChanged, this, [this] { memReplyKeyPress(); });
  // Mouse presses arrive at the text edit's viewport, not at the edit itself, so the viewport is
  // watched for clicks.
  memReply->viewport()->installEventFilter(this);
  // Reached by Tab, the reply box opens as it does when clicked.
  memReply->installEventFilter(this);
}

TfrTweet::~TfrTweet() = default;

void TfrTweet::Fill(const TTweetCardData& ATweet, QColor AColor, bool ASeparator) {
  const std::uint32_t color = FromQColor(AColor);
  // The box shade (lighter) fills panels and text boxes; the ink (darker) is used for all label
  // and tweet text.
  const std::uint32_t box = LightenColor(color, 45);
  const std::uint32_t ink = DarkenColor(color, 85);
  FInk = ToQColor(ink);

  // Colours: the boxes and panels take the box shade, the texts the ink.
  for (QFrame* panel : {plButtons, pnUser, static_cast<QFrame*>(lblMention)}) {
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, ToQColor(box));
    panel->setPalette(palette);
  }
  const QColor border = ToQColor(DarkenColor(color, 35));
  PaintBox(reTweet, ToQColor(box), FInk, border);
  PaintBox(memReply, ToQColor(box), Qt::black, border);
  for (QLabel* label : {lblUser, lbLogin, lblChars, lblTime, lblMention, lblTo}) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, FInk);
    label->setPalette(palette);
  }

  // FTweet is set before the texts are filled; FillAccountLine and every later action read it.
  FTweet = ATweet;
  lblUser->setText(QString::fromStdString(FTweet.Name));
  const QString location = QString::fromStdString(FTweet.Location);
  // A blank or all-space location adds no prefix; "Oslo" gives "Oslo, Followers: " and then the
  // count with the locale's digit grouping.
  const QString place = location.trimmed().isEmpty() ? QString() : location + QStringLiteral(", ");
  lbLogin->setText(
      place +
      QTr("Followers: %1").arg(QLocale().toString(static_cast<qlonglong>(FTweet.Followers))));
  reTweet->setPlainText(QString::fromStdString(FTweet.Msg));
  // Arabic or Hebrew reads from the right, whatever the desktop's own direction.
  QTextOption direction = reTweet->document()->defaultTextOption();
  const bool rightToLeft = reTweet->toPlainText().isRightToLeft();
  direction.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  direction.setAlignment(rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
  reTweet->document()->setDefaultTextOption(direction);
  lblTime->setText(LongTimeText(FTweet.Created));

  // Reply box: the addressee in grey, what the user types in the ink.
  memReply->blockSignals(true);
  memReply->clear();
  QTextCursor cursor(memReply->document());
  QTextCharFormat grey;
  grey.setForeground(ToQColor(kReplyGrey));
  cursor.insertText(
      QStringLiteral("@") + QString::fromStdString(FTweet.ScreenName) + QStringLiteral(" "), grey);
  QTextCharFormat typed;
  typed.setForeground(FInk);
  // The cursor is left after the grey prefix with the ink format, so what the user types is not
  // grey.
  cursor.setCharFormat(typed);
  memReply->setTextCursor(cursor);
  memReply->setCurrentCharFormat(typed);
  memReply->blockSignals(false);

  bvTweet->setVisible(ASeparator);
  imgUserTweets->SetHint(QTr("View %1's Tweets").arg(QString::fromStdString(FTweet.Name)));
  imgUnfollow->SetHint(QTr("Unfollow %1").arg(QString::fromStdString(FTweet.Name)));
  const QString author = QString::fromStdString(FTweet.Name);
  setAccessibleName(FTweet.Mention ? QTr("Tweet by %1, mentioning you").arg(author)
                                   : QTr("Tweet by %1").arg(author));
  setAccessibleDescription(FTweet.To);
  // Runs after FTweet is set; it may change the card's height by kAccountLine.
  FillAccountLine();
  imgAva->setAccessibleName(QTr("Picture of %1").arg(author));
  lbLogin->setAccessibleDescription(QTr("Place and followers of %1").arg(author));
  memReply->setAccessibleDescription(
      QTr("Your reply to @%1, up to %2 characters; the reply button sends it")
          .arg(QString::fromStdString(FTweet.ScreenName))
          .arg(FServices->TextLimitOf(FTweet.Account)));

  // Already in the cache, or none to be had (empty: the built-in avatar).
  SetPicture(FTweet.Picture.isEmpty() ? QImage() : QImage(FTweet.Picture));

  // The prefix counts against the limit: with a limit of 280 and "@bob " (five UTF-16 units), the
  // counter starts at 275.
  lblChars->setText(QString::number(
      FServices->TextLimitOf(FTweet.Account) -
      static_cast<long long>(quillory::Utf16Length(memReply->toPlainText().toStdString()))));

  // A card filled again loses its clicked states; LoadIcon is the call that can throw here.
  imgFavorite->SetClicked(0);
  imgFavorite->setPixmap(LoadIcon(QStringLiteral("favorite.png")));
  imgRetweet->SetClicked(0);
  imgRetweet->setPixmap(LoadIcon(QStringLiteral("retweet.png")));
  imgReply->SetClicked(0);
  imgReply->setPixmap(LoadIcon(QStringLiteral("reply.png")));
}

void TfrTweet::FillAccountLine() {
  // isHidden tests the explicit hide flag, so it gives the right answer before the card has ever
  // been shown.
  const bool shown = !FTweet.To.isEmpty() || FTweet.Mention;
  const bool wasShown = !lblTo->isHidden() || !lblMention->isHidden();
  lblMention->setVisible(FTweet.Mention);
  lblTo->setVisible(!FTweet.To.isEmpty());
  lblTo->setAccessibleName(FTweet.To);
  lblTo->setToolTip(PlainToolTip(FTweet.To));
  // The card changes height only when the line appears or goes: 149 becomes 165 the first time,
  // and a later Fill with no account and no mention brings it back to 149, so repeated fills never
  // stack the growth.
  if (shown != wasShown) resize(width(), height() + (shown ? kAccountLine : -kAccountLine));
  // Also needed when the height did not change, because the text or the mention mark may have.
  PlaceAccountLine();
}

void TfrTweet::PlaceAccountLine() {
  // Above the separator, under the reply box wherever its height leaves the bottom.
  constexpr int kLeft = 6, kRight = 279, kGap = 4;
  // resizeEvent can call here while the constructor is still running; lblTo starts as nullptr, so
  // this is the case that returns.
  if (!lblTo) return;  // not built yet
  // At the card's base height of 165 with the line shown, top is 165 - 4 - 16 = 145.
  const int top = height() - kSeparator - kAccountLine;
  int left = kLeft;
  if (!lblMention->isHidden()) {
    // Six pixels of room for the frame; with a hint of 70, the mark is 76 wide and lblTo starts at
    // 6 + 76 + 4 = 86, leaving it 279 - 86 = 193 pixels.
    const int wide = lblMention->sizeHint().width() + 6;
    lblMention->setGeometry(left, top + 1, wide, kAccountLine - 2);
    left += wide + kGap;
  }
  // The width never goes below zero, even if the mention mark were wider than the card.
  lblTo->setGeometry(left, top, std::max(kRight - left, 0), kAccountLine - 2);
  // One line; a long server name is cut at its end, the tip and the screen reader have all of it.
  lblTo->setText(
      lblTo->fontMetrics().elidedText(FTweet.To.simplified(), Qt::ElideRight, lblTo->width()));
}

void TfrTweet::SetPicture(const QImage& APicture) {
  imgAva->setPixmap(APicture.isNull() ? BuildPicture("avatar.png") : QPixmap::fromImage(APicture));
}

void TfrTweet::SetReplyClosed() { memReply->resize(memReply->width(), kReplyClosedHeight); }

void TfrTweet::imgFavoriteClick(PictureButton* Sender) {
  // The id is copied before the action starts and is what each service call receives.
  const std::int64_t id = FTweet.ID;
  // An action the program left empty does nothing and counts as done.
  if (Sender == imgFavorite) {
    StartAction(Sender, [&](TActionDone ADone) {
      // An empty service calls ADone at once with success, so the button still turns to its
      // clicked picture.
      if (!FServices->AddFavorite) return ADone(true, {});
      FServices->AddFavorite(FTweet.Account, id, std::move(ADone));
    });
  } else if (Sender == imgRetweet) {
    StartAction(Sender, [&](TActionDone ADone) {
      if (!FServices->ReTweet) return ADone(true, {});
      FServices->ReTweet(FTweet.Account, id, std::move(ADone));
    });
  } else if (Sender == imgReply) {
    // The text is taken when the button is pressed, and the completion callback keeps its own
    // copy.
    const std::string text = memReply->toPlainText().toStdString();
    StartAction(Sender, [&](TActionDone ADone) {
      if (!FServices->Reply) return ADone(true, {});
      // A card may be gone by the time a reply fails (a new display); its text then goes with
      // the message, or it would be lost.
      FServices->Reply(
          FTweet.Account, text, id,
          [self = QPointer<TfrTweet>(this), text, done = std::move(ADone)](
              bool AOk, const std::string& AError) {
            // On success, or on failure while the card still exists (its reply box still holds the
            // text), the error passes through unchanged; the reply is appended only when the reply
            // failed and the card is gone.
            done(AOk, AOk || self ? AError : AError + "\n\n" + quillory::Tr("Your reply: ") + text);
          });
    });
  } else if (Sender == imgUnfollow) {
    const std::string name = FTweet.ScreenName;
    StartAction(Sender, [&](TActionDone ADone) {
      if (!FServices->UnFollow) return ADone(true, {});
      FServices->UnFollow(FTweet.Account, name, std::move(ADone));
    });
  } else if (Sender == imgCopy) {
    // The visible selection is for the user; the clipboard gets the whole plain text either way.
    reTweet->selectAll();
    QGuiApplication::clipboard()->setText(reTweet->toPlainText());
  } else if (Sender == imgUserTweets) {
    // The author's page: the site's address with the screen name as its path.
    QString base = QString::fromStdString(FServices->SiteBaseOf(FTweet.Account));
    // One slash is ensured so the name becomes its own path segment, and percent-encoding keeps a
    // name holding '/' or '?' inside that segment.
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    const QUrl page(base + QString::fromLatin1(
                               QUrl::toPercentEncoding(QString::fromStdString(FTweet.ScreenName))));
    // Only http and https addresses are opened; any other scheme, or an invalid address, does
    // nothing.
    if (page.isValid() &&
        (page.scheme() == QLatin1String("http") || page.scheme() == QLatin1String("https"))) {
      QDesktopServices::openUrl(page);
    }
  }
}

void TfrTweet::StartAction(PictureButton* Sender, const std::function<void(TActionDone)>& AStart) {
  // FWorking counts actions under way across all of the card's buttons, so the busy cursor stays
  // until the last one ends.
  ++FWorking;
  Sender->setEnabled(false);
  setCursor(Qt::BusyCursor);
  // The card may be gone (a new display) by the time the action ends.
  QPointer<TfrTweet> self(this);
  QPointer<PictureButton> button(Sender);
  try {
    // The completion may run at once, inside AStart (as with an empty service), or later, after
    // the card or the button is gone; the guarded pointers cover the later case.
    AStart([self, button](bool AOk, const std::string& AError) {
      if (self && button) {
        RunAction([&] { self->ActionDone(button, AOk); });
      }
      // The error box runs its own loop, in which this card may go: never inside a handler.
      if (!AOk) ShowErrorMessageLater(AError);
    });
  } catch (...) {
    // When AStart throws, the button is re-enabled and the count undone before the exception goes
    // on to the click's RunAction.
    ActionDone(Sender, false);
    throw;
  }
}

void TfrTweet::ActionDone(PictureButton* Sender, bool AOk) {
  // Kept at zero or above, so an extra completion cannot make the count negative.
  FWorking = std::max(0, FWorking - 1);
  Sender->setEnabled(true);
  if (FWorking == 0) unsetCursor();
  if (!AOk) return;
  // Only these three show a clicked state; unfollow is just re-enabled.
  if (Sender == imgFavorite || Sender == imgRetweet || Sender == imgReply) {
    Sender->SetClicked(1);
    Sender->setPixmap(LoadIcon(Sender->objectName().mid(3) + QStringLiteral("_c.png")));
  }
}

void TfrTweet::imgFavoriteMouseEnter(PictureButton* Sender) {
  // A clicked button keeps its clicked picture; without an "_h.png" file the picture stays as it
  // is.
  if (Sender->Clicked() != 0) return;
  const QPixmap picture = TryLoadIcon(Sender->objectName().mid(3) + QStringLiteral("_h.png"));
  if (!picture.isNull()) Sender->setPixmap(picture);
}

void TfrTweet::imgFavoriteMouseLeave(PictureButton* Sender) {
  if (Sender->Clicked() != 0) return;
  // Restores the picture named after the button, such as "Favorite.png" for imgFavorite, if the
  // file exists.
  const QPixmap picture = TryLoadIcon(Sender->objectName().mid(3) + QStringLiteral(".png"));
  if (!picture.isNull()) Sender->setPixmap(picture);
}

void TfrTweet::imgCloseClick() {
  // OnClose is set by the owner; while it is empty, the close button does nothing.
  if (OnClose) OnClose();
}

void TfrTweet::memReplyClick() {
  // The counter is shown on every click, but the box and the card grow only on the first one.
  lblChars->show();
  if (memReply->height() == kReplyOpenHeight) return;
  memReply->resize(memReply->width(), kReplyOpenHeight);
  resize(width(), height() + kOpenGrowth);
  // The owner refits the popup to the card's new height.
  if (OnResize) OnResize();
}

void TfrTweet::memReplyKeyPress() { UpdateCounter(); }

void TfrTweet::UpdateCounter() {
  // The whole box is counted in UTF-16 units, the "@name " prefix included.
  const auto used =
      static_cast<long long>(quillory::Utf16Length(memReply->toPlainText().toStdString()));
  const long long left = FServices->TextLimitOf(FTweet.Account) - used;
  lblChars->setText(QString::number(left));
  QPalette palette = lblChars->palette();
  palette.setColor(QPalette::WindowText, ToQColor(left < 0 ? kCounterRed : kCounterNavy));
  lblChars->setPalette(palette);
}

void TfrTweet::LinkClick(const QString& ALinkText) {
  // Exceptions from OpenLink are swallowed so that a click on a link never takes the popup down.
  try {
    OpenLink(ALinkText);
  } catch (...) {
    // Opening a link is best effort; a failure here changes nothing.
  }
}

void TfrTweet::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // The separator always takes the bottom kSeparator pixels, whatever height the card has now.
  bvTweet->setGeometry(0, height() - kSeparator, width(), kSeparator);
  PlaceAccountLine();
}

bool TfrTweet::eventFilter(QObject* watched, QEvent* event) {
  // The reply box opens on a mouse press in its text area, or when Tab brings focus to it; focus
  // gained any other way leaves it closed.
  if ((watched == memReply->viewport() && event->type() == QEvent::MouseButtonPress) ||
      (watched == memReply && event->type() == QEvent::FocusIn &&
       static_cast<QFocusEvent*>(event)->reason() == Qt::TabFocusReason)) {
    memReplyClick();
  }
  // The event is passed on, so the press still places the text cursor.
  return QFrame::eventFilter(watched, event);
}

}  // namespace quillory::shell
