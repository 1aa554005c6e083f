// The shell in German (the test runs under de_DE.UTF-8 with the build's catalogue): texts and
// numbers in the user's language and locale, every German text fitting its control, tweets in
// Arabic and Hebrew right to left; and the windows by keyboard alone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <filesystem>

#include "About.h"
#include "accounts.h"
#include "link_edit.h"
#include "messages.h"
#include "picture_button.h"
#include "qt_translations.h"
#include "support/clipped_texts.h"
#include "support/sample_tweet.h"
#include "support/shell_test_support.h"
#include "uPostTweet.h"
#include "uServerAddress.h"
#include "uSettings.h"
#include "uTweet.h"
#include "uTweetFrame.h"

using namespace quillory::shell;

namespace {

// A German user's environment, in place before Qt starts.
class GermanEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LC_NUMERIC", "LC_TIME"}) qunsetenv(name);
    qputenv("LANG", "de_DE.UTF-8");
    qputenv("LANGUAGE", "de");
    // LC_ALL and each LC_ category outrank LANG when the locale is looked up, so they are cleared
    // first; a value left in the machine's environment would otherwise win over de_DE.UTF-8, and
    // LANGUAGE names the catalogue language. UseUserLocale runs only after the variables are set,
    // so whatever it reads sees the German values.
    quillory::UseUserLocale();
  }
};

// Google Test runs the environments' SetUp in the order they are registered, so the German
// variables are set before QtEnvironment starts Qt; swapping these two lines would start Qt under
// the machine's own locale.
const auto* const kGermanEnv = ::testing::AddGlobalTestEnvironment(new GermanEnvironment);
const auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new quillory::test::QtEnvironment);

// Every card gets the same author, which the German hints below name, as in "Anna Beispielfrau
// entfolgen"; only the id and the text vary.
TTweetCardData Tweet(std::int64_t AID, const std::string& AMsg = "Guten Tag!") {
  return quillory::test::sampleTweet(AID, AMsg, "Anna Beispielfrau");
}

class GermanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A missing de_DE.UTF-8 locale shows up here as one clear failure instead of a cascade of
    // English texts. Making the system locale the default then makes QLocale formatting German, so
    // a follower count of 1234 reads "1.234" with the German thousands separator.
    ASSERT_EQ(quillory::MessagesLanguage(), "de") << "the locale de_DE.UTF-8 is missing";
    QLocale::setDefault(QLocale::system());
  }
  quillory::test::ProgramDir dir;
};

TEST_F(GermanTest, TheCardSpeaksGermanAndCountsTheGermanWay) {
  TfrmTweet popup;
  popup.ShowTweet(Tweet(1));
  TfrTweet* card = popup.Card(0);
  EXPECT_EQ(card->lbLogin->text(), QString::fromUtf8("Berlin, Follower: 1.234"));
  EXPECT_EQ(card->imgFavorite->Hint(), "Favorit");
  EXPECT_EQ(card->imgCopy->Hint(), "Tweet in die Zwischenablage kopieren");
  EXPECT_EQ(card->imgUnfollow->Hint(), "Anna Beispielfrau entfolgen");
  EXPECT_EQ(card->imgUserTweets->accessibleName(), "Tweets von Anna Beispielfrau ansehen");
  // The German time is written in the 24-hour form with seconds, with no AM or PM marker.
  EXPECT_EQ(card->lblTime->text(), "15:05:07");
  // Clicked pictures are found by the button, not by its German hint.
  card->imgFavoriteClick(card->imgFavorite);
  // The click is counted on the button object passed in, so the check holds whatever language the
  // hint is in.
  EXPECT_EQ(card->imgFavorite->Clicked(), 1);
}

