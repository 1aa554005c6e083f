// ttwitter end to end against the sandbox: sign-in through the console presenter (the test plays
// the user at the browser), a post and a timeline read, in an isolated home.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <simdjson.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "client_browser.h"
#include "peak_memory.h"
#include "quillory_version.h"
#include "sandbox_browser.h"
#include "sandbox_client.h"

// The environment of this test process; the constructor copies it for the child, minus every entry
// whose name AEnv sets.
extern char** environ;

namespace quillory {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What one finished process left behind. Status is the exit code, or -1 when the process ended
// without exiting, for example when killed by a signal.
struct TRun {
  int Status = -1;
  std::string Out;
  std::string Err;
  // Filled from ru_maxrss after wait4, in KiB, so the gzip bomb check multiplies it by 1024 before
  // comparing it with a byte bound.
  long PeakKiB = 0;  // the process's peak resident memory
};

// One ttwitter process with its three standard streams on pipes.
class TProcess {
 public:
  // AWrapper, when given, is the program (and its arguments) that runs ttwitter, like faketime.
  TProcess(const std::vector<std::string>& AArgs, const std::map<std::string, std::string>& AEnv,
           const std::vector<std::string>& AWrapper = {}) {
    // Each pair is read end then write end. Close-on-exec keeps the child from inheriting these
    // descriptors, apart from the copies dup2 makes onto 0, 1 and 2, which lose that flag.
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) {
      throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, stdin becomes the read end of the input pipe, and stdout and stderr become the
    // write ends of the other two pipes.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The wrapper goes first: with {"faketime", "-f", "+3h"} the command line is faketime -f +3h
    // TTWITTER_PATH --config …, and posix_spawnp searches PATH for the first word.
    std::vector<std::string> args = AWrapper;
    args.push_back(TTWITTER_PATH);
    args.insert(args.end(), AArgs.begin(), AArgs.end());
    std::vector<char*> argv;
    // The pointers point into args, which lives until after the spawn, so argv stays valid for the
    // call.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    // An inherited entry is dropped when AEnv names it, so an inherited HOME is replaced rather
    // than duplicated. An entry with no '=' is compared whole, because find returns npos and
    // substr then takes the full string.
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (!AEnv.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
    }
    for (const auto& [k, v] : AEnv) env.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // posix_spawnp returns the error number itself rather than setting errno, hence strerror(rc)
    // below.
    const int rc =
        ::posix_spawnp(&FPid, args.front().c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The parent keeps only its own ends. The child's ends were closed just above, so once the
    // child exits, reads on FOut and FErr return 0 instead of blocking forever.
    FIn = in[1];
    FOut = out[0];
    FErr = err[0];
    if (rc != 0) throw std::runtime_error(std::string("cannot start ttwitter: ") + strerror(rc));
  }
  // Finish sets FPid to -1, so the kill and wait here only happen to a process that was never
  // finished, for example after a failed assertion.
  ~TProcess() {
    CloseInput();
    if (FOut >= 0) ::close(FOut);
    if (FErr >= 0) ::close(FErr);
    if (FPid > 0) {
      ::kill(FPid, SIGKILL);
      ::waitpid(FPid, nullptr, 0);
    }
  }

  // Reads standard error until it holds a line starting with APrefix; returns the rest of it.
  std::string WaitForErrLine(const std::string& APrefix, std::chrono::seconds ATimeout) {
    // Each round rescans everything read from stderr so far, so a line split across two reads is
    // still found once its second half arrives.
    const auto deadline = Clock::now() + ATimeout;
    for (;;) {
      std::istringstream lines(FRun.Err);
      for (std::string line; std::getline(lines, line);) {
        // The !eof() test accepts a line only when getline stopped at a newline. A partly received
        // "Authorize at: …" line is therefore never returned cut short.
        if (line.rfind(APrefix, 0) == 0 && !lines.eof()) return line.substr(APrefix.size());
      }
      // With AToEnd false, Pump gives up both at the deadline and when both streams have closed. A
      // ttwitter that exits without printing the line ends the wait at once, with its stderr in
      // the message.
      if (!Pump(deadline, false)) {
        throw std::runtime_error("no \"" + APrefix + "\" line; stderr: " + FRun.Err);
      }
    }
  }

  // A short write counts as a failure; the text is never sent in pieces.
  void Write(const std::string& AText) {
    if (::write(FIn, AText.data(), AText.size()) != static_cast<ssize_t>(AText.size())) {
      throw std::runtime_error("cannot write to ttwitter");
    }
  }
  // Setting FIn to -1 lets Finish and then the destructor both call this without closing the
  // descriptor twice.
  void CloseInput() {
    if (FIn >= 0) ::close(FIn);
    FIn = -1;
  }

  // Reads both streams to their end and waits for the exit.
  TRun Finish(std::chrono::seconds ATimeout) {
    // The child may be reading stdin to its end, so it must see EOF before the loop waits for its
    // output to end.
    CloseInput();
    const auto deadline = Clock::now() + ATimeout;
    // Pump closes each stream and sets it to -1 at EOF, so this loop ends when both are done. With
    // AToEnd true, a false result can only mean the deadline passed.
    while (FOut >= 0 || FErr >= 0) {
      if (!Pump(deadline, true)) throw std::runtime_error("ttwitter did not finish: " + FRun.Err);
    }
    int status = 0;
    rusage usage{};
    ::wait4(FPid, &status, 0, &usage);
    FPid = -1;
    FRun.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    FRun.PeakKiB = usage.ru_maxrss;
    return FRun;
  }

 private:
  // One round of reading; false when the deadline passed (or, unless AToEnd, the streams ended).
  bool Pump(Clock::time_point ADeadline, bool AToEnd) {
    // The time left is in milliseconds. A poll result of 0 (timeout) or -1 (error) counts as no
    // progress, like a deadline that has already passed.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(ADeadline - Clock::now()).count();
    if (left <= 0) return false;
    // A stream already set to -1 stays in the array; poll ignores negative descriptors.
    pollfd fds[2] = {{FOut, POLLIN, 0}, {FErr, POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(left)) <= 0) return false;
    bool open = false;
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? FOut : FErr;
      std::string& sink = i == 0 ? FRun.Out : FRun.Err;
      // Each ready stream gets one read of at most 4096 bytes. A read of 0 (the child closed it)
      // or -1 closes the stream for good, and POLLHUP after exit leads here too.
      if (fd >= 0 && fds[i].revents) {
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
          sink.append(buffer, static_cast<std::size_t>(n));
        } else {
          ::close(fd);
          fd = -1;
        }
      }
      open = open || fd >= 0;
    }
    return AToEnd || open;
  }

