// The plain download used for author pictures, against the sandbox and servers of the test's own:
// redirects followed (never from https down to http), the size limit, the deadline, a cancel,
// error statuses, certificate checks, the configured proxy only, and addresses that are not web
// addresses.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "Twitter_Download.h"
#include "Twitter_HTTPRequest.h"
#include "certificates.h"
#include "sandbox_client.h"
#include "scoped_env.h"
#include "tinyproxy.h"
#include "wait_for.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Exact body both TTwoServers servers send for /picture.png; the https-only redirect test compares
// each successful download with it byte for byte.
constexpr const char* kPicture = "\x89PNG\r\n\x1a\n-a-picture";

// Each test starts from the details loadSandbox returns and copies the sandbox CA file into the
// settings, so the sandbox certificate verifies. TearDown clears every injected fault so none
// carries into the next test.
class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    info = quillory::test::loadSandbox();
    settings.CAFile = info.caFile;
  }
  void TearDown() override { quillory::test::SandboxAdmin(info).clearFaults(); }

  // The message DownloadFile fails with.
  std::string FailureOf(const std::string& AURL,
                        const quillory::TTwitterDownloadSettings& ASettings,
                        const quillory::TTwitterProxyDetails& AProxy = {}) {
    // Returns the exception's what() text so tests can compare whole messages. A download that
    // succeeds yields "(no failure)" instead, so the comparison fails with a readable value. Only
    // ETwitterHTTPException is caught here.
    try {
      quillory::DownloadFile(AURL, ASettings, AProxy);
    } catch (const quillory::ETwitterHTTPException& e) {
      return e.what();
    }
    return "(no failure)";
  }
  // Sandbox address of the current user's picture. FollowsRedirectsToThePicture shows that, after
  // its redirects, it ends at a body whose bytes 1 to 3 read "PNG".
  std::string Avatar() const { return info.baseUrl + "/avatars/r/" + info.user; }

  quillory::test::SandboxInfo info;
  quillory::TTwitterDownloadSettings settings;
  quillory::TTwitterProxyDetails proxy;
};

TEST_F(DownloadTest, FollowsRedirectsToThePicture) {
  const std::string body = quillory::DownloadFile(Avatar(), settings, proxy);
  ASSERT_GT(body.size(), 8u);
  EXPECT_EQ(body.substr(1, 3), "PNG");
}

TEST_F(DownloadTest, Refusals) {
  quillory::TTwitterDownloadSettings small = settings;
  // A 16-byte limit, so the picture counts as larger than the limit and is refused.
  small.MaxBytes = 16;
  quillory::TTwitterDownloadSettings noRedirects = settings;
  // With zero redirects allowed, the avatar address, which answers with a redirect, is refused.
  noRedirects.MaxRedirects = 0;
  quillory::TTwitterDownloadSettings systemStore = settings;
  // With the CA file cleared, the sandbox authority is no longer given, and the case expects the
  // sandbox certificate to be rejected.
  systemStore.CAFile.clear();
  struct Case {
    const char* what;
    std::string url;
    const quillory::TTwitterDownloadSettings* settings;
  } cases[] = {
      {"larger than the limit", Avatar(), &small},
      {"redirects not allowed", Avatar(), &noRedirects},
      {"not found", info.baseUrl + "/avatars/nobody-here.png", &settings},
      {"unknown certificate authority", Avatar(), &systemStore},
      {"not a web address", "file:///etc/passwd", &settings},
      {"no address", "", &settings},
  };
  // Each case must end in ETwitterHTTPException, including the empty address and the file:
  // address; the case text is printed on failure.
  for (const Case& c : cases) {
    EXPECT_THROW(quillory::DownloadFile(c.url, *c.settings, proxy), quillory::ETwitterHTTPException)
        << c.what;
  }
}

