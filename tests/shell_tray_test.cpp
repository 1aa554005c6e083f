// The tray controller and the post window on Qt's offscreen platform: the menu, the accounts
// built from the registry, start-up without a usable deployment, suspend, the post window's
// counter and emptying; and, against the sandbox, polling into cards, failures and recovery.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "About.h"
#include "Twitter.h"
#include "Twitter_TokenStore.h"
#include "error_display.h"
#include "link_edit.h"
#include "picture_button.h"
#include "support/shell_test_support.h"
#include "uMain.h"
#include "uPostTweet.h"
#include "uTweet.h"

using namespace quillory::shell;
using quillory::test::findPart;
using quillory::test::findWindow;

namespace {

// Registering the Qt environment in a namespace-scope initialiser makes it part of static
// initialisation, so it is in place before any test in this file runs; gtest takes ownership of
// the object.
const auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new quillory::test::QtEnvironment);

// A presenter that fails the test if a sign-in window would open.
class NoSignIn : public quillory::TTwitterLoginPresenter {
 public:
  // Any path that would show the sign-in page records a non-fatal failure and carries on with a
  // default-constructed result, so the test still reaches its own checks.
  quillory::TTwitterLoginResult ShowLoginPage(const quillory::TTwitterLoginPage&) override {
    ADD_FAILURE() << "no sign-in window expected";
    return {};
  }
};

// Each test gets a fresh temporary directory, and every file the program is pointed at lies inside
// it, so runs do not see one another's settings or accounts.
class TrayTest : public ::testing::Test {
 protected:
  // Builds options whose deployment text is the given string. It also sets the registry, settings
  // file, autostart entry and executable to paths under the temporary directory, and sets a
  // presenter that fails the test if sign-in is tried.
  TMainOptions Options(const std::string& deployment) {
    TMainOptions options;
    options.DeploymentFile = std::filesystem::path(tmp.path().toStdString()) / "deployment.ini";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // TfrmMain can read the file.
    std::ofstream(options.DeploymentFile) << deployment;
    options.RegistryFile = RegistryFile();
    options.Settings.IniFile = std::filesystem::path(tmp.path().toStdString()) / "larkspur.ini";
    options.Settings.AutostartEntry =
        std::filesystem::path(tmp.path().toStdString()) / "autostart" / "larkspur.desktop";
    options.Settings.Executable = (std::filesystem::path(tmp.path().toStdString()) / "larkspur");
    options.Presenter = std::make_unique<NoSignIn>();
    return options;
  }
  // Both the helpers and the program use this one path, which is how accounts written by Accounts
  // reach the program.
  std::filesystem::path RegistryFile() const {
    return std::filesystem::path(tmp.path().toStdString()) / "registry.db";
  }
  // The program's account list, as another copy of the program would have left it.
  void Accounts(const std::vector<std::pair<std::string, int>>& accounts) {
    // A non-negative value writes only the account's Active value, for example {"anna", 1}. A -1
    // stores a token with no Active value, for example {"carl", -1} gives token "t-carl" and
    // secret "s-carl".
    quillory::TTwitterTokenRegistry registry(RegistryFile(), {});
    registry.SetPath(TfrmMain::kAccountsPath);
    for (const auto& [name, active] : accounts) {
      if (active >= 0) {
        registry.WriteActive(name, active);
      } else {
        quillory::TTwitterUserToken token;
        token.Username = name;
        token.Token = "t-" + name;
        token.TokenSecret = "s-" + name;
        registry.StoreToken(token);
      }
    }
  }

  quillory::test::ProgramDir dir;
  QTemporaryDir tmp;
};

// The expected shape of one menu entry. For separators only the separator flag is compared.
struct Item {
  const char* name;
  const char* caption;
  int image;  // -1: none
  bool separator;
  bool submenu;
};

