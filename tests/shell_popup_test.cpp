// The tweet popup and its cards on Qt's offscreen platform: geometry and window region, the fade
// state machine tick by tick, card texts, reply box and counter, icons, the picture cache and
// link detection.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <map>

#include "Twitter_Common.h"
#include "error_display.h"
#include "link_edit.h"
#include "link_text.h"
#include "picture_button.h"
#include "picture_cache.h"
#include "plain_text.h"
#include "screen_place.h"
#include "support/shell_test_support.h"
#include "uTweet.h"
#include "uTweetFrame.h"
#include "uUtils.h"

using namespace quillory::shell;

using quillory::test::pngBytes;
using quillory::test::ProgramDir;

namespace {

const auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new quillory::test::QtEnvironment);

// A popup whose pointer position the test sets.
class TestPopup : public TfrmTweet {
 public:
  QPoint pointer{-1000, -1000};

 protected:
  QPoint PointerPos() const override { return pointer; }
};

TTweetCardData Tweet(std::int64_t id, std::int64_t userId = 7, const std::string& name = "Anna") {
  TTweetCardData t;
  t.ID = id;
  t.Created = quillory::EncodeDateTime(2026, 12, 15, 15, 5, 7);
  t.Msg = "Tweet number " + std::to_string(id) + " see http://example.com/a.";
  t.UserID = userId;
  t.Name = name;
  t.ScreenName = "anna";
  t.Location = "Berlin";
  t.ProfileImage = "http://pictures.example/" + std::to_string(userId) + "/face.png";
  t.Followers = 1234;
  return t;
}

// Where the cache keeps the picture of the tweets Tweet() makes for that author.
QString CachedFile(const QString& AImages, std::int64_t AUserId) {
  return quillory::shell::PicturePath(
      AImages, AUserId, "http://pictures.example/" + std::to_string(AUserId) + "/face.png");
}

class PopupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    fetch = [this](const std::string& url) {
      ++fetches[url];
      return pngBytes(Qt::darkCyan);
    };
  }

  // What the program does with a new tweet: the client thread brings its author's picture into
  // the cache, then the popup shows the card.
  void Show(TTweetCardData ATweet) {
    CachePicture(ATweet, ImagesDir(), fetch);
    popup.ShowTweet(ATweet);
  }

  QRect Screen() const { return QGuiApplication::primaryScreen()->geometry(); }

  ProgramDir dir;
  std::map<std::string, int> fetches;
  PictureFetch fetch;
  TestPopup popup;
};

TEST_F(PopupTest, GeometryForOneAndThreeCards) {
  Show(Tweet(1));
  EXPECT_EQ(popup.geometry(),
            QRect(Screen().width() - 285 - 5, Screen().height() - 169 - 40, 285, 169));
  Show(Tweet(2));
  Show(Tweet(3));
  ASSERT_EQ(popup.CardCount(), 3u);
  EXPECT_EQ(popup.height(), 467);
  EXPECT_EQ(popup.y(), Screen().height() - 507);
  EXPECT_EQ(popup.x(), Screen().width() - 290);
  // Newest on top, each card named after its tweet, docked at full width.
  const char* names[] = {"tweet3", "tweet2", "tweet1"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(popup.Card(i)->objectName(), names[i]);
    EXPECT_EQ(popup.Card(i)->geometry(), QRect(0, static_cast<int>(i) * 149, 285, 149));
  }
  // Only the newest card keeps its close button; the newest shows the separator.
  EXPECT_FALSE(popup.Card(0)->imgClose->isHidden());
  EXPECT_TRUE(popup.Card(1)->imgClose->isHidden());
  EXPECT_TRUE(popup.Card(0)->bvTweet->isVisibleTo(popup.Card(0)));
  EXPECT_FALSE(popup.Card(2)->bvTweet->isVisibleTo(popup.Card(2)));
  EXPECT_NE(popup.findChild<TfrTweet*>("tweet2"), nullptr);
}

// 20 new tweets in one poll: the popup stops at the screen's free height, the cards scroll, and
// the newest with its close button is the one in view.
TEST_F(PopupTest, ABusyPollStaysOnScreenWithTheNewestInView) {
  for (int id = 1; id <= 20; ++id) Show(Tweet(id));
  ASSERT_EQ(popup.CardCount(), 20u);
  const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(free.contains(popup.geometry()));
  EXPECT_EQ(popup.height(), popup.MaxHeight());
  EXPECT_LT(popup.height(), 20 + 20 * 149);
  QScrollArea* area = popup.CardsArea();
  QScrollBar* bar = area->verticalScrollBar();
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->value(), 0);
  TfrTweet* newest = popup.Card(0);
  ASSERT_EQ(newest->objectName(), "tweet20");
  EXPECT_EQ(newest->width(), 285);  // the popup widens by the scroll bar instead
  const QRect close(newest->imgClose->mapTo(&popup, QPoint(0, 0)), newest->imgClose->size());
  EXPECT_TRUE(area->geometry().contains(close));
  EXPECT_TRUE(popup.WindowRegion().contains(close.center()));
  EXPECT_FALSE(newest->imgClose->isHidden());
  // The oldest is reached by scrolling.
  bar->setValue(bar->maximum());
  const TfrTweet* oldest = popup.Card(19);
  EXPECT_TRUE(area->viewport()->rect().contains(
      QRect(oldest->mapTo(area->viewport(), QPoint(0, 0)), oldest->size())));
  // A newer tweet brings the view back to the top; an opened reply box keeps it on screen.
  Show(Tweet(21));
  EXPECT_EQ(bar->value(), 0);
  QTest::mouseClick(popup.Card(0)->memReply->viewport(), Qt::LeftButton);
  EXPECT_TRUE(free.contains(popup.geometry()));
}