// An https server with a certificate from a throw-away authority and a plain http server, each
// serving a picture and redirecting to the other's.
class TTwoServers {
 public:
  // The comma expression creates the directory before makeCertificates writes into it.
  // FCertificates is declared before FSecure, so the certificate and key files exist when the
  // SSLServer constructor reads them; reordering the members would break that.
  explicit TTwoServers(const fs::path& ADirectory)
      : FCertificates(
            (fs::create_directories(ADirectory), sandbox::makeCertificates(ADirectory.string()))),
        FSecure(FCertificates.certFile.c_str(), FCertificates.keyFile.c_str()) {
    // Both servers get the same four routes. The redirect handlers capture this and build their
    // targets from the ports only when a request arrives, which is after binding.
    for (httplib::Server* server : {static_cast<httplib::Server*>(&FSecure), &FPlain}) {
      server->Get("/picture.png", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kPicture, "image/png");
      });
      server->Get("/to-http", [this](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(Plain("/picture.png"), 302);
      });
      server->Get("/to-https", [this](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(Secure("/picture.png"), 302);
      });
      server->Get("/via-https-to-http", [this](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(Secure("/to-http"), 302);
      });
    }
    // Binding first gives both ports before the listen threads start. The loop then waits up to 10
    // s for both servers to run, and goes on even if the deadline passes.
    FSecurePort = FSecure.bind_to_any_port("127.0.0.1");
    FPlainPort = FPlain.bind_to_any_port("127.0.0.1");
    FThreads[0] = std::thread([this] { FSecure.listen_after_bind(); });
    FThreads[1] = std::thread([this] { FPlain.listen_after_bind(); });
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while ((!FSecure.is_running() || !FPlain.is_running()) && Clock::now() < deadline) {
      std::this_thread::yield();
    }
  }
  // stop ends both listen loops so the joins can return; destroying a joinable std::thread would
  // call std::terminate.
  ~TTwoServers() {
    FSecure.stop();
    FPlain.stop();
    for (std::thread& t : FThreads) t.join();
  }
  std::string Secure(const std::string& APath) const {
    return "https://127.0.0.1:" + std::to_string(FSecurePort) + APath;
  }
  std::string Plain(const std::string& APath) const {
    return "http://127.0.0.1:" + std::to_string(FPlainPort) + APath;
  }
  const std::string& CAFile() const { return FCertificates.caFile; }

 private:
  sandbox::CertificateFiles FCertificates;
  httplib::SSLServer FSecure;
  httplib::Server FPlain;
  int FSecurePort = 0;
  int FPlainPort = 0;
  std::thread FThreads[2];
};

TEST_F(DownloadTest, RedirectsNeverLeaveHttps) {
  // The process id keeps the certificate directory of one run of the test binary apart from
  // another run at the same time.
  const fs::path directory =
      fs::temp_directory_path() / ("quillory-download-" + std::to_string(::getpid()));
  TTwoServers servers(directory);
  quillory::TTwitterDownloadSettings own = settings;
  own.CAFile = servers.CAFile();
  struct Case {
    const char* What;
    std::string URL;
    bool Passes;
  } cases[] = {
      {"https to https", servers.Secure("/to-https"), true},
      {"http to https", servers.Plain("/to-https"), true},
      {"http to http", servers.Plain("/to-http"), true},
      {"https to http", servers.Secure("/to-http"), false},
      {"https to https to http", servers.Secure("/via-https-to-http"), false},
  };
  // Passing cases must return exactly kPicture. Refused cases must fail with the message naming
  // the starting URL, even when the http hop comes after an https to https redirect.
  for (const Case& c : cases) {
    if (c.Passes) {
      EXPECT_EQ(quillory::DownloadFile(c.URL, own, proxy), kPicture) << c.What;
    } else {
      EXPECT_EQ(
          FailureOf(c.URL, own),
          "Download of " + c.URL + " refused: it was redirected to an address that is not https")
          << c.What;
    }
  }
  fs::remove_all(directory);
}