// Compares the menu's actions in order against the list. Because the size check is an ASSERT
// inside a void helper, a mismatch returns from this helper only and the calling test goes on.
void ExpectItems(QMenu* menu, std::initializer_list<Item> expected) {
  const QList<QAction*> actions = menu->actions();
  ASSERT_EQ(actions.size(), static_cast<qsizetype>(expected.size()))
      << menu->objectName().toStdString();
  std::size_t i = 0;
  for (const Item& e : expected) {
    QAction* a = actions[static_cast<qsizetype>(i++)];
    SCOPED_TRACE(e.caption);
    EXPECT_EQ(a->isSeparator(), e.separator);
    if (e.separator) continue;
    EXPECT_EQ(a->text(), QString::fromLatin1(e.caption));
    EXPECT_EQ(a->menu() != nullptr, e.submenu);
    // A submenu's name is carried by its QMenu, not by the action that shows it, so the name is
    // read from whichever object holds it.
    const QObject* named = a->menu() ? static_cast<QObject*>(a->menu()) : a;
    EXPECT_EQ(named->objectName(), QString::fromLatin1(e.name));
    // Entries without an imageIndex property give an invalid QVariant and are compared as -1.
    const QVariant image = a->property("imageIndex");
    EXPECT_EQ(image.isValid() ? image.toInt() : -1, e.image);
  }
}

// An empty ApiKey and no accounts: the menu is built in full even though the program cannot
// connect.
TEST_F(TrayTest, MenuStructureAndCaptions) {
  TfrmMain frmMain(Options("[Application]\nApiKey=\n"));
  frmMain.FormCreate();
  ExpectItems(findPart<QMenu>(frmMain, "pmTray"), {{"miSuspend", "Active", 6, false, false},
                                                   {"miShowLast", "Show", -1, false, true},
                                                   {"N1", "", -1, true, false},
                                                   {"miAccount", "Accounts", 13, false, true},
                                                   {"miSettings", "Settings", 11, false, false},
                                                   {"miVisit", "Visit", -1, false, true},
                                                   {"miAbout", "About", 12, false, false},
                                                   {"N3", "", -1, true, false},
                                                   {"miQuit", "Quit", 14, false, false}});
  ExpectItems(findPart<QMenu>(frmMain, "miShowLast"),
              {{"miLastTweet", "Last Tweet", -1, false, false},
               {"mi3LastTweets", "3 Last Tweets", -1, false, false},
               {"mi5LastTweets", "5 Last Tweets", -1, false, false}});
  ExpectItems(findPart<QMenu>(frmMain, "miVisit"),
              {{"miPageonFacebook", "Page on Facebook", 4, false, false},
               {"miFollowUs", "Follow Us on Twitter", 3, false, false},
               {"miHelp", "Online Help", -1, false, false},
               {"N4", "", -1, true, false},
               {"miVisitTweeter", "Twitter", -1, false, false}});
  // No accounts: only the separator and "Add an Account".
  ExpectItems(findPart<QMenu>(frmMain, "miAccount"),
              {{"N2", "", -1, true, false}, {"miAddAccount", "Add an Account", 7, false, false}});
  // Captions are shown exactly as set.
  for (QAction* a : findPart<QMenu>(frmMain, "pmTray")->actions())
    EXPECT_FALSE(a->text().contains('&'));

  // Suspend toggles. The first click gives the caption "Suspended" and image 5, and the second
  // restores "Active" with image 6.
  frmMain.miSuspendClick();
  EXPECT_TRUE(frmMain.Suspended());
  EXPECT_EQ(findPart<QAction>(frmMain, "miSuspend")->text(), "Suspended");
  EXPECT_EQ(findPart<QAction>(frmMain, "miSuspend")->property("imageIndex").toInt(), 5);
  frmMain.miSuspendClick();
  EXPECT_EQ(findPart<QAction>(frmMain, "miSuspend")->text(), "Active");
  EXPECT_EQ(findPart<QAction>(frmMain, "miSuspend")->property("imageIndex").toInt(), 6);
}

// The poll clock rests while the program is suspended, rather than ticking for nothing, and runs
// again at the same pace once it is active.
TEST_F(TrayTest, ThePollClockRestsWhileSuspended) {
  // The timer is expected to stop outright on suspend and restart on resume at the same 30000 ms
  // interval.
  TfrmMain frmMain(Options("[Application]\nApiKey=\n"));
  frmMain.FormCreate();
  auto* clock = findPart<QTimer>(frmMain, "tmrCheckFeed");
  auto* suspend = findPart<QAction>(frmMain, "miSuspend");
  ASSERT_TRUE(clock && suspend);
  EXPECT_TRUE(clock->isActive());
  suspend->trigger();
  EXPECT_TRUE(frmMain.Suspended());
  EXPECT_FALSE(clock->isActive());
  suspend->trigger();
  EXPECT_FALSE(frmMain.Suspended());
  EXPECT_TRUE(clock->isActive());
  EXPECT_EQ(clock->interval(), 30000);
}