TEST(NearTray, FromThePrimaryScreensOwnCornerWithinItsFreeArea) {
  const QSize popup(285, 169);
  struct Case {
    const char* title;
    QRect geometry;
    QRect available;
    QSize size;
    QPoint expected;
  } cases[] = {
      {"at 0,0", {0, 0, 1280, 800}, {0, 0, 1280, 800}, popup, {990, 591}},
      {"right of another", {1920, 0, 1280, 800}, {1920, 0, 1280, 800}, popup, {2910, 591}},
      {"below another", {0, 1080, 1280, 800}, {0, 1080, 1280, 800}, popup, {990, 1671}},
      {"left of the origin", {-1280, 0, 1280, 800}, {-1280, 0, 1280, 800}, popup, {-290, 591}},
      {"tall bottom panel", {0, 0, 1280, 800}, {0, 0, 1280, 700}, popup, {990, 531}},
      {"right panel", {0, 0, 1280, 800}, {0, 0, 1200, 800}, popup, {915, 591}},
      {"taller than the free area", {0, 0, 1280, 800}, {0, 30, 1280, 770}, {285, 900}, {990, 30}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quillory::shell::NearTray({c.geometry, c.available}, c.size, 5, 40), c.expected)
        << c.title;
  }
}

TEST_F(PopupTest, RegionIsARoundedBubbleWithATail) {
  Show(Tweet(1));
  const QRegion region = popup.WindowRegion();
  const int w = 285;
  const int h = 169;
  struct Case {
    QPoint point;
    bool inside;
  } cases[] = {
      {{0, 0}, false},         {{2, 2}, false},          {{10, 10}, true},
      {{w - 1, 0}, false},     {{w - 3, 2}, false},      {{w - 10, 10}, true},
      {{0, h - 21}, false},    {{w - 1, h - 21}, false}, {{w / 2, h - 25}, true},
      {{0, h / 2}, true},      {{w - 1, h / 2}, true},   {{10, h - 10}, false},
      {{w - 72, h - 5}, true}, {{w - 60, h - 5}, false}, {{w - 90, h - 5}, false},
      {{w - 72, h - 3}, true}, {{w - 75, h - 15}, true}, {{w - 20, h - 10}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(region.contains(c.point), c.inside) << c.point.x() << "," << c.point.y();
  }
}

TEST_F(PopupTest, FadeInStaysAndFadesOutTickByTick) {
  Show(Tweet(1));
  EXPECT_TRUE(popup.isVisible());
  EXPECT_EQ(popup.FormStatus(), fsAppearance);
  EXPECT_EQ(popup.AlphaBlendValue(), 0);
  EXPECT_TRUE(popup.tmrShow->isActive());
  EXPECT_EQ(popup.tmrShow->interval(), 40);
  for (int tick = 1; tick < 39; ++tick) {
    popup.tmrShowTimer();
    ASSERT_EQ(popup.FormStatus(), fsAppearance) << tick;
    ASSERT_EQ(popup.AlphaBlendValue(), tick * 5);
  }
  popup.tmrShowTimer();  // 39th tick: 195 > 190
  EXPECT_EQ(popup.AlphaBlendValue(), 195);
  EXPECT_EQ(popup.FormStatus(), fsVisible);
  EXPECT_EQ(popup.tmrShow->interval(), 3500);
  EXPECT_TRUE(popup.tmrShow->isActive());

  popup.tmrShowTimer();  // the visible period ends: a close request starts the fade-out
  EXPECT_EQ(popup.FormStatus(), fsHiding);
  EXPECT_TRUE(popup.isVisible());
  EXPECT_EQ(popup.tmrShow->interval(), 40);

  popup.pointer = popup.geometry().center();  // resting inside: the fade pauses
  popup.tmrShowTimer();
  EXPECT_EQ(popup.AlphaBlendValue(), 195);
  popup.pointer = {-1000, -1000};
  for (int tick = 1; tick < 38; ++tick) {
    popup.tmrShowTimer();
    ASSERT_EQ(popup.AlphaBlendValue(), 195 - tick * 5);
    ASSERT_TRUE(popup.isVisible());
  }
  popup.tmrShowTimer();  // 38th tick: 5 < 10
  EXPECT_EQ(popup.FormStatus(), fsHidden);
  EXPECT_EQ(popup.AlphaBlendValue(), 0);
  EXPECT_FALSE(popup.tmrShow->isActive());
  EXPECT_FALSE(popup.isVisible());
  EXPECT_EQ(popup.CardCount(), 1u);  // the cards stay until the next display
}

TEST_F(PopupTest, PointerMotionKeepsItAndLeavingClosesIt) {
  Show(Tweet(1));
  for (int i = 0; i < 10; ++i) popup.tmrShowTimer();
  popup.close();
  ASSERT_EQ(popup.FormStatus(), fsHiding);
  // Motion over a card cancels the fade-out and restarts the visible period.
  popup.pointer = popup.geometry().center();
  QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(popup.Card(0)->lblUser, &move);
  EXPECT_EQ(popup.AlphaBlendValue(), 220);
  EXPECT_EQ(popup.FormStatus(), fsVisible);
  EXPECT_EQ(popup.tmrShow->interval(), 3500);
  // Leaving while the pointer is still inside the bounding rectangle changes nothing.
  popup.FormMouseLeave();
  EXPECT_EQ(popup.FormStatus(), fsVisible);
  // Leaving for good fades out from 190.
  popup.pointer = {-1000, -1000};
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(popup.Card(0), &leave);
  EXPECT_EQ(popup.AlphaBlendValue(), 190);
  EXPECT_EQ(popup.FormStatus(), fsHiding);
  for (int tick = 0; tick < 37; ++tick) popup.tmrShowTimer();
  EXPECT_FALSE(popup.isVisible());
}

TEST_F(PopupTest, ATweetAlreadyShownChangesNothingAndAHiddenPopupStartsEmpty) {
  Show(Tweet(1));
  Show(Tweet(2));
  for (int i = 0; i < 5; ++i) popup.tmrShowTimer();
  const QRect before = popup.geometry();
  Show(Tweet(1));
  EXPECT_EQ(popup.CardCount(), 2u);
  EXPECT_EQ(popup.geometry(), before);
  EXPECT_EQ(popup.AlphaBlendValue(), 25);
  EXPECT_EQ(popup.FormStatus(), fsAppearance);

  // A new tweet while fading out: added on top, fades in again from the alpha it reached.
  popup.close();
  popup.tmrShowTimer();
  ASSERT_EQ(popup.AlphaBlendValue(), 20);
  Show(Tweet(3));
  EXPECT_EQ(popup.FormStatus(), fsAppearance);
  EXPECT_EQ(popup.AlphaBlendValue(), 20);
  EXPECT_EQ(popup.height(), 20 + 3 * 149);

  // Ids are only unique on one server: the same id from another server is another tweet, the
  // same id from the same server (another account there) the same one.
  const std::size_t shown = popup.CardCount();
  const auto from = [](std::int64_t AID, const std::string& AAccount) {
    TTweetCardData tweet = Tweet(AID);
    tweet.Account = AAccount;
    return tweet;
  };
  Show(from(3, "anna@social.example"));
  Show(from(3, "bert@social.example"));
  EXPECT_EQ(popup.CardCount(), shown + 1);
  EXPECT_EQ(popup.FindCard(3, "bert@social.example"), popup.Card(0));
  EXPECT_EQ(popup.FindCard(3, "carl"), popup.Card(1));

  popup.Card(0)->imgCloseClick();  // hides at once
  EXPECT_FALSE(popup.isVisible());
  EXPECT_FALSE(popup.tmrShow->isActive());  // no fade goes on unseen
  Show(Tweet(1));
  ASSERT_EQ(popup.CardCount(), 1u);
  EXPECT_EQ(popup.Card(0)->objectName(), "tweet1");
  EXPECT_EQ(popup.height(), 169);
}

TEST_F(PopupTest, CardTexts) {
  struct Case {
    std::string location;
    std::int64_t followers;
    QString expected;
  } cases[] = {
      {"Berlin", 1234, "Berlin, Followers: 1,234"},
      {"   ", 1234, "Followers: 1,234"},
      {"", 0, "Followers: 0"},
      {" Paris ", 1234567, " Paris , Followers: 1,234,567"},
  };
  std::int64_t id = 100;
  for (const Case& c : cases) {
    TTweetCardData t = Tweet(++id);
    t.Location = c.location;
    t.Followers = c.followers;
    Show(t);
    TfrTweet* card = popup.Card(0);
    EXPECT_EQ(card->lbLogin->text(), c.expected);
    EXPECT_EQ(card->lblUser->text(), "Anna");
    EXPECT_EQ(card->lblTime->text(), "15:05:07");
    EXPECT_EQ(card->reTweet->toPlainText(), QString::fromStdString(t.Msg));
    EXPECT_EQ(card->imgUserTweets->Hint(), "View Anna's Tweets");
    EXPECT_EQ(card->imgUnfollow->Hint(), "Unfollow Anna");
  }
}

// What a label or tool tip shows of its text, read the way Qt reads it.
QString Shown(const QString& AText, Qt::TextFormat AFormat = Qt::AutoText) {
  const bool markup =
      AFormat == Qt::RichText || (AFormat == Qt::AutoText && Qt::mightBeRichText(AText));
  if (!markup) return AText;
  QTextDocument document;
  document.setHtml(AText);
  return document.toPlainText();
}

// A profile name of markup would have the card open and read local files.
TEST_F(PopupTest, ServiceTextsAreShownLiterally) {
  const std::string names[] = {"<img src=p>", "<b>bold</b> & <i>", "<qt><a href=x>y</a>",
                               "a\nb <br> c"};
  std::int64_t id = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TTweetCardData t = Tweet(++id, 7, name);
    t.Location = "<img src=/dev/zero>";
    Show(t);
    TfrTweet* card = popup.Card(0);
    const QString literal = QString::fromStdString(name);
    EXPECT_EQ(Shown(card->lblUser->text(), card->lblUser->textFormat()), literal);
    EXPECT_EQ(Shown(card->lbLogin->text(), card->lbLogin->textFormat()),
              "<img src=/dev/zero>, Followers: 1,234");
    EXPECT_EQ(Shown(card->imgUserTweets->toolTip()), "View " + literal + "'s Tweets");
    EXPECT_EQ(Shown(card->imgUnfollow->toolTip()), "Unfollow " + literal);
    for (QLabel* label : card->findChildren<QLabel*>()) {
      EXPECT_EQ(Shown(label->text(), label->textFormat()), label->text())
          << label->objectName().toStdString();
    }
  }
}