TEST_F(DownloadTest, OnlyTheConfiguredProxyIsUsed) {
  quillory::test::TTinyproxy tiny("quill", "proxy-pass");
  // A free port with nothing listening: a download sent to a proxy there would find none, so a
  // success shows that the environment's proxy was ignored.
  const std::string dead = "http://127.0.0.1:" + std::to_string(quillory::test::FreePort());
  // A proxy named by the environment is not used: the download goes straight to the service.
  {
    quillory::test::ScopedEnv environment(
        {{"http_proxy", dead}, {"https_proxy", dead}, {"HTTPS_PROXY", dead}, {"ALL_PROXY", dead}});
    EXPECT_EQ(quillory::DownloadFile(Avatar(), settings, proxy).substr(1, 3), "PNG");
  }
  // The configured proxy is used even for hosts the environment exempts.
  quillory::TTwitterProxyDetails configured;
  configured.SetServer("127.0.0.1");
  configured.SetPort(tiny.Port());
  configured.SetUsername("quill");
  configured.SetPassword("proxy-pass");
  configured.SetBasicAuthentication(true);
  {
    // NO_PROXY set to "*" would exempt every host if honoured; the download must still go through
    // the configured proxy.
    quillory::test::ScopedEnv environment({{"NO_PROXY", "*"}, {"no_proxy", "*"}});
    EXPECT_EQ(quillory::DownloadFile(Avatar(), settings, configured).substr(1, 3), "PNG");
  }
  // The proxy's log must show a CONNECT to the sandbox host and port, which proves the second
  // download was tunnelled through the configured proxy. The log is printed on failure.
  EXPECT_NE(tiny.Log().find("CONNECT 127.0.0.1:" + std::to_string(info.port)), std::string::npos)
      << tiny.Log();
}

TEST_F(DownloadTest, DeadlineAndCancel) {
  quillory::test::SandboxAdmin admin(info);
  const std::string picture = Avatar();

  // Two bytes a second for ten minutes: only the deadline ends it.
  // The redirect's own answer is skipped; the picture's carries the faults.
  const std::string target = "&count=1&path=/avatars/" + info.user + ".";
  // count=1 limits the fault to one answer, and the path prefix ending in a dot picks the picture
  // file rather than the /avatars/r/ redirect.
  admin.injectFault("kind=trickle&rate=2&trickle_ms=600000" + target);
  quillory::TTwitterDownloadSettings quick = settings;
  // 2000 ms appears in the message as "2 s", followed by the picture address without the ?size=big
  // query the request carried.
  quick.TimeoutMs = 2000;
  EXPECT_EQ(FailureOf(picture + "?size=big", quick),
            "The download did not finish within 2 s: " + picture);
  admin.clearFaults();

  // The flag is set before the call, so the download must fail with the connection exception and
  // the message "The request was cancelled".
  std::atomic<bool> cancel{true};
  quillory::TTwitterDownloadSettings cancelled = settings;
  cancelled.Cancel = &cancel;
  EXPECT_THROW(quillory::DownloadFile(picture, cancelled, proxy),
               quillory::ETwitterHTTPConnectionException);
  EXPECT_EQ(FailureOf(picture, cancelled), "The request was cancelled");

  // In flight: the answer stalls after its first half until the cancel ends it.
  cancel = false;
  admin.injectFault("kind=stall&stall_ms=120000" + target);
  // The download runs on another thread so this one can watch the sandbox state and set the flag
  // mid-transfer; DownloadFile reads the flag through cancelled.Cancel.
  auto outcome = std::async(std::launch::async, [&] { return FailureOf(picture, cancelled); });
  // The stall taken: the transfer is under way when the cancel comes.
  ASSERT_TRUE(
      quillory::test::waitFor([&] { return admin.state().find("\"stall\"") == std::string::npos; },
                              std::chrono::seconds(20)));
  cancel = true;
  // The 20 s bound keeps an ignored cancel from hanging the test; the stall itself lasts 120 s.
  ASSERT_EQ(outcome.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(outcome.get(), "The request was cancelled");
}

}  // namespace