  // FPid is -1 before spawning and after reaping; the descriptors are -1 when closed.
  pid_t FPid = -1;
  int FIn = -1, FOut = -1, FErr = -1;
  TRun FRun;
};

// Each test starts from a reset sandbox, a fresh home directory, and a deployment file that points
// ttwitter at that sandbox.
class TTwitterCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FInfo = test::loadSandbox();
    test::SandboxAdmin(FInfo).reset();
    // The name carries the pid, so runs at the same time do not share a home. remove_all clears
    // anything an earlier run with the same pid left behind.
    FHome = fs::temp_directory_path() / ("quillory-ttwitter-" + std::to_string(::getpid()));
    fs::remove_all(FHome);
    fs::create_directories(FHome / "config");
    fs::create_directories(FHome / "data");
    FConfig = (FHome / "deploy.ini").string();
    // The temporary stream is flushed and closed at the end of this statement, before any ttwitter
    // process reads the file.
    std::ofstream(FConfig) << "[Application]\n"
                           << "ApiKey = " << FInfo.consumerKey << "\n"
                           << "ApiSecret = " << FInfo.consumerSecret << "\n"
                           << "ApplicationName = Quillory\n"
                           << "CallbackURL = https://quillory.example/signed-in\n"
                           << "[Service]\n"
                           << "ApiHost = " << FInfo.apiHost << "\n"
                           << "CAFile = " << FInfo.caFile << "\n";
  }
  void TearDown() override {
    // Faults injected by a test are cleared here even when the test failed halfway.
    test::SandboxAdmin(FInfo).clearFaults();
    fs::remove_all(FHome);
  }

  // Every home and XDG location points inside FHome, so ttwitter finds neither real configuration
  // nor stored accounts. FHome/etc does not exist until a test creates it.
  std::map<std::string, std::string> Env() const {
    return {{"HOME", FHome.string()},
            {"XDG_CONFIG_HOME", (FHome / "config").string()},
            {"XDG_DATA_HOME", (FHome / "data").string()},
            {"XDG_CONFIG_DIRS", (FHome / "etc").string()},
            {"QUILLORY_KEY_SOURCE", "file"}};
  }
  // AArgs is taken by value because it gets a prefix: every command runs as ttwitter --config
  // FConfig ….
  TRun Run(std::vector<std::string> AArgs, const std::vector<std::string>& AWrapper = {}) {
    AArgs.insert(AArgs.begin(), {"--config", FConfig});
    TProcess process(AArgs, Env(), AWrapper);
    return process.Finish(std::chrono::seconds(60));
  }

  test::SandboxInfo FInfo;
  fs::path FHome;
  std::string FConfig;
};

