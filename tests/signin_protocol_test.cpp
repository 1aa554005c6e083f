// The sign-in helper's protocol, and the tray's side of it against stand-in helpers that do
// what a broken, slow or foreign helper would.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "Twitter_ProcessLogin.h"
#include "Twitter_SignInProtocol.h"

namespace quillory {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Every fault reported by ShowLoginPage starts with this text.
constexpr const char* kPrefix = "The sign-in window could not be opened: ";

TEST(SignInProtocol, ValuesCannotBreakALine) {
  // The cases include an empty value, line breaks, percent signs, UTF-8 bytes, and an embedded NUL
  // (the length of 8 keeps it).
  const std::string values[] = {
      "",      "plain",   "two words",         "line\nopen\n",
      "100%",  "a+b=c&d", "\xC3\xA9t\xC3\xA9", std::string("nul\0byte", 8),
      "\r\n\t"};
  for (const std::string& value : values) {
    const std::string encoded = signin::EncodeValue(value);
    // An encoded value may not contain a space, CR or LF, because the protocol separates fields by
    // spaces and records by lines.
    EXPECT_EQ(encoded.find_first_of(" \r\n"), std::string::npos) << encoded;
    EXPECT_EQ(signin::DecodeValue(encoded), value);
  }
  // The decoder rejects spaces, cut-short or non-hex escapes, newlines, the %u form and '+'. Each
  // of these yields nullopt, not a partial value.
  for (const char* bad : {"a b", "%", "%4", "%G1", "x\n", "%u0041", "+"}) {
    EXPECT_EQ(signin::DecodeValue(bad), std::nullopt) << bad;
  }
}

TEST(SignInProtocol, RequestReadsBackAsWritten) {
  signin::TSignInRequest sent;
  sent.Page.URL = "https://127.0.0.1:1/oauth/authorize?oauth_token=t&oauth_callback=x";
  sent.ValidURL = sent.Page.URL;
  sent.Page.CallbackURL = "http://localhost/cb";
  sent.Page.Username = "ann";
  // This password contains spaces and newlines shaped like further request lines. Encoding must
  // keep it one value, so it cannot add or override fields.
  sent.Page.Password = "p w\nopen\nusername mallory";
  sent.Page.CAFile = "/tmp/ca file.pem";
  sent.Page.Proxy.SetServer("proxy.local");
  sent.Page.Proxy.SetPort(3128);
  sent.Page.Proxy.SetUsername("pu");
  sent.Page.Proxy.SetPassword("pp");
  sent.Page.Proxy.SetBasicAuthentication(true);
  sent.Page.FormRules = false;

  signin::TRequestReader reader;
  std::istringstream text(signin::FormatRequest(sent));
  std::string line;
  int opened = 0;
  while (std::getline(text, line)) opened += reader.Line(line) ? 1 : 0;
  EXPECT_EQ(opened, 1);
  const signin::TSignInRequest& got = reader.Request();
  EXPECT_EQ(got.Page.URL, sent.Page.URL);
  EXPECT_EQ(got.ValidURL, sent.ValidURL);
  EXPECT_EQ(got.Page.CallbackURL, sent.Page.CallbackURL);
  EXPECT_EQ(got.Page.Username, "ann");
  // EXPECT_TRUE is used instead of EXPECT_EQ, which would print both secrets in a failure message.
  EXPECT_TRUE(got.Page.Password == sent.Page.Password);
  EXPECT_EQ(got.Page.CAFile, sent.Page.CAFile);
  EXPECT_EQ(got.Page.Proxy.Server(), "proxy.local");
  EXPECT_EQ(got.Page.Proxy.Port(), 3128);
  EXPECT_EQ(got.Page.Proxy.Username(), "pu");
  EXPECT_TRUE(got.Page.Proxy.Password() == "pp");
  EXPECT_TRUE(got.Page.Proxy.BasicAuthentication());
  EXPECT_FALSE(got.Page.FormRules);
}

TEST(SignInProtocol, ReaderRefusesAnotherVersionAndBadValues) {
  signin::TRequestReader other;
  // The first line must be the greeting for this protocol version, so a reader for version 1
  // throws on version 2.
  EXPECT_THROW(other.Line("quillory-signin 2"), std::runtime_error);
  signin::TRequestReader bad;
  bad.Line(signin::kGreeting);
  // After the greeting, a value containing a space and a port above 65535 both throw. An unknown
  // key is skipped, and Line returns false.
  EXPECT_THROW(bad.Line("url a b"), std::runtime_error);
  EXPECT_THROW(bad.Line("proxy-port 70000"), std::runtime_error);
  EXPECT_FALSE(bad.Line("something-newer x"));
}

TEST(SignInProtocol, Answers) {
  struct Case {
    const char* line;
    std::optional<signin::TAnswerKind> kind;
    const char* value;
  };
  // Each answer is a keyword, optionally followed by one encoded value. Extra fields, unknown
  // keywords and an empty line do not parse. "authorized " with a trailing space carries an empty
  // value, while "cancelled" takes no value.
  const Case cases[] = {
      {"cancelled", signin::TAnswerKind::Cancelled, ""},
      {"authorized http%3A%2F%2Fh%2Fcb%3Foauth_verifier%3Dv", signin::TAnswerKind::Authorized,
       "http://h/cb?oauth_verifier=v"},
      {"authorized ", signin::TAnswerKind::Authorized, ""},
      {"failed no%20page", signin::TAnswerKind::Failed, "no page"},
      {"code 12%2034", signin::TAnswerKind::Code, "12 34"},
      {"cancelled now", std::nullopt, ""},
      {"authorized a b", std::nullopt, ""},
      {"hello", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const auto answer = signin::ParseAnswer(c.line);
    ASSERT_EQ(answer.has_value(), c.kind.has_value()) << c.line;
    if (!answer) continue;
    EXPECT_EQ(answer->Kind, *c.kind) << c.line;
    EXPECT_EQ(answer->Value, c.value) << c.line;
    // Formatting must reproduce each accepted line exactly, trailing space included. So an
    // Authorized answer keeps its separator even when empty, and a Cancelled answer has none.
    EXPECT_EQ(signin::FormatAnswer(*answer), std::string(c.line) + "\n");
  }
}

// Stand-in helpers: shell scripts in a directory of their own.
class TFakeHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test runs that happen at the same time from sharing
    // scripts.
    FDir = fs::temp_directory_path() / ("quillory-signin-fake-" + std::to_string(::getpid()));
    fs::create_directories(FDir);
  }
  void TearDown() override { fs::remove_all(FDir); }

