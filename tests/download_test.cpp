// The plain download used for author pictures, against the sandbox: redirects followed, the size
// limit, error statuses, certificate checks and addresses that are not web addresses.
#include <gtest/gtest.h>

#include "Twitter_Download.h"
#include "sandbox_client.h"

namespace {

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    info = quillory::test::loadSandbox();
    settings.CAFile = info.caFile;
  }
  quillory::test::SandboxInfo info;
  quillory::TTwitterDownloadSettings settings;
  quillory::TTwitterProxyDetails proxy;
};

TEST_F(DownloadTest, FollowsRedirectsToThePicture) {
  const std::string body =
      quillory::DownloadFile(info.baseUrl + "/avatars/r/" + info.user, settings, proxy);
  ASSERT_GT(body.size(), 8u);
  EXPECT_EQ(body.substr(1, 3), "PNG");
}

TEST_F(DownloadTest, Refusals) {
  quillory::TTwitterDownloadSettings small = settings;
  small.MaxBytes = 16;
  quillory::TTwitterDownloadSettings noRedirects = settings;
  noRedirects.MaxRedirects = 0;
  quillory::TTwitterDownloadSettings systemStore = settings;
  systemStore.CAFile.clear();
  struct Case {
    const char* what;
    std::string url;
    const quillory::TTwitterDownloadSettings* settings;
  } cases[] = {
      {"larger than the limit", info.baseUrl + "/avatars/r/" + info.user, &small},
      {"redirects not allowed", info.baseUrl + "/avatars/r/" + info.user, &noRedirects},
      {"not found", info.baseUrl + "/avatars/nobody-here.png", &settings},
      {"unknown certificate authority", info.baseUrl + "/avatars/r/" + info.user, &systemStore},
      {"not a web address", "file:///etc/passwd", &settings},
      {"no address", "", &settings},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(quillory::DownloadFile(c.url, *c.settings, proxy), quillory::ETwitterHTTPException)
        << c.what;
  }
}

}  // namespace
