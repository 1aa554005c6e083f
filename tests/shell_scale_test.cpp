// The shell on a screen of device pixel ratio 2 (the test runs with QT_SCALE_FACTOR=2): tray,
// menu and button pictures drawn for that screen rather than blown up, and no text cut off.
#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QTest>

#include "icons.h"
#include "picture_button.h"
#include "support/clipped_texts.h"
#include "support/sample_tweet.h"
#include "support/shell_test_support.h"
#include "uPostTweet.h"
#include "uTweet.h"
#include "uTweetFrame.h"

using namespace quillory::shell;

namespace {

const auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new quillory::test::QtEnvironment);

// Drawn for the screen: twice the pixels at device pixel ratio 2.
void ExpectSharp(const QPixmap& APicture, int ASize) {
  EXPECT_EQ(APicture.devicePixelRatio(), 2.0);
  EXPECT_EQ(APicture.width(), 2 * ASize);
  EXPECT_EQ(APicture.deviceIndependentSize().toSize(), QSize(ASize, ASize));
}

TEST(ScaleTwo, PicturesAreDrawnForTheScreenAndNothingIsCut) {
  ASSERT_EQ(qApp->devicePixelRatio(), 2.0) << "run with QT_SCALE_FACTOR=2";
  quillory::test::ProgramDir dir;

  // The tray's own and its menu's pictures.
  for (int i = 0; i < kTrayImageCount; ++i) {
    SCOPED_TRACE(i);
    ExpectSharp(TrayImage(i), 16);
    const QIcon icon(TrayImage(i));
    EXPECT_EQ(icon.pixmap(QSize(16, 16), 2.0).width(), 32);
  }

  TfrmTweet popup;
  const TTweetCardData tweet = quillory::test::sampleTweet(1, "A tweet on a sharp screen");
  popup.ShowTweet(tweet);
  TfrTweet* card = popup.Card(0);
  for (PictureButton* button : {card->imgFavorite, card->imgRetweet, card->imgReply, card->imgCopy,
                                card->imgUserTweets, card->imgUnfollow, card->imgClose}) {
    SCOPED_TRACE(button->objectName().toStdString());
    ExpectSharp(button->pixmap(), 16);
  }
  // Hover and clicked pictures too.
  card->imgFavoriteMouseEnter(card->imgRetweet);
  ExpectSharp(card->imgRetweet->pixmap(), 16);
  card->imgFavoriteClick(card->imgFavorite);
  ExpectSharp(card->imgFavorite->pixmap(), 16);

  TfrmPostTweet post(nullptr);
  post.show();
  ExpectSharp(post.imgPost->pixmap(), 16);

  for (const auto& [window, shot] :
       {std::pair<QWidget*, const char*>{card, "scale2_card.png"}, {&post, "scale2_post.png"}}) {
    SCOPED_TRACE(shot);
    EXPECT_EQ(quillory::test::clippedTexts(*window), std::vector<std::string>{});
    const QPixmap shotPixels = window->grab();
    EXPECT_EQ(shotPixels.devicePixelRatio(), 2.0);
    quillory::test::saveScreenshot(*window, shot);
  }
}

}  // namespace