TEST_F(TTwitterCliTest, SignInPostAndReadTheTimeline) {
  // Sign-in through the console presenter: the address on stderr, the way back on stdin.
  {
    // Sign-in: ttwitter prints the authorization address on stderr, the test signs in on the
    // sandbox's pages, and it types the result on stdin.
    TProcess login({"--config", FConfig, "login"}, Env());
    const std::string url = login.WaitForErrLine("Authorize at: ", std::chrono::seconds(30));
    EXPECT_EQ(url.rfind("https://" + FInfo.apiHost + "/oauth/authorize?oauth_token=", 0), 0u)
        << url;
    login.Write(test::AuthorizeInBrowser(FInfo, url, FInfo.user, FInfo.password) + "\n");
    const TRun done = login.Finish(std::chrono::seconds(60));
    ASSERT_EQ(done.Status, 0) << done.Err;
    EXPECT_EQ(done.Out, FInfo.user + "\n");
  }
  const TRun accounts = Run({"accounts"});
  ASSERT_EQ(accounts.Status, 0) << accounts.Err;
  EXPECT_EQ(accounts.Out, FInfo.user + "\n");

  // The text carries non-ASCII bytes and quotes, plus the pid and the steady clock count, so each
  // run's post is unique and can be found again by its text.
  const std::string text = "From the command line \xE2\x9C\x93 \"quoted\" " +
                           std::to_string(::getpid()) + "." +
                           std::to_string(Clock::now().time_since_epoch().count());
  const TRun post = Run({"--json", "post", text});
  ASSERT_EQ(post.Status, 0) << post.Err;
  simdjson::dom::parser parser;
  // The simdjson conversions below throw when a field is missing or of another type, which fails
  // the test.
  const simdjson::dom::element posted = parser.parse(post.Out);
  EXPECT_EQ(std::string_view(posted["text"]), text);
  const std::int64_t id = std::int64_t(posted["id"]);

  const TRun timeline = Run({"--json", "timeline", "user", "--count", "5"});
  ASSERT_EQ(timeline.Status, 0) << timeline.Err;
  std::istringstream lines(timeline.Out);
  bool found = false;
  int records = 0;
  // The loop's increment counts lines, and each line gets its own parser. A parsed element is only
  // valid until its parser parses again.
  for (std::string line; std::getline(lines, line); ++records) {
    simdjson::dom::parser lineParser;
    const simdjson::dom::element tweet = lineParser.parse(line);  // each line is one object
    if (std::int64_t(tweet["id"]) == id) {
      found = true;
      EXPECT_EQ(std::string_view(tweet["text"]), text);
      EXPECT_EQ(std::string_view(tweet["user"]["screen_name"]), FInfo.user);
    }
  }
  EXPECT_TRUE(found) << timeline.Out;
  EXPECT_LE(records, 5);

  // --since id-1 includes the new post itself. Plain output is expected to hold "id  " and "@user:
  // text".
  const TRun plain = Run({"timeline", "home", "--since", std::to_string(id - 1)});
  ASSERT_EQ(plain.Status, 0) << plain.Err;
  EXPECT_NE(plain.Out.find(std::to_string(id) + "  "), std::string::npos) << plain.Out;
  EXPECT_NE(plain.Out.find("@" + FInfo.user + ": " + text), std::string::npos) << plain.Out;

  // An answer that inflates to a gigabyte: refused at the size cap, the memory far below it.
  test::SandboxAdmin admin(FInfo);
  // count=1 limits the fault to the next answer on that path; 1073741824 bytes is the gigabyte
  // named above.
  admin.injectFault("kind=bomb&bytes=1073741824&count=1&path=/1/statuses/home_timeline.json");
  const TRun bomb = Run({"timeline", "home"});
  EXPECT_EQ(bomb.Status, 1);
  EXPECT_EQ(bomb.Err, "ttwitter: The service's answer is larger than 16 MiB: https://" +
                          FInfo.apiHost + "/1/statuses/home_timeline.json\n");
  // PeakKiB * 1024 turns the peak into bytes, which must stay under the support code's bound for a
  // capped answer.
  EXPECT_LT(static_cast<std::size_t>(bomb.PeakKiB) * 1024, test::kCappedAnswerPeak) << bomb.Err;
  std::printf("[ figures ] ttwitter timeline home, 1 GiB gzip bomb: peak memory %ld KiB\n",
              bomb.PeakKiB);

  // A write the service refuses: exit status 1 with its status text.
  admin.injectFault("kind=status&status=503&path=/1/statuses/update.json");
  const TRun refused = Run({"post", "refused " + text});
  EXPECT_EQ(refused.Status, 1);
  EXPECT_EQ(refused.Err, "ttwitter: Service Unavailable\n");
  EXPECT_TRUE(refused.Out.empty());

  // A name holding query characters is sent as given: no such user, rather than another one.
  const TRun named = Run({"user", FInfo.user2});
  ASSERT_EQ(named.Status, 0) << named.Err;
  EXPECT_EQ(named.Out.rfind("@" + FInfo.user2 + " (", 0), 0u) << named.Out;
  // Each suffix would change the request's query, fragment or path if sent unescaped. Each must
  // end with status 1 and no output, never with another user's profile.
  for (const std::string suffix : {"&x=1", "#x", " x"}) {
    const TRun odd = Run({"user", FInfo.user2 + suffix});
    EXPECT_EQ(odd.Status, 1) << suffix << ": " << odd.Out;
    EXPECT_TRUE(odd.Out.empty()) << suffix << ": " << odd.Out;
  }

  // After forget, accounts prints nothing at all, not even an empty line.
  const TRun forget = Run({"forget", FInfo.user});
  EXPECT_EQ(forget.Status, 0) << forget.Err;
  EXPECT_EQ(Run({"accounts"}).Out, "");
}