  std::string Script(const std::string& AName, const std::string& ABody) {
    const fs::path path = FDir / AName;
    std::ofstream(path) << "#!/bin/sh\n" << ABody;
    // Only the owner can read, write and run the script.
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }
  // Builds a path in the directory without creating anything there.
  std::string File(const std::string& AName) const { return (FDir / AName).string(); }
  static std::string Read(const std::string& APath) {
    std::ifstream in(APath);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The password is distinctive, so it can be searched for in everything a helper saw.
  static TTwitterLoginPage Page() {
    TTwitterLoginPage page;
    page.URL = "http://127.0.0.1:9/oauth/authorize?oauth_token=t";
    page.CallbackURL = "http://localhost/cb";
    page.Username = "ann";
    page.Password = "s3cr3t-pa55";
    return page;
  }

  // What ShowLoginPage threw; empty when it returned.
  static std::string Failure(TTwitterProcessLogin& APresenter) {
    try {
      APresenter.ShowLoginPage(Page());
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }

  fs::path FDir;
};

constexpr const char* kGreet = "echo 'quillory-signin 1'\n";
// Skips request lines until the "open" line that ends the request. The helper can then answer.
constexpr const char* kReadRequest = "while read -r l; do [ \"$l\" = open ] && break; done\n";

TEST_F(TFakeHelper, HelperAnswersAreReturned) {
  // This helper logs each request line to $0.request and dumps its arguments and environment to
  // $0.outside. It then answers with an encoded callback URL whose verifier decodes to "v 1".
  const std::string helper = Script(
      "answers", std::string(kGreet) +
                     "while read -r l; do echo \"$l\" >> \"$0.request\"; "
                     "[ \"$l\" = open ] && break; done\n"
                     "{ echo \"$0 $*\"; env; } > \"$0.outside\"\n"
                     "echo 'authorized http%3A%2F%2Flocalhost%2Fcb%3Foauth_verifier%3Dv%201'\n");
  TTwitterProcessLogin presenter(helper);
  const TTwitterLoginResult result = presenter.ShowLoginPage(Page());
  EXPECT_FALSE(result.Cancelled);
  EXPECT_EQ(result.Verifier, "v 1");
  // The password reached the helper on its input only.
  EXPECT_NE(Read(helper + ".request").find("\npassword s3cr3t-pa55\n"), std::string::npos);
  // The argument and environment dump must not contain the password.
  EXPECT_EQ(Read(helper + ".outside").find("s3cr3t"), std::string::npos);

  // Bare answers with no value: "cancelled" sets Cancelled, and "authorized" returns an empty
  // verifier.
  for (const auto& [answer, cancelled] : {std::pair{"cancelled", true}, {"authorized", false}}) {
    TTwitterProcessLogin other(
        Script(answer, std::string(kGreet) + kReadRequest + "echo " + answer + "\n"));
    const TTwitterLoginResult got = other.ShowLoginPage(Page());
    EXPECT_EQ(got.Cancelled, cancelled) << answer;
    EXPECT_EQ(got.Verifier, "") << answer;
  }
}

TEST_F(TFakeHelper, FaultsSayTheWindowCouldNotBeOpened) {
  // Created by ofstream without execute permission, so starting it is refused.
  std::ofstream(File("not-executable")) << "#!/bin/sh\n";
  struct Case {
    const char* name;
    std::string path;
    const char* reason;
  };
  const std::string greetAndRead = std::string(kGreet) + kReadRequest;
  const Case cases[] = {
      {"missing", File("no-such-helper"), "cannot start"},
      {"not executable", File("not-executable"), "Permission denied"},
      {"crashes", Script("crash", greetAndRead + "kill -SEGV $$\n"), "stopped (signal 11)"},
      {"exits", Script("exit", greetAndRead + "exit 3\n"), "stopped (exit status 3)"},
      {"nonsense", Script("nonsense", greetAndRead + "echo 'hello there'\n"), "unknown answer"},
      {"failed", Script("failed", greetAndRead + "echo 'failed no%20display'\n"), "no display"},
      {"other version", Script("version", "echo 'quillory-signin 2'\nexec sleep 30\n"),
       "another protocol"},
      {"no greeting", Script("silent", "exec sleep 30\n"), "when it started"},
      {"hangs", Script("hang", greetAndRead + "exec sleep 30\n"), "timed out"},
      {"overlong", Script("long", "head -c 70000 /dev/zero | tr '\\0' x\nexec sleep 30\n"),
       "overlong line"},
  };
  for (const Case& c : cases) {
    TTwitterProcessLogin presenter(c.path);
    // Short timeouts make the silent helper fail at the handshake ("when it started") and the
    // hanging one fail after the request ("timed out"), within seconds.
    presenter.HandshakeTimeout = 2s;
    presenter.SignInTimeout = 1s;
    const std::string failure = Failure(presenter);
    // rfind from position 0 is a starts-with test against kPrefix.
    EXPECT_EQ(failure.rfind(kPrefix, 0), 0u) << c.name << ": " << failure;
    EXPECT_NE(failure.find(c.reason), std::string::npos) << c.name << ": " << failure;
  }
}

// The program quits while the window is open: Cancel from another thread ends the helper.
TEST_F(TFakeHelper, CancelEndsAHelperThatIsStillOpen) {
  // The helper writes its pid before reading the request. exec then keeps that pid for the sleep,
  // so the test can probe the very process Cancel must end.
  const std::string helper = Script(
      "open", std::string(kGreet) + "echo $$ > \"$0.pid\"\n" + kReadRequest + "exec sleep 60\n");
  TTwitterProcessLogin presenter(helper);
  // ShowLoginPage blocks until the helper ends, so it runs on another thread while this one
  // cancels.
  auto waiting = std::async(std::launch::async, [&] { return Failure(presenter); });
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // Polls for up to 20 seconds for the helper to have started.
  while (Read(helper + ".pid").empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  const pid_t pid = std::stoi(Read(helper + ".pid"));
  // Cancel is called from a thread other than the one waiting in ShowLoginPage.
  presenter.Cancel();
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), "The sign-in was stopped.");
  // Signal 0 only probes for the process. A result of -1 means it no longer exists, not even as an
  // unreaped child.
  EXPECT_EQ(::kill(pid, 0), -1);  // ended and reaped
  // Once cancelled, no helper starts again.
  EXPECT_EQ(Failure(presenter), "The sign-in was stopped.");
}

// While it waits, the caller's OnWait runs; a caller that quits from there ends the helper.
TEST_F(TFakeHelper, OnWaitRunsWhileTheHelperIsOpen) {
  TTwitterProcessLogin presenter(
      Script("open", std::string(kGreet) + kReadRequest + "exec sleep 60\n"));
  int calls = 0;
  // OnWait runs repeatedly while the helper is open. Cancelling on the fifth call ends the wait
  // from inside the waiting thread.
  presenter.OnWait = [&] {
    if (++calls == 5) presenter.Cancel();
  };
  EXPECT_EQ(Failure(presenter), "The sign-in was stopped.");
  // The check is at least 5, because calls may still occur between Cancel and the helper ending.
  EXPECT_GE(calls, 5);
}

}  // namespace
}  // namespace quillory