// Under the reply box, a line names the account the tweet came to and marks a mention, each only
// when there is one, in plain text and to screen readers too; the card grows by the line and its
// other parts stay where they are.
TEST_F(PopupTest, TheAccountLineShowsWhereTheTweetCameToAndAMention) {
  const QString to = QStringLiteral("to @alice at social.example");
  const QString far =
      QStringLiteral("to @alice at ") + QString(80, QLatin1Char('x')) + QStringLiteral(".example");
  const QString markup = QStringLiteral("to @<b>alice</b> at <img src=p>");
  const int line = TfrTweet::kAccountLine;
  const struct {
    const char* title;
    QString to;
    bool mention;
    int height;
  } cases[] = {
      {"neither", {}, false, 149},
      {"an account", to, false, 149 + line},
      {"a mention", {}, true, 149 + line},
      {"both", to, true, 149 + line},
      {"an account too long for the line", far, true, 149 + line},
      {"markup in the account", markup, false, 149 + line},
  };
  // Every part but the line and the separator, where a card without the line has it.
  std::map<QString, QRect> places;
  const auto parts = [](TfrTweet* ACard) {
    std::map<QString, QRect> found;
    for (QWidget* part : ACard->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (part != ACard->lblTo && part != ACard->lblMention && part != ACard->bvTweet)
        found[part->objectName()] = part->geometry();
    }
    return found;
  };
  std::int64_t id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    popup.hide();  // each case a display of its own
    TTweetCardData t = Tweet(++id);
    t.To = c.to;
    t.Mention = c.mention;
    Show(t);
    TfrTweet* card = popup.Card(0);
    EXPECT_EQ(card->height(), c.height);
    EXPECT_EQ(popup.height(), 20 + c.height);
    if (places.empty()) places = parts(card);
    EXPECT_EQ(parts(card), places);

    EXPECT_EQ(card->lblTo->isHidden(), c.to.isEmpty());
    EXPECT_EQ(card->lblMention->isHidden(), !c.mention);
    EXPECT_EQ(card->accessibleName(),
              c.mention ? QStringLiteral("Tweet by Anna, mentioning you") : "Tweet by Anna");
    EXPECT_EQ(card->accessibleDescription(), c.to);
    EXPECT_EQ(card->lblMention->text(), "Mentions you");
    EXPECT_EQ(card->lblMention->accessibleName(), "Mentions you");
    // The mark is a framed word, seen without its colour.
    EXPECT_NE(card->lblMention->frameShape(), QFrame::NoFrame);
    if (!c.to.isEmpty()) {
      EXPECT_EQ(card->lblTo->accessibleName(), c.to);
      EXPECT_EQ(Shown(card->lblTo->toolTip()), c.to);
      EXPECT_EQ(Shown(card->lblTo->text(), card->lblTo->textFormat()), card->lblTo->text());
      // All of it, or its beginning and an ellipsis where it does not fit.
      const QString shown = card->lblTo->text();
      if (shown != c.to) {
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(c.to.startsWith(shown.chopped(1))) << shown.toStdString();
      }
      EXPECT_LE(card->lblTo->sizeHint().width(), card->lblTo->width());
      EXPECT_LE(card->lblTo->geometry().right(), card->reTweet->geometry().right());
    }
    // The line lies under the reply box, closed or open, and above the separator.
    for (const bool open : {false, true}) {
      if (open) card->memReplyClick();
      for (const QLabel* part : {card->lblTo, card->lblMention}) {
        if (part->isHidden()) continue;
        EXPECT_GT(part->y(), card->memReply->geometry().bottom()) << open;
        EXPECT_LE(part->geometry().bottom(), card->height() - 4) << open;
      }
      if (!open && c.mention && c.to == to) {
        EXPECT_LT(card->lblMention->geometry().right(), card->lblTo->x());
        quillory::test::saveScreenshot(*card, "card_account_line.png");
      }
    }
    EXPECT_EQ(card->height(), c.height + TfrTweet::kOpenGrowth);
  }
}