// The computer's clock three hours ahead or forty minutes behind (faketime shifts every clock
// ttwitter reads): each run learns the service's time from its first refusal and goes on.
TEST_F(TTwitterCliTest, AClockThatIsOffStillSignsInPostsAndReads) {
  // faketime -f takes the offset as given: +3h is three hours ahead, -40m forty minutes behind.
  for (const std::string shift : {"+3h", "-40m"}) {
    SCOPED_TRACE(shift);
    const std::vector<std::string> faketime{"faketime", "-f", shift};
    {
      // The wrapper covers the sign-in too, so the OAuth handshake also runs with the shifted
      // clock.
      TProcess login({"--config", FConfig, "login"}, Env(), faketime);
      const std::string url = login.WaitForErrLine("Authorize at: ", std::chrono::seconds(30));
      login.Write(test::AuthorizeInBrowser(FInfo, url, FInfo.user, FInfo.password) + "\n");
      const TRun done = login.Finish(std::chrono::seconds(60));
      ASSERT_EQ(done.Status, 0) << done.Err;
      EXPECT_EQ(done.Out, FInfo.user + "\n");
    }
    const std::string text = "Clock " + shift + " " + std::to_string(::getpid()) + "." +
                             std::to_string(Clock::now().time_since_epoch().count());
    const TRun post = Run({"post", text}, faketime);
    EXPECT_EQ(post.Status, 0) << post.Err;
    const TRun timeline = Run({"timeline", "home", "--count", "5"}, faketime);
    EXPECT_EQ(timeline.Status, 0) << timeline.Err;
    EXPECT_NE(timeline.Out.find(text), std::string::npos) << timeline.Out;
    // Forgetting the account lets the next shift's login start from an empty store, so its output
    // is again just the name.
    EXPECT_EQ(Run({"forget", FInfo.user}).Status, 0);
  }
}