// clippedTexts yields an empty list only when no text in the window is cut off; each window is
// also saved as a screenshot so its layout can be looked at.
TEST_F(GermanTest, EveryGermanTextFitsItsControl) {
  TfrmTweet popup;
  TTweetCardData tweet = Tweet(1);
  // The account line with both its parts, as a German user reads it.
  tweet.To = QStringLiteral("an @anna auf social.example");
  tweet.Mention = true;
  popup.ShowTweet(tweet);
  // Opening the reply area and showing the character count puts those German texts on screen too,
  // so they are measured along with the rest.
  popup.Card(0)->memReplyClick();
  popup.Card(0)->lblChars->show();
  EXPECT_EQ(popup.Card(0)->lblMention->text(), "Erwähnt Sie");
  TfrmPostTweet post(nullptr);
  post.SetAccounts({{"anna", QStringLiteral("anna"), 140},
                    {"anna@social.example", QStringLiteral("anna auf social.example"), 500}});
  post.show();
  post.ShowPostError(QStringLiteral("Der Dienst hat die Anfrage abgelehnt."));
  TSettingsLocations places;
  const std::filesystem::path root = dir.Path().toStdString();
  places.Executable = (root / "larkspur").string();
  places.IniFile = places.Executable + ".ini";
  places.AutostartEntry = root / "autostart" / "larkspur.desktop";
  TfrmSettings settings(places);
  auto* about =
      new TfrmAbout({QStringLiteral("© Quillory"), QStringLiteral("https://quillory.example/"),
                     QStringLiteral("hilfe@quillory.example")});
  // With WA_DeleteOnClose a close would delete the window while the unique_ptr still owns it and
  // deletes it again; turning it off leaves the unique_ptr as the only owner.
  about->setAttribute(Qt::WA_DeleteOnClose, false);
  std::unique_ptr<TfrmAbout> aboutOwner(about);
  TfrmServerAddress server(QStringLiteral("https://quillory.example/"));
  server.show();

  const std::pair<QWidget*, const char*> windows[] = {{popup.Card(0), "de_card.png"},
                                                      {&post, "de_post.png"},
                                                      {&settings, "de_settings.png"},
                                                      {about, "de_about.png"},
                                                      {&server, "de_server_address.png"}};
  for (const auto& [window, shot] : windows) {
    // The screenshot's file name goes into each failure message, telling which window clipped a
    // text.
    SCOPED_TRACE(shot);
    EXPECT_EQ(quillory::test::clippedTexts(*window), std::vector<std::string>{});
    quillory::test::saveScreenshot(*window, shot);
  }
  EXPECT_EQ(settings.windowTitle(), "Einstellungen");
  EXPECT_EQ(post.windowTitle(), "Tweet senden");
  EXPECT_EQ(server.windowTitle(), QString::fromUtf8("Konto hinzufügen"));
  // An account elsewhere, as the accounts menu names it.
  EXPECT_EQ(AccountCaption(TAccount::FromText("anna@social.example")), "anna auf social.example");
}

TEST_F(GermanTest, QtsOwnDialogsSpeakTheSameLanguage) {
  // Qt's own strings, such as a dialog's "Cancel", come only from Qt's catalogue, so it has to be
  // installed before they can translate.
  quillory::InstallQtTranslations(*qApp);
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Abbrechen");
  EXPECT_EQ(QCoreApplication::translate("QColorDialog", "Select Color"),
            QString::fromUtf8("Farbauswahl"));
}

TEST_F(GermanTest, ArabicAndHebrewTweetsReadRightToLeft) {
  const struct {
    const char* Text;
    Qt::LayoutDirection Direction;
  } cases[] = {
      {"مرحبا بالعالم، هذه تغريدة", Qt::RightToLeft},
      {"שלום עולם, זה ציוץ", Qt::RightToLeft},
      {"Hallo Welt", Qt::LeftToRight},
      {"#שלום @anna", Qt::RightToLeft},  // the first letter decides, as in a paragraph
      {"@anna שלום", Qt::LeftToRight},
  };
  TfrmTweet popup;
  // Each case gets its own id through ++id, so every ShowTweet is a new tweet.
  std::int64_t id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    popup.ShowTweet(Tweet(++id, c.Text));
    const QTextOption option = popup.Card(0)->reTweet->document()->defaultTextOption();
    EXPECT_EQ(option.textDirection(), c.Direction);
    // The mask removes the vertical alignment flags before comparing, so a right-to-left text must
    // be right-aligned and any other left-aligned.
    EXPECT_EQ(option.alignment() & Qt::AlignHorizontal_Mask,
              c.Direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
  }
  quillory::test::saveScreenshot(*popup.Card(0), "rtl_card.png");
}

// --- keyboard ---

class KeyboardTest : public ::testing::Test {
 protected:
  quillory::test::ProgramDir dir;
};

TEST_F(KeyboardTest, ThePostWindowByKeyboardAlone) {
  std::vector<std::string> posted;
  TfrmPostTweet post([&](const std::string&, const std::string& AMsg, TActionDone ADone) {
    posted.push_back(AMsg);
    ADone(true, {});
  });
  post.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&post));
  // The focus widget is only reported for the active window, so the window is exposed and made
  // active before focus is checked.
  QApplication::setActiveWindow(&post);
  EXPECT_EQ(QApplication::focusWidget(), post.rePostTweet);

  // Escape closes and keeps the text for the next opening.
  QTest::keyClicks(post.rePostTweet, "Hallo");
  QTest::keyClick(post.rePostTweet, Qt::Key_Escape);
  EXPECT_FALSE(post.isVisible());
  EXPECT_TRUE(posted.empty());
  post.show();
  EXPECT_EQ(post.rePostTweet->toPlainText(), "Hallo");
  // With no accounts set, 5 typed characters against a limit of 140 leave 135.
  EXPECT_EQ(post.lblChars->text(), "135");

  // Ctrl+Enter posts, from the text box.
  QTest::keyClick(post.rePostTweet, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(posted, std::vector<std::string>{"Hallo"});
  EXPECT_FALSE(post.isVisible());

  // Tab goes from the text to the post button; Space presses it; a new opening starts empty.
  post.show();
  QApplication::setActiveWindow(&post);
  EXPECT_EQ(post.rePostTweet->toPlainText(), "");
  QTest::keyClicks(post.rePostTweet, "Zwei");
  QTest::keyClick(post.rePostTweet, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), post.imgPost);
  // Tab moves the focus and is not typed into the text, which still reads "Zwei".
  EXPECT_EQ(post.rePostTweet->toPlainText(), "Zwei");  // no tab character typed
  QTest::keyClick(post.imgPost, Qt::Key_Space);
  EXPECT_EQ(posted, (std::vector<std::string>{"Hallo", "Zwei"}));
}

