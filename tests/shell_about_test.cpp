// The about box and the shell's pictures.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

#include "About.h"
#include "app_paths.h"
#include "icons.h"
#include "support/shell_test_support.h"

using namespace quillory::shell;

using namespace quillory;

namespace {

// Deployment texts shared by the fixture's box; the tests compare the labels with them, and expect
// the mail address to come back through OpenUrl as a mailto URL.
const TAboutDetails kDetails{QStringLiteral("Copyright \u00A9 2026 Larkspur Works"),
                             QStringLiteral("https://larkspur.example/quillory"),
                             QStringLiteral("support@larkspur.example")};

// FAbout is a QPointer, so it turns null by itself once the self-deleting box is destroyed, which
// is what Gone() tests; FOpened records every URL the box hands to OpenUrl, in click order.
class AboutBox : public ::testing::Test {
 protected:
  // Also called again inside a test for a fresh box; the earlier one is closed first.
  void SetUp() override {
    if (FAbout) {
      FAbout->close();
      ASSERT_TRUE(Gone());
    }
    FAbout = new TfrmAbout(kDetails);  // deletes itself when closed
    // Link clicks then only append to FOpened, so tests can check which addresses would open and
    // in what order.
    FAbout->OpenUrl = [this](const QUrl& AUrl) { FOpened << AUrl; };
    FAbout->show();
    // Pixel grabs and clicks need a mapped window; without this wait they could hit a box that is
    // not yet on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FAbout));
  }
  void TearDown() override {
    if (FAbout) FAbout->close();
    // Closing only schedules the deferred delete; flushing here destroys the box before the next
    // test starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // True once the box has closed and deleted itself.
  bool Gone() {
    // A closed box is deleted through a DeferredDelete event, so without this flush the QPointer
    // would still be set and Gone() would report false.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return FAbout.isNull();
  }

  QWidget* Part(const char* AName) { return FAbout->findChild<QWidget*>(AName); }

  QPointer<TfrmAbout> FAbout;
  QList<QUrl> FOpened;
};

// The outer two pixel rings take the shade of the tile below them, lightened by 40 on the top and
// left and darkened by 40 on the bottom and right; for example (0,0) and (1,1) lie over tile
// 0xFFFF9D, so both expect LightenColor(0xFFFF9D, 40).
TEST_F(AboutBox, BorderIsRaisedInTheShadesOfTheTiles) {
  const QImage image = FAbout->grab().toImage();
  ASSERT_EQ(image.size(), QSize(278, 338));
  const auto light = [](TColor c) { return ToQColor(LightenColor(c, 40)).rgb(); };
  const auto dark = [](TColor c) { return ToQColor(DarkenColor(c, 40)).rgb(); };
  struct Case {
    int X, Y;
    QRgb Want;
  } cases[] = {
      {0, 0, light(0xFFFF9D)},    {1, 1, light(0xFFFF9D)},     // top-left, both rings
      {277, 337, dark(0xC08000)}, {276, 336, dark(0xC08000)},  // bottom-right
      {120, 0, light(0xFFA448)},  {200, 1, light(0xFFD988)},   // top edge
      {0, 120, light(0xF7DFCA)},  {1, 200, light(0xFFCB97)},   // left edge
      {0, 300, light(0xF4C5AA)},  {40, 337, dark(0xF4C5AA)},   // bottom-left tile
      {130, 337, dark(0xFFD3A8)}, {130, 336, dark(0xFFD3A8)},  // bottom edge
      {277, 150, dark(0xFFBA75)}, {276, 60, dark(0xFFD988)},   // right edge
      {277, 250, dark(0xC08000)},
  };
  // Each failure names its pixel, so a mismatch in one ring can be told from one in another.
  for (const Case& c : cases)
    EXPECT_EQ(image.pixel(c.X, c.Y), c.Want) << "at " << c.X << "," << c.Y;
  // Inside the margin the tiles themselves show.
  EXPECT_EQ(image.pixel(2, 2), ToQColor(0xFFFF9D).rgb());
  EXPECT_EQ(image.pixel(275, 335), ToQColor(0xC08000).rgb());
  quillory::test::saveScreenshot(*FAbout, "about_box.png");
}

TEST_F(AboutBox, ShowsTextsAndTheVersionUnderTheProductName) {
  EXPECT_EQ(TfrmAbout::GetVersionText(), "1.1.0.0");
  auto* name = FAbout->findChild<QLabel*>("lblProgName");
  auto* version = FAbout->findChild<QLabel*>("lblVersion");
  EXPECT_EQ(name->text(), "Quillory");
  EXPECT_EQ(version->text(), "1.1.0.0");
  // The version label is right-aligned under the product name: both labels must end at the same x.
  EXPECT_EQ(version->x() + version->width(), name->x() + name->width());
  EXPECT_EQ(version->y(), 50);
  EXPECT_EQ(version->height(), 23);
  EXPECT_EQ(FAbout->findChild<QLabel*>("lblSite")->text(), kDetails.WebURL);
  // The tooltip is HTML; turning it back into plain text must give the URL unchanged, so any
  // markup characters in it have to be escaped.
  EXPECT_EQ(QTextDocumentFragment::fromHtml(FAbout->findChild<QLabel*>("lblSite")->toolTip())
                .toPlainText(),
            kDetails.WebURL);
  EXPECT_EQ(FAbout->findChild<QLabel*>("lblMail")->text(), kDetails.SupportMail);
  EXPECT_EQ(FAbout->findChild<QLabel*>("lblCopyright")->text(), kDetails.Copyright);
  EXPECT_EQ(FAbout->findChild<QLabel*>("lbSupport1")->text(), "Download the newest versions of ");
  EXPECT_EQ(FAbout->findChild<QLabel*>("lbSupport2")->text(), "program from:");
  EXPECT_EQ(FAbout->findChild<QLabel*>("lbFeedback")->text(), "For feedback mail to:");
  const QString notice = FAbout->findChild<QLabel*>("lblLows")->text();
  EXPECT_TRUE(notice.contains("copyright law and international treaties"));
  EXPECT_GT(notice.size(), 250);
  EXPECT_EQ(FAbout->size(), QSize(278, 338));
  // 215/255 is about 0.843; the 0.01 tolerance allows for rounding of the stored opacity.
  EXPECT_NEAR(FAbout->windowOpacity(), 215.0 / 255.0, 0.01);
  EXPECT_FALSE(FAbout->findChild<QLabel*>("imgIcon")->pixmap().isNull());
}

// The three texts come from the deployment file and are shown as they are written there.
TEST_F(AboutBox, DeploymentTextsAreShownLiterally) {
  // Tags and an ampersand in all three texts show whether a label would render them as markup.
  const TAboutDetails markup{QStringLiteral("<img src=p> & <b>Co</b>"),
                             QStringLiteral("https://x.example/<img src=p>"),
                             QStringLiteral("<b>a</b>@x.example")};
  // A second box built beside the fixture's; it is never shown, and close() lets it delete itself.
  auto* about = new TfrmAbout(markup);
  const struct {
    const char* label;
    QString text;
  } cases[] = {{"lblCopyright", markup.Copyright},
               {"lblSite", markup.WebURL},
               {"lblMail", markup.SupportMail}};
  for (const auto& c : cases) {
    auto* label = about->findChild<QLabel*>(c.label);
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << c.label;
    EXPECT_EQ(label->text(), c.text) << c.label;
    // Only labels that carry a tooltip get the extra check of the tip's text.
    if (label->toolTip().isEmpty()) continue;
    EXPECT_EQ(QTextDocumentFragment::fromHtml(label->toolTip()).toPlainText(), c.text) << c.label;
  }
  about->close();
}

TEST_F(AboutBox, TilesAreStackedInDesignOrder) {
  // Later parts lie on top where tiles overlap.
  const QImage image = FAbout->grab().toImage();
  // Each pixel lies where two tiles overlap, so the expected colour is the one of the tile stacked
  // on top.
  EXPECT_EQ(image.pixel(5, 174), ToQColor(0xF7DFCA).rgb());    // yellow over blue
  EXPECT_EQ(image.pixel(140, 112), ToQColor(0xF7DFCA).rgb());  // yellow over violet
  EXPECT_EQ(image.pixel(150, 230), ToQColor(0xFFAC59).rgb());  // red over light red
}

// Every pass calls SetUp() for a fresh box, because the click before it has closed and deleted the
// previous one.
TEST_F(AboutBox, ClicksOnTilesAndTextsClose) {
  for (const char* name : {"lblGreen", "lblGray", "lblProgName", "lblLows"}) {
    SetUp();
    QTest::mouseClick(Part(name), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(Gone()) << name;
  }
  SetUp();
  // (1,1) lies in the border ring, outside every child, so this click reaches the form itself.
  QTest::mouseClick(FAbout, Qt::LeftButton, {}, QPoint(1, 1));  // the bare border
  EXPECT_TRUE(Gone());
}

// Clicks on the icon and on Bevel1 must neither close the box nor open anything, so only two URLs
// are expected.
TEST_F(AboutBox, LinksOpenAndLeaveTheBoxOpen) {
  QTest::mouseClick(Part("lblSite"), Qt::LeftButton, {}, QPoint(3, 3));
  QTest::mouseClick(Part("lblMail"), Qt::LeftButton, {}, QPoint(3, 3));
  QTest::mouseClick(Part("imgIcon"), Qt::LeftButton, {}, QPoint(3, 3));
  QTest::mouseClick(Part("Bevel1"), Qt::LeftButton, {}, QPoint(3, 1));
  EXPECT_FALSE(Gone());
  ASSERT_EQ(FOpened.size(), 2);
  EXPECT_EQ(FOpened[0], QUrl(kDetails.WebURL));
  // The mail label's click builds a mailto URL from SupportMail.
  EXPECT_EQ(FOpened[1].toString(), "mailto:support@larkspur.example");
  EXPECT_EQ(Part("lblSite")->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(AboutBox, KeysCloseOnlyOnEnterOrEscape) {
  // Return, Enter and Escape each close the box, while the A and Space presses before them must
  // leave it open.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    SetUp();
    QTest::keyClick(FAbout, Qt::Key_A);
    QTest::keyClick(FAbout, Qt::Key_Space);
    EXPECT_FALSE(Gone());
    QTest::keyClick(FAbout, key);
    EXPECT_TRUE(Gone()) << key;
  }
}

// Activating any other window of the program closes the box; `other` is a stack widget and is
// destroyed when the test ends.
TEST_F(AboutBox, AnotherWindowOfTheProgramClosesIt) {
  FAbout->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(FAbout));
  QWidget other;
  other.resize(50, 50);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  EXPECT_TRUE(Gone());
}

TEST(AboutLinks, UnsafeAddressesAreNotOpened) {
  // Each case pairs a web address with an unwanted scheme, no host or no text at all, with a mail
  // address holding query characters, markup or no at sign; no click may open any of them.
  for (const TAboutDetails& details :
       {TAboutDetails{{}, "file:///etc/passwd", "a@b?subject=x"},
        TAboutDetails{{}, "javascript:alert(1)", "a@b&cc=c@d"},
        TAboutDetails{{}, "", "<b>bold</b>@x"}, TAboutDetails{{}, "https://", "no-at-sign"}}) {
    QList<QUrl> opened;
    TfrmAbout about(details);
    // The box lives on the stack, so it must not delete itself when it closes.
    about.setAttribute(Qt::WA_DeleteOnClose, false);
    about.OpenUrl = [&](const QUrl& AUrl) { opened << AUrl; };
    // The click handlers are called directly, so no window has to be shown.
    about.lblSiteClick();
    about.lblMailClick();
    EXPECT_TRUE(opened.isEmpty()) << details.WebURL.toStdString();
    // Shown as plain text, never as markup.
    EXPECT_EQ(about.findChild<QLabel*>("lblMail")->textFormat(), Qt::PlainText);
  }
}

TEST(ShellPictures, TrayImagesAreBuiltIn) {
  // Every index from 0 to kTrayImageCount - 1 gives a 16x16 image; indices outside that range give
  // a null pixmap.
  for (int i = 0; i < kTrayImageCount; ++i) {
    const QPixmap image = TrayImage(i);
    EXPECT_EQ(image.size(), QSize(16, 16)) << i;
  }
  EXPECT_TRUE(TrayImage(-1).isNull());
  EXPECT_TRUE(TrayImage(15).isNull());
  EXPECT_EQ(ProgramIcon(31).size(), QSize(31, 31));
  EXPECT_EQ(ProgramIcon(64).size(), QSize(64, 64));
  EXPECT_EQ(BuiltInPicture("avatar.png").size(), QSize(48, 48));
  EXPECT_EQ(BuiltInPicture("close.png").size(), QSize(16, 16));
}

TEST(ShellPictures, ButtonIconsAreFoundBesideTheProgramWhateverTheCase) {
  // The program directory is set to the parent of the icons folder, so IconsDir() must resolve to
  // the folder beside it; the mixed-case names check that lookup ignores case.
  shell::SetAppDir(QStringLiteral(QUILLORY_SHELL_ICONS_DIR "/.."));
  EXPECT_EQ(QDir(shell::IconsDir()), QDir(QStringLiteral(QUILLORY_SHELL_ICONS_DIR)));
  for (const char* name :
       {"favorite.png",   "retweet.png",   "reply.png",        "Favorite_h.png", "Retweet_h.png",
        "Reply_h.png",    "Copy_h.png",    "UserTweets_h.png", "Unfollow_h.png", "Favorite.png",
        "Retweet.png",    "Reply.png",     "Copy.png",         "UserTweets.png", "Unfollow.png",
        "Favorite_c.png", "Retweet_c.png", "Reply_c.png",      "post.png",       "post_h.png"}) {
    const QString path = shell::IconFile(QString::fromLatin1(name));
    ASSERT_FALSE(path.isEmpty()) << name;
    EXPECT_EQ(QImage(path).size(), QSize(16, 16)) << name;
  }
  EXPECT_TRUE(shell::IconFile("missing.png").isEmpty());
  // Clearing the program directory keeps it from leaking into later tests.
  shell::SetAppDir(QString());
}

// Installed layout: the program sits in prefix/bin, and its icons are in
// prefix/share/quillory/icons.
TEST(ShellPictures, AnInstalledProgramFindsItsIconsInTheDataDirectory) {
  QTemporaryDir prefix;
  const QString icons = prefix.path() + "/share/quillory/icons";
  ASSERT_TRUE(QDir().mkpath(prefix.path() + "/bin") && QDir().mkpath(icons));
  ASSERT_TRUE(
      QFile::copy(QStringLiteral(QUILLORY_SHELL_ICONS_DIR "/post.png"), icons + "/post.png"));
  shell::SetAppDir(prefix.path() + "/bin");
  EXPECT_EQ(shell::IconsDir(), icons);
  // "Post.png" finds the file copied as "post.png".
  EXPECT_EQ(shell::IconFile("Post.png"), icons + "/post.png");
  EXPECT_EQ(shell::LoadIcon("post.png").size(), QSize(16, 16));
  // A portable copy's own icons beside it come first.
  ASSERT_TRUE(QDir().mkpath(prefix.path() + "/bin/icons"));
  // Once bin/icons exists it is used even though it is empty, so LoadIcon no longer finds post.png
  // and throws.
  EXPECT_EQ(shell::IconsDir(), prefix.path() + "/bin/icons");
  EXPECT_THROW(shell::LoadIcon("post.png"), std::runtime_error);
  shell::SetAppDir(QString());
}

TEST(ShellPictures, AuthorPicturesAreCachedPerUser) {
  QTemporaryDir cache;
  // The old value is saved so that it can be put back after ImagesDir() has been checked under the
  // temporary cache directory.
  const QByteArray old = qgetenv("XDG_CACHE_HOME");
  qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
  EXPECT_EQ(shell::ImagesDir(), cache.path() + "/quillory/images");
  qputenv("XDG_CACHE_HOME", old);
}

}  // namespace
