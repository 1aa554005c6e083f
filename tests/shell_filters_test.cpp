// The filters on the real client thread against the sandbox: muted words in German and Japanese
// keep tweets from the interface while SinceID moves past them, "Show" replays only what passes,
// a change in the settings takes effect at the next poll, a repeat of a seen tweet stays back,
// replies to strangers are known from the people the account follows, and a mention among many
// new tweets is shown on its own, outside the digest.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "Twitter.h"
#include "Twitter_Data.h"
#include "Twitter_TokenStore.h"
#include "client_records.h"
#include "sandbox_client.h"
#include "support/sandbox_program.h"
#include "support/sandbox_signin.h"
#include "support/shell_test_support.h"
#include "uMain.h"
#include "uTweet.h"

using namespace quillory::shell;
using quillory::test::findPart;
using quillory::test::findWindow;

namespace {

const auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new quillory::test::QtEnvironment);

class FiltersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    info = quillory::test::loadSandbox();
    admin = std::make_unique<quillory::test::SandboxAdmin>(info);
    admin->reset();
  }

  // The program signed in, with the settings file holding AIni.
  void Start(const std::string& AIni = {}) {
    TMainOptions options = quillory::test::sandboxProgramOptions(
        info, std::filesystem::path(tmp.path().toStdString()));
    if (!AIni.empty()) std::ofstream(options.Settings.IniFile) << AIni;
    options.Presenter =
        std::make_unique<quillory::test::SandboxSignIn>(info, info.user, info.password);
    frmMain = std::make_unique<TfrmMain>(std::move(options));
    frmMain->FormCreate();
    Settle();
    ASSERT_EQ(frmMain->TrayImage(), tiTrayNormal) << frmMain->LastError();
    popup().hide();
  }

  void Poll() {
    frmMain->tmrCheckFeedTimer();
    Settle();
    ASSERT_EQ(frmMain->TrayImage(), tiTrayNormal) << frmMain->LastError();
  }

  void Settle() {
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return frmMain->Client().Pending() == 0 && !frmMain->Busy(); }, 60000));
  }

  TfrmTweet& popup() { return *findWindow<TfrmTweet>("frmTweet"); }

  std::vector<std::string> CardTexts() {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < popup().CardCount(); ++i)
      texts.push_back(popup().Card(i)->Tweet().Msg);
    return texts;
  }

  // The client's SinceID, and the id and text of its newest stored tweet.
  struct TNewest {
    std::int64_t Since = 0;
    std::int64_t ID = 0;
    std::string Msg;
  };
  TNewest Newest() {
    TNewest newest;
    frmMain->Client().Call([&](quillory::TTwitter& ATwitter, quillory::TTwitterTokenRegistry&) {
      const quillory::TTwitterTimeline& following = ATwitter.Timelines().Following();
      newest.Since = following.SinceID();
      if (const quillory::TTwitterTweet* tweet = following.Tweets(following.TweetCount() - 1)) {
        newest.ID = TweetID(*tweet);
        newest.Msg = tweet->Msg();
      }
    });
    return newest;
  }

  QString TrayToolTip() { return findPart<QSystemTrayIcon>(*frmMain, "TrayIcon")->toolTip(); }

  const std::string pid = std::to_string(::getpid());
  quillory::test::ProgramDir dir;
  QTemporaryDir tmp;
  quillory::test::SandboxInfo info;
  std::unique_ptr<quillory::test::SandboxAdmin> admin;
  std::unique_ptr<TfrmMain> frmMain;
};