TEST(PlainToolTip, ShowsEveryTextAsItIs) {
  for (const char* text : {"", "plain", "<img src=p>", "x & y", "<p>para</p>",
                           "Anna\n@anna\n<b>Berlin</b>", "  two  spaces"}) {
    const QString tip = quillory::shell::PlainToolTip(QString::fromUtf8(text));
    QString shown = Shown(tip);
    shown.replace(QChar::LineSeparator, QLatin1Char('\n'));
    EXPECT_EQ(shown.simplified(), QString::fromUtf8(text).simplified()) << text;
  }
  EXPECT_TRUE(quillory::shell::PlainToolTip("").isEmpty());
}

TEST_F(PopupTest, CardColoursComeFromThePopupColour) {
  const quillory::TColor c = 0x00FFCF9F;
  popup.SetColor(c);
  Show(Tweet(1));
  TfrTweet* card = popup.Card(0);
  EXPECT_EQ(card->plButtons->palette().color(QPalette::Window),
            quillory::shell::ToQColor(quillory::shell::LightenColor(c, 45)));
  EXPECT_EQ(card->lblUser->palette().color(QPalette::WindowText),
            quillory::shell::ToQColor(quillory::shell::DarkenColor(c, 85)));
  const QImage shot = popup.grab().toImage();
  // The gradient runs from DarkenColor(C, 15) at the top to LightenColor(C, 35) at the bottom;
  // its first line is the first stop, seen through the card at the top.
  EXPECT_EQ(QColor(shot.pixel(150, 1)),
            quillory::shell::ToQColor(quillory::shell::DarkenColor(c, 15)));
  EXPECT_EQ(QColor(shot.pixel(0, 100)),
            quillory::shell::ToQColor(quillory::shell::DarkenColor(c, 35)));
}