TEST_F(TrayTest, AnEmptyConsumerKeyShowsTheErrorImage) {
  // The deployment has an empty consumer key and a service host. The checks below expect error
  // image 1 and a two-line hint after start-up.
  TfrmMain frmMain(Options("[Application]\nApiKey=\n[Service]\nApiHost=127.0.0.1:9\n"));
  frmMain.FormCreate();
  EXPECT_EQ(frmMain.TrayImage(), 1);
  // section('\n', 0, 0) is the first line of the hint; section('\n', 1) is everything after the
  // first newline.
  EXPECT_EQ(frmMain.TrayHint().section('\n', 0, 0), "Error during connecting...");
  EXPECT_TRUE(frmMain.TrayHint().section('\n', 1).startsWith("No consumer key in "))
      << frmMain.TrayHint().toStdString();
  // The popup exists all the same; the settings dialog is built when the menu asks for it.
  EXPECT_NE(findWindow<TfrmTweet>("frmTweet"), nullptr);
  // frmSettings does not exist yet: the dialog is built only when something asks for it.
  EXPECT_EQ(findWindow<TfrmSettings>("frmSettings"), nullptr);
  // Even with the error the poll timer runs at the 30000 ms default.
  EXPECT_TRUE(findPart<QTimer>(frmMain, "tmrCheckFeed")->isActive());
  EXPECT_EQ(findPart<QTimer>(frmMain, "tmrCheckFeed")->interval(), 30000);
}