// The expected codes are 2 for a usage error, 0 for help, and 1 for a failure at run time.
TEST_F(TTwitterCliTest, ExitStatusSaysWhatWentWrong) {
  const TRun usage = Run({"post"});
  EXPECT_EQ(usage.Status, 2);
  EXPECT_NE(usage.Err.find("Missing argument"), std::string::npos) << usage.Err;
  EXPECT_TRUE(usage.Out.empty());

  const TRun help = Run({"post", "--help"});
  EXPECT_EQ(help.Status, 0);
  EXPECT_NE(help.Out.find("post TEXT"), std::string::npos);

  // No account stored in this home.
  const TRun none = Run({"timeline", "home"});
  EXPECT_EQ(none.Status, 1);
  EXPECT_NE(none.Err.find("No account is stored"), std::string::npos) << none.Err;

  // Run puts its own --config first, so this one comes second; the test expects the error to name
  // none.ini.
  const TRun missing = Run({"--config", (FHome / "none.ini").string(), "accounts"});
  EXPECT_EQ(missing.Status, 1);
  EXPECT_NE(missing.Err.find("none.ini"), std::string::npos) << missing.Err;
}

// This run leaves out --config, so ttwitter must find a deployment file on its own.
TEST_F(TTwitterCliTest, WithoutConfigTheUsualPlacesAreSearched) {
  const auto run = [this](const std::vector<std::string>& AArgs) {
    TProcess process(AArgs, Env());
    return process.Finish(std::chrono::seconds(60));
  };
  // With no file anywhere, the error lists both searched places: the user's, under
  // XDG_CONFIG_HOME, and the system-wide one, under XDG_CONFIG_DIRS.
  const TRun none = run({"accounts"});
  EXPECT_EQ(none.Status, 1);
  for (const fs::path& place :
       {FHome / "config/quillory/deployment.ini", FHome / "etc/quillory/deployment.ini"})
    EXPECT_NE(none.Err.find(place.string()), std::string::npos) << none.Err;

  // The system-wide file, then the user's own in front of it.
  for (const fs::path& place :
       {FHome / "etc/quillory/deployment.ini", FHome / "config/quillory/deployment.ini"}) {
    fs::create_directories(place.parent_path());
    fs::copy_file(FConfig, place, fs::copy_options::overwrite_existing);
    const TRun found = run({"accounts"});
    EXPECT_EQ(found.Status, 0) << place << found.Err;
  }
  // The etc copy is still valid, so status 1 here shows the user's file is read instead of it.
  std::ofstream(FHome / "config/quillory/deployment.ini") << "[Service]\nApiHost=\n";
  EXPECT_EQ(run({"accounts"}).Status, 1);  // the user's file wins, and it names no host

  const TRun version = run({"--version"});
  EXPECT_EQ(version.Status, 0);
  // The version macro is a string literal, joined here with the literals around it.
  EXPECT_EQ(version.Out, "ttwitter (Quillory) " QUILLORY_VERSION "\n");
}

// ttwitter with accounts on the servers the sandbox plays besides the deployment's own: a
// StatusNet-style server and Friendica, each found by its address.
class TTwitterServersCliTest : public TTwitterCliTest {
 protected:
  // Two more sandbox layouts are loaded and reset, and then the config is rewritten with a CA
  // bundle that covers all three sandboxes.
  void SetUp() override {
    TTwitterCliTest::SetUp();
    for (const char* layout : {"statusnet", "friendica"}) {
      FServers[layout] = test::loadSandboxLayout(layout);
      test::SandboxAdmin(FServers[layout]).reset();
    }
    WriteConfig("https://quillory.example/signed-in");
  }