TEST_F(PopupTest, ReplyBoxCounterAndGrowth) {
  Show(Tweet(1));
  for (int i = 0; i < 39; ++i) popup.tmrShowTimer();
  TfrTweet* card = popup.Card(0);
  EXPECT_EQ(card->memReply->toPlainText(), "@anna ");
  EXPECT_EQ(card->lblChars->text(), "134");
  EXPECT_TRUE(card->lblChars->isHidden());
  EXPECT_EQ(card->memReply->height(), 18);

  const QRect before = popup.geometry();
  QTest::mouseClick(card->memReply->viewport(), Qt::LeftButton);
  EXPECT_FALSE(card->lblChars->isHidden());
  EXPECT_EQ(card->memReply->height(), 58);
  EXPECT_EQ(card->height(), 189);
  EXPECT_EQ(popup.height(), before.height() + 40);
  EXPECT_EQ(popup.geometry().bottom(), before.bottom());
  EXPECT_EQ(popup.AlphaBlendValue(), 220);
  EXPECT_FALSE(popup.tmrShow->isActive());
  QTest::mouseClick(card->memReply->viewport(), Qt::LeftButton);  // a second click: nothing
  EXPECT_EQ(card->height(), 189);

  card->memReply->moveCursor(QTextCursor::End);
  card->memReply->insertPlainText("hi");
  EXPECT_EQ(card->lblChars->text(), "132");
  EXPECT_EQ(card->lblChars->palette().color(QPalette::WindowText), QColor(0x00, 0x00, 0x80));
  card->memReply->insertPlainText(QString(140, 'x'));
  EXPECT_EQ(card->lblChars->text(), "-8");
  EXPECT_EQ(card->lblChars->palette().color(QPalette::WindowText), QColor(0xFF, 0x00, 0x00));
}

TEST_F(PopupTest, ButtonsHoverClickAndCopy) {
  Show(Tweet(1));
  TfrTweet* card = popup.Card(0);
  const auto icon = [&](const char* name) {
    return QImage(quillory::shell::IconFile(QString::fromLatin1(name)))
        .convertToFormat(QImage::Format_ARGB32);
  };
  const auto shown = [](quillory::shell::PictureButton* b) {
    return b->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
  };
  EXPECT_EQ(shown(card->imgFavorite), icon("favorite.png"));
  card->imgFavoriteMouseEnter(card->imgFavorite);
  EXPECT_EQ(shown(card->imgFavorite), icon("Favorite_h.png"));
  card->imgFavoriteMouseLeave(card->imgFavorite);
  EXPECT_EQ(shown(card->imgFavorite), icon("Favorite.png"));

  card->imgFavoriteClick(card->imgFavorite);
  EXPECT_EQ(card->imgFavorite->Clicked(), 1);
  EXPECT_EQ(shown(card->imgFavorite), icon("Favorite_c.png"));
  card->imgFavoriteMouseEnter(card->imgFavorite);  // a clicked button keeps its picture
  EXPECT_EQ(shown(card->imgFavorite), icon("Favorite_c.png"));

  card->imgFavoriteClick(card->imgCopy);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), card->reTweet->toPlainText());
  EXPECT_EQ(card->reTweet->textCursor().selectedText(), card->reTweet->toPlainText());
  EXPECT_EQ(card->imgCopy->Clicked(), 0);
}

TEST_F(PopupTest, ButtonsCallTheClientWithTheTweet) {
  using quillory::shell::TActionDone;
  std::vector<std::string> calls;
  auto& services = popup.Services();
  services.AddFavorite = [&](const std::string&, std::int64_t id, TActionDone done) {
    calls.push_back("favorite " + std::to_string(id));
    done(true, {});
  };
  services.ReTweet = [&](const std::string&, std::int64_t id, TActionDone done) {
    calls.push_back("retweet " + std::to_string(id));
    done(true, {});
  };
  services.Reply = [&](const std::string&, const std::string& msg, std::int64_t id,
                       TActionDone done) {
    calls.push_back("reply " + std::to_string(id) + " " + msg);
    done(true, {});
  };
  services.UnFollow = [&](const std::string&, const std::string& name, TActionDone done) {
    calls.push_back("unfollow " + name);
    done(true, {});
  };
  Show(Tweet(77));
  TfrTweet* card = popup.Card(0);
  card->imgFavoriteClick(card->imgFavorite);
  card->imgFavoriteClick(card->imgFavorite);  // twice: two calls, the icon stays clicked
  card->imgFavoriteClick(card->imgRetweet);
  card->memReply->moveCursor(QTextCursor::End);
  card->memReply->insertPlainText("hello");
  card->imgFavoriteClick(card->imgReply);
  card->imgFavoriteClick(card->imgUnfollow);
  EXPECT_EQ(calls, (std::vector<std::string>{"favorite 77", "favorite 77", "retweet 77",
                                             "reply 77 @anna hello", "unfollow anna"}));
  EXPECT_EQ(card->imgReply->Clicked(), 1);
  EXPECT_EQ(card->imgUnfollow->Clicked(), 0);
  EXPECT_EQ(card->memReply->toPlainText(), "@anna hello");  // the reply box keeps its text

  // A failed call reaches the caller and leaves the button unclicked.
  Show(Tweet(78));
  services.ReTweet = [](const std::string&, std::int64_t, TActionDone) {
    throw std::runtime_error("Forbidden");
  };
  EXPECT_THROW(popup.Card(0)->imgFavoriteClick(popup.Card(0)->imgRetweet), std::runtime_error);
  EXPECT_EQ(popup.Card(0)->imgRetweet->Clicked(), 0);
  EXPECT_TRUE(popup.Card(0)->imgRetweet->isEnabled());
}