// Tweets delivered to the client thread's timeline as a fetch delivers them, oldest first: each an
// object's members after its id and time.
void Deliver(quillory::TTwitter& ATwitter, const std::vector<std::string>& AMembers) {
  quillory::TTwitterTimeline& following = ATwitter.Timelines().Following();
  const std::int64_t base = following.SinceID() + 1;
  std::string json = "[";
  for (std::size_t i = AMembers.size(); i-- > 0;) {
    if (json.size() > 1) json += ',';
    json += R"({"id":)" + std::to_string(base + static_cast<std::int64_t>(i)) +
            R"(,"created_at":"Tue Dec 15 05:29:12 +0000 2026",)" + AMembers[i] + "}";
  }
  quillory::TTwitterParser().ParseTimeline(
      json + "]",
      [&](quillory::TTwitterTimelines AKind, std::unique_ptr<quillory::TTwitterTweet> ATweet) {
        following.HandleTweet(AKind, std::move(ATweet));
      },
      quillory::ttFollowing);
}

TEST_F(FiltersTest, MutedWordsInGermanAndJapaneseKeepTweetsFromTheInterface) {
  Start("[Filters]\nMutedWords=bahn,東京\n");
  const std::string kept = "Am Bahnhof ist es kalt " + pid;
  ASSERT_EQ(admin->makeTweetBy(info.user, "ada_lovelace", kept), 1);
  ASSERT_EQ(admin->makeTweetBy(info.user, "zoe_mueller", "Die BAHN streikt heute " + pid), 1);
  const std::string tokyo = "東京タワーに行った " + pid;
  ASSERT_EQ(admin->makeTweetBy(info.user, "yuki_tanaka", tokyo), 1);
  Poll();
  EXPECT_EQ(CardTexts(), std::vector<std::string>{kept});
  // Past them all: the next poll does not fetch them again.
  const TNewest newest = Newest();
  EXPECT_EQ(newest.Msg, tokyo);
  EXPECT_EQ(newest.Since, newest.ID);
  EXPECT_EQ(frmMain->FilteredCount(), 2u);
  EXPECT_TRUE(TrayToolTip().endsWith("<br>\n2 tweets filtered</p>")) << TrayToolTip().toStdString();
  EXPECT_FALSE(frmMain->TrayHint().contains("filtered"));

  // "Show" replays the newest that pass; SinceID stays.
  popup().hide();
  frmMain->ShowLastTweets(1);
  Settle();
  EXPECT_EQ(CardTexts(), std::vector<std::string>{kept});
  EXPECT_EQ(Newest().Since, newest.ID);
  Poll();
  EXPECT_EQ(popup().CardCount(), 1u);
  EXPECT_EQ(frmMain->FilteredCount(), 2u);
}

TEST_F(FiltersTest, AChangeInTheSettingsTakesEffectAtTheNextPoll) {
  Start();
  TfrmSettings& settings = frmMain->SettingsDialog();
  auto* people = findPart<QPlainTextEdit>(settings, "meMutedPeople");
  ASSERT_NE(people, nullptr);
  people->setPlainText("@Ada_Lovelace");
  settings.ApplyFilters();
  ASSERT_EQ(admin->makeTweetBy(info.user, "ada_lovelace", "Muted now " + pid), 1);
  const std::string kept = "Still heard " + pid;
  ASSERT_EQ(admin->makeTweetBy(info.user, "zoe_mueller", kept), 1);
  Poll();
  EXPECT_EQ(CardTexts(), std::vector<std::string>{kept});
  EXPECT_EQ(frmMain->FilteredCount(), 1u);
  EXPECT_TRUE(TrayToolTip().endsWith("<br>\n1 tweet filtered</p>")) << TrayToolTip().toStdString();
  // Written at once, not only at quit.
  EXPECT_EQ(readSettingsFile(frmMain->SettingsDialog().Locations().IniFile).Filters.MutedPeople,
            std::vector<std::string>{"@Ada_Lovelace"});
}