  // The deployment file with ACallback, trusting every sandbox's authority.
  void WriteConfig(const std::string& ACallback) {
    // Each sandbox's CA file is appended, with a newline after each so that PEM blocks cannot run
    // together. The file is complete when bundle closes at the end of this function.
    const fs::path ca = FHome / "ca.pem";
    std::ofstream bundle(ca);
    for (const test::SandboxInfo* info : {&FInfo, &FServers["statusnet"], &FServers["friendica"]}) {
      bundle << std::ifstream(info->caFile).rdbuf() << '\n';
    }
    std::ofstream(FConfig) << "[Application]\n"
                           << "ApiKey = " << FInfo.consumerKey << "\n"
                           << "ApiSecret = " << FInfo.consumerSecret << "\n"
                           << "ApplicationName = Quillory\n"
                           << "CallbackURL = " << ACallback << "\n"
                           << "[Service]\n"
                           << "ApiHost = " << FInfo.apiHost << "\n"
                           << "CAFile = " << ca.string() << "\n";
  }

  // Signs in at AServer's address, typing what ATyped makes of the authorization address.
  TRun Login(const test::SandboxInfo& AServer,
             const std::function<std::string(const std::string&)>& ATyped) {
    // The trailing slash on the server address shows up again in the JSON account list checked
    // later.
    TProcess login({"--config", FConfig, "--server", AServer.baseUrl + "/", "login"}, Env());
    const std::string url = login.WaitForErrLine("Authorize at: ", std::chrono::seconds(30));
    login.Write(ATyped(url) + "\n");
    return login.Finish(std::chrono::seconds(60));
  }

  // Types the address the sandbox's sign-in pages redirect to, which ends the callback sign-in.
  TRun Login(const test::SandboxInfo& AServer) {
    return Login(AServer, [&](const std::string& AURL) {
      return test::SignInOnSandboxPages(AServer, AURL, AServer.user, AServer.password).location;
    });
  }

  // NAME@HOST, the form that picks one account when one name has accounts on several servers.
  static std::string Account(const test::SandboxInfo& AServer) {
    return AServer.user + "@" + AServer.apiHost;
  }

  std::map<std::string, test::SandboxInfo> FServers;
};