TEST_F(PopupTest, ACardShowsItsActionWorkingUntilTheResultComes) {
  using quillory::shell::TActionDone;
  std::vector<std::string> shown;
  quillory::shell::SetErrorDisplay([&](const std::string& message) { shown.push_back(message); });
  std::vector<TActionDone> pending;
  popup.Services().AddFavorite = [&](const std::string&, std::int64_t, TActionDone done) {
    pending.push_back(std::move(done));
  };
  Show(Tweet(90));
  TfrTweet* card = popup.Card(0);
  card->imgFavoriteClick(card->imgFavorite);
  // Working: the button waits for the result, the icon is not yet the clicked one.
  EXPECT_FALSE(card->imgFavorite->isEnabled());
  EXPECT_EQ(card->Working(), 1);
  EXPECT_EQ(card->imgFavorite->Clicked(), 0);
  pending.at(0)(true, {});
  EXPECT_TRUE(card->imgFavorite->isEnabled());
  EXPECT_EQ(card->Working(), 0);
  EXPECT_EQ(card->imgFavorite->Clicked(), 1);

  // A failure is shown once the result comes, also when the card has gone meanwhile.
  Show(Tweet(91));
  popup.Card(0)->imgFavoriteClick(popup.Card(0)->imgFavorite);
  popup.hide();
  Show(Tweet(92));  // a new display: the card of tweet 91 is gone
  ASSERT_EQ(popup.FindCard(91), nullptr);
  pending.at(1)(false, "Forbidden: refused");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.empty(); }, 5000));
  EXPECT_EQ(shown, std::vector<std::string>{"Forbidden: refused"});

  // A reply that fails after its card has gone brings its text along.
  popup.Services().Reply = [&](const std::string&, const std::string&, std::int64_t,
                               TActionDone done) { pending.push_back(std::move(done)); };
  popup.Card(0)->memReply->moveCursor(QTextCursor::End);
  popup.Card(0)->memReply->insertPlainText("see <you>");
  popup.Card(0)->imgFavoriteClick(popup.Card(0)->imgReply);
  popup.hide();
  Show(Tweet(93));
  ASSERT_EQ(popup.FindCard(92), nullptr);
  pending.at(2)(false, "Not posted");
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown.size() == 2; }, 5000));
  EXPECT_EQ(shown.back(), "Not posted\n\nYour reply: @anna see <you>");
  quillory::shell::SetErrorDisplay(nullptr);
}

// The error of a card's action is shown after the click has been handled: while the error box is
// open the poll goes on and may replace the card whose button was clicked.
TEST_F(PopupTest, ActionErrorsAreShownAfterTheClickAndSurviveTheCardsBeingReplaced) {
  popup.Services().ReTweet = [](const std::string&, std::int64_t, quillory::shell::TActionDone) {
    throw std::runtime_error("Forbidden <b>");
  };
  Show(Tweet(1));
  std::vector<std::string> shown;
  quillory::shell::SetErrorDisplay([&](const std::string& AMessage) { shown.push_back(AMessage); });
  QTest::mouseClick(popup.Card(0)->imgRetweet, Qt::LeftButton);
  EXPECT_TRUE(shown.empty());  // not inside the button's handler
  QTest::qWait(0);
  EXPECT_EQ(shown, std::vector<std::string>{"Forbidden <b>"});
  quillory::shell::SetErrorDisplay(nullptr);

  // Now with the real error box, and a poll that replaces the cards while it is open.
  bool replaced = false;
  QString boxText;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    boxText = box->text();
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    popup.hide();
    Show(Tweet(2));  // a new display: the clicked card is deleted
    replaced = true;
    box->done(QMessageBox::Ok);
    poll.stop();
  });
  poll.start(10);
  QTest::mouseClick(popup.Card(0)->imgRetweet, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return replaced; }, 10000));
  QTest::qWait(0);
  EXPECT_EQ(boxText, "Forbidden <b>");
  ASSERT_EQ(popup.CardCount(), 1u);
  EXPECT_EQ(popup.Card(0)->objectName(), "tweet2");
}

TEST_F(PopupTest, MissingButtonIconMakesFillingFail) {
  QFile::remove(quillory::shell::IconFile("reply.png"));
  EXPECT_THROW(Show(Tweet(1)), std::runtime_error);
}