// With several accounts Tab goes from the text to the account chooser, where the arrow keys
// choose, and on to the post button.
TEST_F(KeyboardTest, ThePostWindowsAccountChooserByKeyboard) {
  std::vector<std::string> accounts;
  TfrmPostTweet post([&](const std::string& AAccount, const std::string&, TActionDone ADone) {
    accounts.push_back(AAccount);
    ADone(true, {});
  });
  post.SetAccounts({{"anna", QStringLiteral("anna"), 140},
                    {"anna@social.example", QStringLiteral("anna auf social.example"), 500}});
  post.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&post));
  QApplication::setActiveWindow(&post);
  QTest::keyClicks(post.rePostTweet, "Hallo");
  EXPECT_EQ(post.lblChars->text(), "135");
  QTest::keyClick(post.rePostTweet, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), post.cbAccount);
  QTest::keyClick(post.cbAccount, Qt::Key_Down);
  // Down selects the second account, whose limit of 500 leaves 500 - 5 = 495 for "Hallo".
  EXPECT_EQ(post.ChosenAccount(), "anna@social.example");
  EXPECT_EQ(post.lblChars->text(), "495");
  QTest::keyClick(post.cbAccount, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), post.imgPost);
  QTest::keyClick(post.imgPost, Qt::Key_Space);
  EXPECT_EQ(accounts, std::vector<std::string>{"anna@social.example"});
}

TEST_F(KeyboardTest, ShowTakesTheKeyboardAndTabReachesEveryCardButton) {
  std::vector<std::string> calls;
  TfrmTweet popup;
  popup.Services().AddFavorite = [&](const std::string&, std::int64_t AID, TActionDone ADone) {
    calls.push_back("favorite " + std::to_string(AID));
    ADone(true, {});
  };
  popup.Services().ReTweet = [&](const std::string&, std::int64_t AID, TActionDone ADone) {
    calls.push_back("retweet " + std::to_string(AID));
    ADone(true, {});
  };

  // A poll's popup never takes the keyboard.
  popup.ShowTweet(Tweet(1));
  EXPECT_FALSE(popup.isActiveWindow());
  popup.hide();

  // WantKeyboard comes before ShowTweet; the popup then becomes active with the favourite button
  // focused first.
  popup.WantKeyboard();
  popup.ShowTweet(Tweet(2));
  ASSERT_TRUE(QTest::qWaitForWindowActive(&popup));
  TfrTweet* card = popup.Card(0);
  EXPECT_EQ(QApplication::focusWidget(), card->imgFavorite);

  std::vector<QWidget*> reached;
  // The 12 presses are more than the six card buttons, so the focus chain can pass other widgets
  // and wrap around while still reaching each button at least once.
  for (int i = 0; i < 12; ++i) {
    reached.push_back(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  for (PictureButton* button : {card->imgFavorite, card->imgRetweet, card->imgReply, card->imgCopy,
                                card->imgUserTweets, card->imgUnfollow}) {
    EXPECT_NE(std::find(reached.begin(), reached.end(), button), reached.end())
        << button->objectName().toStdString();
  }

  // Space and Return both press a focused picture button; the calls carry id 2, the tweet now on
  // the card.
  card->imgFavorite->setFocus(Qt::TabFocusReason);
  QTest::keyClick(card->imgFavorite, Qt::Key_Space);
  card->imgRetweet->setFocus(Qt::TabFocusReason);
  QTest::keyClick(card->imgRetweet, Qt::Key_Return);
  EXPECT_EQ(calls, (std::vector<std::string>{"favorite 2", "retweet 2"}));

  // While it has the keyboard it stays; Escape closes it.
  popup.StartVisiblePeriod();
  // 200 ticks of the show timer pass while the popup holds the keyboard, and it stays visible;
  // Escape, sent to whatever has focus, hides it.
  for (int i = 0; i < 200; ++i) popup.tmrShowTimer();
  EXPECT_TRUE(popup.isVisible());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(popup.isVisible());
}

}  // namespace