// The people the account follows come from the service after the sign-in; a reply to someone
// else is kept back, one to the account itself or to someone it follows is shown.
TEST_F(FiltersTest, RepliesToStrangersAreKnownFromWhomTheAccountFollows) {
  Start("[Filters]\nHideRepliesToStrangers=1\n");
  std::int64_t followed = 0;
  frmMain->Client().Call([&](quillory::TTwitter& ATwitter, quillory::TTwitterTokenRegistry&) {
    const auto ids = ATwitter.FriendsIds(info.user);
    ASSERT_TRUE(ids && !ids->empty());
    followed = ids->front();
    std::vector<std::string> replies;
    for (const std::int64_t to : {followed, info.userId, std::int64_t{987654321}}) {
      replies.push_back(R"("text":"reply to )" + std::to_string(to) +
                        R"(","in_reply_to_status_id":1,"in_reply_to_user_id":)" +
                        std::to_string(to) +
                        R"(,"user":{"id":20000001,"screen_name":"ada_lovelace"})");
    }
    Deliver(ATwitter, replies);
  });
  ASSERT_NE(followed, 0);
  Poll();
  EXPECT_EQ(CardTexts(), (std::vector<std::string>{"reply to " + std::to_string(info.userId),
                                                   "reply to " + std::to_string(followed)}));
  EXPECT_EQ(frmMain->FilteredCount(), 1u);
}

// A repeat of a tweet already held, the original or another repeat of it, does not pop up again,
// with no filter set.
TEST_F(FiltersTest, ARepeatOfASeenTweetNeverPopsUpAgain) {
  Start();
  frmMain->Client().Call([&](quillory::TTwitter& ATwitter, quillory::TTwitterTokenRegistry&) {
    const std::string base = std::to_string(ATwitter.Timelines().Following().SinceID() + 1);
    const auto by = [](const char* AName) {
      return std::string(R"("user":{"id":20000001,"screen_name":")") + AName + R"("})";
    };
    const auto repeat = [](const std::string& AOriginal) {
      return R"("retweeted_status":{"id_str":")" + AOriginal +
             R"(","user":{"id":20000027,"screen_name":"yuki_tanaka"}})";
    };
    Deliver(ATwitter,
            {R"("text":"the original",)" + by("yuki_tanaka"),
             R"("text":"RT @yuki_tanaka: the original",)" + by("ada_lovelace") + "," + repeat(base),
             R"("text":"RT @yuki_tanaka: older",)" + by("ada_lovelace") + "," + repeat("77"),
             R"("text":"RT @yuki_tanaka: older again",)" + by("zoe_mueller") + "," + repeat("77")});
  });
  Poll();
  EXPECT_EQ(CardTexts(), (std::vector<std::string>{"RT @yuki_tanaka: older", "the original"}));
  EXPECT_EQ(frmMain->FilteredCount(), 2u);
}

// Many new tweets come as a digest; the mention among them is shown on its own, marked, and not
// counted in the digest.
TEST_F(FiltersTest, AMentionAmongManyIsShownOnItsOwnAndNotInTheDigest) {
  Start();
  // A text of their own: the sandbox's made-up tweets may name the account.
  ASSERT_EQ(admin->makeTweetsSaying(8, info.user, "Nothing for you"), 8);
  const std::string mention = "@" + info.user + " are you coming? " + pid;
  ASSERT_EQ(admin->makeTweetBy(info.user, "ada_lovelace", mention), 1);
  ASSERT_EQ(admin->makeTweetsSaying(2, info.user, "Nothing for you"), 2);
  Poll();
  EXPECT_EQ(frmMain->DigestText(), "10 new tweets while you were away");
  ASSERT_EQ(popup().CardCount(), kDigestShown + 1);
  int mentions = 0;
  for (std::size_t i = 0; i < popup().CardCount(); ++i) {
    const TTweetCardData& card = popup().Card(i)->Tweet();
    EXPECT_EQ(card.Mention, card.Msg == mention) << card.Msg;
    mentions += card.Mention ? 1 : 0;
  }
  EXPECT_EQ(mentions, 1);
  // In the order they came: the two made after it above it, newest on top.
  EXPECT_EQ(popup().Card(2)->Tweet().Msg, mention);
  EXPECT_EQ(frmMain->FilteredCount(), 0u);
}

}  // namespace