TEST_F(PopupTest, PictureIsFetchedOncePerAuthor) {
  Show(Tweet(1, 42));
  Show(Tweet(2, 42));
  Show(Tweet(3, 43));
  EXPECT_EQ(fetches["http://pictures.example/42/face.png"], 1);
  EXPECT_EQ(fetches["http://pictures.example/43/face.png"], 1);
  EXPECT_TRUE(QFile::exists(CachedFile(dir.Images(), 42)));
  EXPECT_FALSE(popup.Card(0)->imgAva->pixmap().isNull());
}

// A picture that cannot be had costs the card its author's face, never the tweet.
TEST_F(PopupTest, APictureThatCannotBeHadShowsTheBuiltInAvatarAndTheTweet) {
  // What a card shows before it knows the author.
  const QImage builtIn = TfrTweet(nullptr, &popup.Services()).imgAva->pixmap().toImage();
  ASSERT_FALSE(builtIn.isNull());
  struct Case {
    const char* title;
    std::function<std::string()> body;  // throws: the download fails
  } cases[] = {
      {"download fails", []() -> std::string { throw std::runtime_error("connection refused"); }},
      {"not a picture", [] { return std::string("<html>Not found</html>"); }},
      {"empty body", [] { return std::string(); }},
      {"truncated PNG", [] { return pngBytes(Qt::red).substr(0, 40); }},
  };
  std::int64_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    int calls = 0;
    fetch = [&](const std::string&) {
      ++calls;
      return c.body();
    };
    popup.hide();
    ++id;
    EXPECT_NO_THROW(Show(Tweet(id, 5)));
    ASSERT_EQ(popup.CardCount(), 1u);
    EXPECT_EQ(popup.Card(0)->objectName(), "tweet" + QString::number(id));
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(popup.Card(0)->imgAva->pixmap().toImage(), builtIn);
    // Nothing was cached, so the author's next tweet tries again and then shows the picture.
    EXPECT_FALSE(QFile::exists(CachedFile(dir.Images(), 5)));
    fetch = [&](const std::string&) {
      ++calls;
      return pngBytes(Qt::red);
    };
    Show(Tweet(100 + id, 5));
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(QFile::exists(CachedFile(dir.Images(), 5)));
    EXPECT_EQ(QColor(popup.Card(0)->imgAva->pixmap().toImage().pixel(1, 1)), QColor(Qt::red));
    QFile::remove(CachedFile(dir.Images(), 5));
  }
}

TEST_F(PopupTest, ACachedPictureThatDoesNotDecodeIsFetchedAgain) {
  QDir().mkpath(dir.Images());
  QFile damaged(CachedFile(dir.Images(), 9));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write("not a picture");
  damaged.close();
  Show(Tweet(1, 9));
  EXPECT_EQ(fetches["http://pictures.example/9/face.png"], 1);
  EXPECT_FALSE(QImage(CachedFile(dir.Images(), 9)).isNull());
  EXPECT_EQ(QColor(popup.Card(0)->imgAva->pixmap().toImage().pixel(1, 1)), QColor(Qt::darkCyan));
}

TEST(PictureCache, ExtensionAndPath) {
  struct Case {
    const char* url;
    const char* extension;
  } cases[] = {
      {"http://a.example/p/face.png", ".png"},
      {"http://a.example/p/face.JPEG", ".JPEG"},
      {"http://a.example/p/face", ""},
      {"http://a.example/p/face.toolong", ""},
      {"http://a.example/p/face.png?size=big", ""},
      {"http://a.example/p/x./../../etc", ""},
      {"http://a.example/p/a.b/..\\..\\x", ""},
      {"http://a.example/a.png/", ""},
      {"C:\\x.p:g", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quillory::shell::PictureExtension(c.url), QString::fromLatin1(c.extension)) << c.url;
    // The author's id, a digest of the address, the extension.
    const QString path = quillory::shell::PicturePath("/cache/images", 12, c.url);
    EXPECT_TRUE(QRegularExpression("^/cache/images/12-[0-9a-f]{16}" +
                                   QRegularExpression::escape(c.extension) + "$")
                    .match(path)
                    .hasMatch())
        << path.toStdString();
  }
}

TEST(PictureCache, CreatesTheDirectoryAndRefusesHugePictures) {
  QTemporaryDir tmp;
  const QString images = tmp.path() + "/images";
  const QImage picture = quillory::shell::CachedPicture(
      images, 1, "http://x/a.png", [](const std::string&) { return pngBytes(Qt::blue, 4); });
  EXPECT_EQ(picture.size(), QSize(4, 4));
  EXPECT_TRUE(QFile::exists(quillory::shell::PicturePath(images, 1, "http://x/a.png")));
  EXPECT_THROW(quillory::shell::CachedPicture(
                   images, 2, "http://x/b.png",
                   [](const std::string&) { return std::string(2 * 1024 * 1024 + 1, 'x'); }),
               std::runtime_error);
  EXPECT_FALSE(QFile::exists(quillory::shell::PicturePath(images, 2, "http://x/b.png")));
  // Without a way to fetch it the card has none, and nothing is raised.
  TTweetCardData card;
  card.UserID = 3;
  card.ProfileImage = "http://x/c.png";
  quillory::shell::CachePicture(card, images, {});
  EXPECT_TRUE(card.Picture.isEmpty());
  // A picture that cannot be had is told with its reason.
  card.UserID = 2;
  card.ProfileImage = "http://x/b.png";
  std::string why;
  quillory::shell::CachePicture(
      card, images, [](const std::string&) { return std::string(2 * 1024 * 1024 + 1, 'x'); },
      [&](const std::exception& e) { why = e.what(); });
  EXPECT_TRUE(card.Picture.isEmpty());
  EXPECT_FALSE(why.empty());
}