// Each case writes a registry, starts the program and compares the account submenus in order. The
// cases expect the list to be sorted by name: "bert" then "anna" is listed as anna, bert. Only
// Active=1 is checked, so Active=2 is not. When two are active, the first in the list is signed
// in.
TEST_F(TrayTest, AccountItemsFromTheRegistry) {
  struct Case {
    const char* title;
    std::vector<std::pair<std::string, int>> accounts;  // -1: a token but no "Active"
    std::vector<std::pair<const char*, bool>> items;    // caption, checked
    const char* signedIn;
  } cases[] = {
      {"none", {}, {}, ""},
      {"one active", {{"anna", 1}, {"bert", 0}}, {{"anna", true}, {"bert", false}}, "anna"},
      {"two active", {{"bert", 1}, {"anna", 1}}, {{"anna", true}, {"bert", true}}, "anna"},
      {"Active missing", {{"carl", -1}, {"anna", 2}}, {{"anna", false}, {"carl", false}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // The registry file is shared by all cases, so it is removed first to keep accounts from an
    // earlier case out of this one.
    QFile::remove(QString::fromStdString(RegistryFile().string()));
    Accounts(c.accounts);
    TfrmMain frmMain(Options("[Application]\nApiKey=\n"));
    frmMain.FormCreate();
    const QList<QMenu*> items = frmMain.AccountItems();
    ASSERT_EQ(items.size(), static_cast<qsizetype>(c.items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
      const auto& [caption, checked] = c.items[static_cast<std::size_t>(i)];
      EXPECT_EQ(items[i]->title(), caption);
      EXPECT_EQ(items[i]->objectName(), QStringLiteral("mi") + caption);
      EXPECT_EQ(items[i]->menuAction()->isChecked(), checked);
      // Activate is disabled exactly for the checked, already active account.
      EXPECT_EQ(TfrmMain::ActivateItem(items[i])->text(), "Activate");
      EXPECT_EQ(TfrmMain::ActivateItem(items[i])->isEnabled(), !checked);
      EXPECT_EQ(TfrmMain::RemoveItem(items[i])->text(), "Remove");
      EXPECT_EQ(TfrmMain::RemoveItem(items[i])->property("imageIndex").toInt(), 10);
    }
    EXPECT_EQ(frmMain.Username(), c.signedIn);
    // After the accounts: a separator, then "Add an Account".
    const QList<QAction*> all = findPart<QMenu>(frmMain, "miAccount")->actions();
    // The last two actions are the separator and "Add an Account"; this relies on the menu always
    // holding at least those two.
    EXPECT_TRUE(all[all.size() - 2]->isSeparator());
    EXPECT_EQ(all.last(), findPart<QAction>(frmMain, "miAddAccount"));
  }
}

// An account on another server is listed with its server, and "Activate" signs in that very
// account (its name at its server), not another of the same name.
TEST_F(TrayTest, AnAccountElsewhereIsNamedWithItsServerAndActivatedAsItself) {
  // Error messages are collected here instead of being shown. The display is reset to nullptr at
  // the end so later tests get the default again.
  std::vector<std::string> errors;
  quillory::shell::SetErrorDisplay(
      [&](const std::string& AMessage) { errors.push_back(AMessage); });
  // Two accounts share the name "anna"; the second carries a server after '@'.
  Accounts({{"anna", 1}, {"anna@127.0.0.1:1", 0}});
  TfrmMain frmMain(Options("[Application]\nApiKey=\n"));
  frmMain.FormCreate();
  const QList<QMenu*> items = frmMain.AccountItems();
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0]->title(), "anna");
  // The title spells the server out as "at …", while the object name and AccountName keep the
  // stored form with '@'.
  EXPECT_EQ(items[1]->title(), "anna at 127.0.0.1:1");
  EXPECT_EQ(items[1]->objectName(), "mianna@127.0.0.1:1");
  EXPECT_EQ(TfrmMain::AccountName(items[1]), "anna@127.0.0.1:1");

  // Activating the second entry must move the check mark and sign in that exact stored name, not
  // the plain "anna".
  frmMain.AccountActivateClick(TfrmMain::ActivateItem(items[1]));
  EXPECT_EQ(frmMain.Username(), "anna@127.0.0.1:1");
  EXPECT_TRUE(items[1]->menuAction()->isChecked());
  EXPECT_FALSE(items[0]->menuAction()->isChecked());
  // The sign-in runs on the client thread, so the test waits for the queue to empty. Call is
  // expected to have run the lambda by the time it returns, since account is read right after.
  ASSERT_TRUE(QTest::qWaitFor([&] { return frmMain.Client().Pending() == 0; }, 20000));
  std::string account;
  frmMain.Client().Call([&](quillory::TTwitter& ATwitter, quillory::TTwitterTokenRegistry&) {
    account = ATwitter.Account().Text();
  });
  EXPECT_EQ(account, "anna@127.0.0.1:1");
  // Nothing answers there: the user is told, in words.
  ASSERT_EQ(errors.size(), 1u);
  // The server part names a host and port that the test expects nothing to answer on, so exactly
  // one message is expected and it must not be empty.
  EXPECT_FALSE(errors.front().empty());
  quillory::shell::SetErrorDisplay(nullptr);
}

TEST_F(TrayTest, RemovingAnAccountDeletesItsItemAndKey) {
  Accounts({{"anna", 1}, {"bert", 0}});
  TfrmMain frmMain(Options("[Application]\nApiKey=\n"));
  frmMain.FormCreate();
  // Index 0 is "anna", the active account. Removal drops its menu entry and key at once.
  frmMain.AccountRemoveClick(TfrmMain::RemoveItem(frmMain.AccountItems()[0]));
  ASSERT_EQ(frmMain.AccountItems().size(), 1);
  EXPECT_EQ(frmMain.AccountItems()[0]->title(), "bert");
  // The registry is written on the client thread.
  ASSERT_TRUE(QTest::qWaitFor([&] { return frmMain.Client().Pending() == 0; }, 20000));
  std::string clientUser;
  frmMain.Client().Call([&](quillory::TTwitter& ATwitter, quillory::TTwitterTokenRegistry&) {
    clientUser = ATwitter.Username();
  });
  // The signed-in user on the client and in the interface stays "anna" even though its registry
  // entry is gone.
  EXPECT_EQ(clientUser, "anna");  // the client keeps its user
  EXPECT_EQ(frmMain.Username(), "anna");
  quillory::TTwitterTokenRegistry registry(RegistryFile(), {});
  registry.SetPath(TfrmMain::kAccountsPath);
  EXPECT_EQ(registry.AccountNames(), std::vector<std::string>{"bert"});
}

TEST_F(TrayTest, SuspendedOrSignedOutTicksDoNothing) {
  // "anna" has an Active value but no token, so start-up ends on error image 1.
  Accounts({{"anna", 1}});
  TfrmMain frmMain(Options("[Application]\nApiKey=\n"));
  frmMain.FormCreate();
  ASSERT_EQ(frmMain.TrayImage(), 1);
  frmMain.miSuspendClick();
  // A tick while suspended must leave the image at 1, showing that no new sign-in was tried.
  frmMain.tmrCheckFeedTimer();  // would otherwise try to sign in again
  EXPECT_EQ(frmMain.TrayImage(), 1);
}

// Quit ends the program at once whatever is open, and the settings are written as it quits.
TEST_F(TrayTest, QuitEndsTheProgramWhateverIsOnScreen) {
  using Open = std::function<void(TfrmMain&)>;
  // Each case opens something before Quit fires 200 ms into the main loop. The colour picker and
  // the error box are deferred with zero-delay timers so they open only once runMainLoop is
  // running.
  const struct Case {
    const char* title;
    Open open;
  } cases[] = {
      {"nothing", [](TfrmMain&) {}},
      {"the popup fading in",
       [](TfrmMain&) {
         TTweetCardData tweet;
         tweet.ID = 1;
         findWindow<TfrmTweet>("frmTweet")->ShowTweet(tweet);
       }},
      {"post window, settings and about box",
       [](TfrmMain& m) {
         m.TrayIconClick();
         m.miSettingsClick();
         m.miAboutClick();
       }},
      {"the colour picker",
       [](TfrmMain& m) {
         // The settings dialog serves as the timer's context object. It exists because
         // SettingsDialog() below builds it before this case runs.
         QTimer::singleShot(0, findWindow<TfrmSettings>("frmSettings"),
                            [&m] { m.SettingsDialog().plColorClick(); });
       }},
      {"an error box",
       [](TfrmMain& m) {
         QTimer::singleShot(0, &m, [] { quillory::shell::ShowErrorMessage("refused"); });
       }},
  };
  const std::filesystem::path ini =
      std::filesystem::path(tmp.path().toStdString()) / "larkspur.ini";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::filesystem::remove(ini);
    TfrmMain frmMain(Options("[Application]\nApiKey=\n"));
    frmMain.FormCreate();
    TfrmPostTweet post(nullptr);
    frmMain.SetPostWindow(&post);
    // Setting the colour through the dialog gives a value that must appear in the file after
    // quitting, as TweetWind=$123456.
    frmMain.SettingsDialog().SetPopupColor(0x00123456);
    c.open(frmMain);
    QTimer::singleShot(200, findPart<QAction>(frmMain, "miQuit"), &QAction::trigger);
    EXPECT_EQ(quillory::test::runMainLoop(), 0);
    // Quitting stops the poll timer.
    EXPECT_FALSE(findPart<QTimer>(frmMain, "tmrCheckFeed")->isActive());
    std::ifstream file(ini);
    const std::string written((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
    EXPECT_NE(written.find("TweetWind=$123456"), std::string::npos) << written;
    // miAboutClick leaves a top-level TfrmAbout. It is deleted here so the next case starts with
    // none.
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (qobject_cast<quillory::shell::TfrmAbout*>(w)) delete w;
    }
  }
}

// A run that never opens the settings dialog uses the file's values and writes them back at
// quit as the dialog would have: a position the list does not have as none.
TEST_F(TrayTest, WithoutTheDialogTheSettingsFileIsUsedAndKept) {
  const std::filesystem::path ini =
      std::filesystem::path(tmp.path().toStdString()) / "larkspur.ini";
  // The file holds a comment, an unrelated section, a colour with leading zeros and a CheckTweets
  // value of 9. The test treats 9 as a list position the dialog does not offer.
  std::ofstream(ini) << "; mine\n[General]\nTweetWind=$00ABCDEF\nCheckTweets=9\n[Other]\nA=1\n";
  {
    TfrmMain frmMain(Options("[Application]\nApiKey=\n"));
    frmMain.FormCreate();
    // With CheckTweets=9 the interval stays at the 30000 ms default, while the colour is taken
    // from the file.
    EXPECT_EQ(findPart<QTimer>(frmMain, "tmrCheckFeed")->interval(), 30000);
    EXPECT_EQ(findWindow<TfrmTweet>("frmTweet")->Color(), 0x00ABCDEFu);
    QTimer::singleShot(0, findPart<QAction>(frmMain, "miQuit"), &QAction::trigger);
    EXPECT_EQ(quillory::test::runMainLoop(), 0);
    EXPECT_EQ(findWindow<TfrmSettings>("frmSettings"), nullptr);
  }
  std::ifstream file(ini);
  const std::string written((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
  // After quit the comment and the other section survive. The colour is written without leading
  // zeros, and the unknown position 9 comes back as -1.
  for (const char* kept : {"; mine", "TweetWind=$ABCDEF\nCheckTweets=-1\n", "[Other]\nA=1"}) {
    EXPECT_NE(written.find(kept), std::string::npos) << kept << " in " << written;
  }
}

// The interval chosen in the dialog is written for the next start; this run keeps its own.
TEST_F(TrayTest, AnIntervalChangeTakesEffectAtTheNextStart) {
  // Both runs share one temporary directory and so one settings file, which is how run 1 sees what
  // run 0 chose.
  for (int run = 0; run < 2; ++run) {
    TfrmMain frmMain(Options("[Application]\nApiKey=\n"));
    frmMain.FormCreate();
    // Run 0 starts at the 30000 ms default. After run 0 picks list index 3, run 1 starts at 120000
    // ms.
    EXPECT_EQ(findPart<QTimer>(frmMain, "tmrCheckFeed")->interval(), run == 0 ? 30000 : 120000);
    frmMain.SettingsDialog().findChild<QComboBox*>("cbCheckTweets")->setCurrentIndex(3);
    // Picking a new interval does not change the timer of the running program.
    EXPECT_EQ(findPart<QTimer>(frmMain, "tmrCheckFeed")->interval(), run == 0 ? 30000 : 120000);
    QTimer::singleShot(0, findPart<QAction>(frmMain, "miQuit"), &QAction::trigger);
    EXPECT_EQ(quillory::test::runMainLoop(), 0);
  }
}

TEST_F(TrayTest, TheAboutBoxNamesTheMakerOfTheDeployment) {
  TfrmMain frmMain(Options("[Application]\nApiKey=\n[Maker]\nCopyright=Made by <b>Larkspur</b>\n"));
  frmMain.FormCreate();
  frmMain.miAboutClick();
  quillory::shell::TfrmAbout* about = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* a = qobject_cast<quillory::shell::TfrmAbout*>(w)) about = a;
  }
  ASSERT_NE(about, nullptr);
  auto* line = about->findChild<QLabel*>("lblCopyright");
  EXPECT_EQ(line->text(), "Made by <b>Larkspur</b>");
  // PlainText makes the tags appear literally rather than as bold text.
  EXPECT_EQ(line->textFormat(), Qt::PlainText);
  delete about;
}

class PostWindowTest : public ::testing::Test {
 protected:
  quillory::test::ProgramDir dir;
  // The window gets a default-constructed post action; these tests never post through it.
  TfrmPostTweet window{TPostAction()};
};

TEST_F(PostWindowTest, CounterAndEmptyingAtEveryShow) {
  EXPECT_EQ(window.windowTitle(), "Post Tweet");
  EXPECT_EQ(window.size(), QSize(225, 154));
  window.PlaceAndOpen();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // frameGeometry().right() is x + width - 1, so this places the frame 6 pixels from the right
  // screen edge. The bottom is likewise 38 pixels from the bottom edge.
  EXPECT_EQ(window.frameGeometry().right(), screen.width() - 6 - 1);
  EXPECT_EQ(window.frameGeometry().bottom(), screen.height() - 38 - 1);
  // The counter shows 140 minus the text length: "hello" gives 135 and 141 characters give -1.
  EXPECT_EQ(window.lblChars->text(), "140");
  EXPECT_FALSE(window.imgPost->pixmap().isNull());
  EXPECT_EQ(window.imgPost->Hint(), "Click to Post Tweet");

  QTest::keyClicks(window.rePostTweet, "hello");
  EXPECT_EQ(window.lblChars->text(), "135");
  EXPECT_EQ(window.lblChars->palette().color(QPalette::WindowText), QColor(0, 0, 0x80));
  // A tray click while open only moves it back and activates it: the text stays.
  window.PlaceAndOpen();
  EXPECT_EQ(window.rePostTweet->toPlainText(), "hello");
  // Closed without posting and opened again: empty, 140 in navy.
  window.close();
  window.PlaceAndOpen();
  EXPECT_EQ(window.rePostTweet->toPlainText(), "");
  EXPECT_EQ(window.lblChars->text(), "140");

  window.rePostTweet->setPlainText(QString(141, 'x'));
  EXPECT_EQ(window.lblChars->text(), "-1");
  // A negative count is drawn in red, against navy for counts that are in range.
  EXPECT_EQ(window.lblChars->palette().color(QPalette::WindowText), QColor(0xFF, 0, 0));
  // Enter is a line break, not a post.
  window.rePostTweet->clear();
  QTest::keyClicks(window.rePostTweet, "a");
  // Return adds a newline, so "a\n" is two units and the counter reads 138, with the window still
  // open.
  QTest::keyClick(window.rePostTweet, Qt::Key_Return);
  EXPECT_EQ(window.rePostTweet->toPlainText(), "a\n");
  EXPECT_EQ(window.lblChars->text(), "138");
  EXPECT_TRUE(window.isVisible());
  // UTF-16 code units: a character outside the basic plane counts twice.
  window.rePostTweet->setPlainText(QString::fromUtf8("\xF0\x9F\x98\x80"));
  EXPECT_EQ(window.lblChars->text(), "138");
}

// A post that fails after the window lost the activation (and so hid) brings it back with the
// text and the reason.
TEST(PostWindow, AFailureAfterHidingOpensItAgainWithTheText) {
  quillory::test::ProgramDir dir;
  quillory::shell::TActionDone answer;
  // The action keeps the completion callback instead of answering, so the test decides when and
  // how the post ends.
  TfrmPostTweet window([&](const std::string&, const std::string&,
                           quillory::shell::TActionDone ADone) { answer = std::move(ADone); });
  window.PlaceAndOpen();
  window.rePostTweet->setPlainText("kept <b>as typed</b>");
  window.imgPostClick();
  ASSERT_TRUE(answer);
  // The window is hidden before the answer arrives, as it would be after losing activation.
  window.hide();
  answer(false, "refused");
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.rePostTweet->toPlainText(), "kept <b>as typed</b>");
  // The reason is shown after the prefix "Not posted: ", and the text keeps its markup as typed.
  EXPECT_EQ(window.PostError(), "Not posted: refused");
}

TEST_F(PostWindowTest, HoverIconsAndLinks) {
  window.PlaceAndOpen();
  const auto shown = [&] {
    return window.imgPost->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
  };
  // Read as a picture on screen is, so that semi-transparent pixels compare alike.
  const auto icon = [](const char* name) {
    return QPixmap(quillory::shell::IconFile(name))
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
  };
  // Hover shows post_h.png and leaving restores post.png.
  window.imgPostMouseEnter();
  EXPECT_EQ(shown(), icon("post_h.png"));
  window.imgPostMouseLeave();
  EXPECT_EQ(shown(), icon("post.png"));
  window.rePostTweet->setPlainText("read www.example.org today");
  int start = 0;
  int length = 0;
  // "read " is 5 characters, so offset 8 lies inside the link. LinkAt should report the whole link
  // as starting at 5 with length 15.
  ASSERT_TRUE(window.rePostTweet->LinkAt(8, &start, &length));
  EXPECT_EQ(window.rePostTweet->toPlainText().mid(start, length), "www.example.org");
}

}  // namespace