TEST_F(TTwitterServersCliTest, SignsInAtEachServerAndDoesEveryAction) {
  for (auto& [layout, server] : FServers) {
    SCOPED_TRACE(layout);
    const TRun login = Login(server);
    ASSERT_EQ(login.Status, 0) << login.Err;
    EXPECT_EQ(login.Out, Account(server) + "\n");
  }
  // Two accounts of one name: the name alone is not enough.
  const TRun accounts = Run({"accounts"});
  EXPECT_EQ(accounts.Status, 0) << accounts.Err;
  for (auto& [layout, server] : FServers) {
    EXPECT_NE(accounts.Out.find(Account(server) + "\n"), std::string::npos) << accounts.Out;
  }
  // The name alone matches more than one stored account, so ttwitter must refuse with usage status
  // 2 and point to NAME@HOST.
  const TRun ambiguous = Run({"--user", FInfo.user, "timeline", "following"});
  EXPECT_EQ(ambiguous.Status, 2);
  EXPECT_NE(ambiguous.Err.find("NAME@HOST"), std::string::npos) << ambiguous.Err;
  const TRun listed = Run({"--json", "accounts"});
  EXPECT_NE(listed.Out.find("\"server\":\"" + FServers["friendica"].baseUrl + "/\""),
            std::string::npos)
      << listed.Out;

  for (auto& [layout, server] : FServers) {
    SCOPED_TRACE(layout);
    const std::vector<std::string> as = {"--user", Account(server)};
    // Each action runs as --config F --user NAME@HOST …, because Run adds its prefix in front of
    // this one.
    const auto run = [&](std::vector<std::string> AArgs) {
      AArgs.insert(AArgs.begin(), as.begin(), as.end());
      return Run(AArgs);
    };
    const std::string theirs = "By an author " + layout + " " + std::to_string(::getpid());
    // The sandbox adds a post whose text is theirs; the loop below finds its id by that text.
    test::SandboxAdmin(server).makeTweetBy(server.user, "yuki_tanaka", theirs);
    const TRun timeline = run({"--json", "timeline", "following", "--count", "5"});
    ASSERT_EQ(timeline.Status, 0) << timeline.Err;
    std::int64_t id = 0;
    std::istringstream lines(timeline.Out);
    for (std::string line; std::getline(lines, line);) {
      simdjson::dom::parser parser;
      const simdjson::dom::element tweet = parser.parse(line);
      if (std::string_view(tweet["text"]) == theirs) id = std::int64_t(tweet["id"]);
    }
    // id stays 0 when the post is missing from the timeline, which stops this layout here.
    ASSERT_GT(id, 0) << timeline.Out;
    const std::string ids = std::to_string(id);
    // unfollow comes before follow, so the account still follows yuki_tanaka after the list has
    // run.
    for (const std::vector<std::string>& action :
         std::vector<std::vector<std::string>>{{"post", "From ttwitter " + theirs},
                                               {"post", "A reply " + theirs, "--reply-to", ids},
                                               {"favorite", ids},
                                               {"retweet", ids},
                                               {"unfollow", "yuki_tanaka"},
                                               {"follow", "yuki_tanaka"},
                                               {"user", server.user2},
                                               {"ratelimit"},
                                               {"friends"},
                                               {"timeline", "mentions"},
                                               {"timeline", "user"},
                                               {"timeline", "home", "--since", ids}}) {
      const TRun done = run(action);
      EXPECT_EQ(done.Status, 0) << action[0] << ": " << done.Err;
    }
    // A bare name with the server's address.
    const TRun named = Run({"--server", server.baseUrl, "--user", server.user, "timeline", "home"});
    EXPECT_EQ(named.Status, 0) << named.Err;
    EXPECT_NE(named.Out.find("A reply " + theirs), std::string::npos) << named.Out;
  }
  for (auto& [layout, server] : FServers) {
    EXPECT_EQ(Run({"forget", Account(server)}).Status, 0);
  }
  EXPECT_EQ(Run({"accounts"}).Out, "");
}

TEST_F(TTwitterServersCliTest, ACancelEndsTheSignInAndAPinOrACodeIsTyped) {
  const test::SandboxInfo& statusnet = FServers["statusnet"];
  // The extra true makes the sandbox pages end in a cancel; ttwitter must exit 1 and store no
  // account.
  const TRun cancelled = Login(statusnet, [&](const std::string& AURL) {
    return test::SignInOnSandboxPages(statusnet, AURL, statusnet.user, statusnet.password, true)
        .location;
  });
  EXPECT_EQ(cancelled.Status, 1);
  EXPECT_NE(cancelled.Err.find("was cancelled"), std::string::npos) << cancelled.Err;
  EXPECT_EQ(Run({"accounts"}).Out, "");

  // Without a callback address the server shows a PIN (OAuth 1) or a code (OAuth 2).
  for (const std::string layout : {"statusnet", "friendica"}) {
    SCOPED_TRACE(layout);
    // Without a callback address the deployment names the out-of-band value: the OAuth 2 form for
    // Friendica, plain oob for the other layout.
    WriteConfig(layout == "friendica" ? "urn:ietf:wg:oauth:2.0:oob" : "oob");
    const test::SandboxInfo& server = FServers[layout];
    const TRun login = Login(server, [&](const std::string& AURL) {
      const test::SignInOutcome shown =
          test::SignInOnSandboxPages(server, AURL, server.user, server.password);
      // With no redirect to follow, the code the page shows is what gets typed.
      EXPECT_EQ(shown.location, "");  // a page to read, no way back
      return shown.code;
    });
    EXPECT_EQ(login.Status, 0) << login.Err;
    EXPECT_EQ(login.Out, Account(server) + "\n");
  }
}

}  // namespace
}  // namespace quillory