TEST(PictureCache, ANewAddressFetchesAnewAndReplacesTheOldPicture) {
  QTemporaryDir tmp;
  const QString images = tmp.path() + "/images";
  int fetches = 0;
  const auto fetch = [&](Qt::GlobalColor AColor) {
    return [&fetches, AColor](const std::string&) {
      ++fetches;
      return pngBytes(AColor, 4);
    };
  };
  const std::string before = "http://x/7/old.png", after = "http://x/7/new.png";
  EXPECT_EQ(QColor(quillory::shell::CachedPicture(images, 7, before, fetch(Qt::red)).pixel(1, 1)),
            QColor(Qt::red));
  EXPECT_EQ(QColor(quillory::shell::CachedPicture(images, 7, before, fetch(Qt::red)).pixel(1, 1)),
            QColor(Qt::red));
  EXPECT_EQ(fetches, 1);
  EXPECT_EQ(QColor(quillory::shell::CachedPicture(images, 7, after, fetch(Qt::blue)).pixel(1, 1)),
            QColor(Qt::blue));
  EXPECT_EQ(fetches, 2);
  // One file for the author, the new one.
  EXPECT_EQ(QDir(images).entryList(QDir::Files),
            QStringList{QFileInfo(quillory::shell::PicturePath(images, 7, after)).fileName()});
}

TEST(PictureCache, PicturesUnusedForLongAndBeyondTheCapAreRemoved) {
  QTemporaryDir tmp;
  const QString images = tmp.path();
  const QDateTime now = QDateTime::currentDateTimeUtc();
  struct File {
    const char* Name;
    int DaysUnused;
    bool Kept;
  };
  // 1 KiB each, a cap of 2 KiB: the two most recently used of those not stale stay.
  const File files[] = {{"1-a.png", 0, true},
                        {"2-b.png", 29, true},
                        {"3-c.png", 31, false},
                        {"4-d.png", 29, false},
                        {"5-e.png", 40, false}};
  for (const File& f : files) {
    QFile file(images + "/" + f.Name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1024, 'x'));
    ASSERT_TRUE(file.flush());  // a later write would set the time anew
    ASSERT_TRUE(file.setFileTime(now.addDays(-f.DaysUnused).addSecs(f.Name[0] == '4' ? -60 : 0),
                                 QFileDevice::FileModificationTime));
  }
  quillory::shell::PrunePictures(images, now, std::chrono::days(30), 2048);
  for (const File& f : files) EXPECT_EQ(QFile::exists(images + "/" + f.Name), f.Kept) << f.Name;
}

TEST(Links, OnlyWebAndMailAddressesAreLinks) {
  struct Case {
    const char* text;
    QStringList links;
  } cases[] = {
      {"see http://example.com/a.", {"http://example.com/a"}},
      {"HTTPS://Example.com/x?y=1 and ftp://files.example/f",
       {"HTTPS://Example.com/x?y=1", "ftp://files.example/f"}},
      {"mail mailto:anna@example.com!", {"mailto:anna@example.com"}},
      {"(www.example.org)", {"www.example.org"}},
      {"javascript:alert(1) file:///etc/passwd data:text/html,x", {}},
      {"no links at all", {}},
      {"http:// nothing", {}},
      // Inside a word, a mail address or a host name there is no address to start.
      {"xhttp://a.example anna@www.b.example c.www.d.example", {}},
      // Other scripts may run straight into an address.
      {"è©³ç´°ã¯http://example.com/ ã", {"http://example.com/"}},
      {"<https://example.com/a>\"www.example.org\"", {"https://example.com/a", "www.example.org"}},
  };
  for (const Case& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    QStringList found;
    for (const auto& link : quillory::shell::FindLinks(text)) {
      found << text.mid(link.start, link.length);
    }
    EXPECT_EQ(found, c.links) << c.text;
  }
  EXPECT_EQ(quillory::shell::LinkTarget("www.example.org").toString(), "http://www.example.org");
  EXPECT_FALSE(quillory::shell::LinkTarget("javascript:alert(1)").isValid());
  EXPECT_FALSE(quillory::shell::LinkTarget("file:///etc/passwd").isValid());
}

TEST(Links, ClickSelectsTheLinkAndReportsItsText) {
  quillory::shell::LinkTextEdit edit;
  edit.setPlainText("go to https://example.com/page now");
  QString clicked;
  QObject::connect(&edit, &quillory::shell::LinkTextEdit::linkClicked,
                   [&](const QString& text) { clicked = text; });
  EXPECT_EQ(edit.ClickLinkAt(10), "https://example.com/page");
  EXPECT_EQ(clicked, "https://example.com/page");
  EXPECT_EQ(edit.textCursor().selectedText(), "https://example.com/page");
  clicked.clear();
  EXPECT_EQ(edit.ClickLinkAt(1), "");
  EXPECT_TRUE(clicked.isEmpty());
}

}  // namespace
