// A Secret Service that takes the bus name and then never answers must not hang us: every call
// gives up at its timeout and the key file takes over.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "Twitter_TokenStore.h"
#include "data_protection.h"
#include "store_test_support.h"
#include "support/session_bus.h"

namespace quillory::platform {
namespace {

using test::TempDir;

std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

class SilentSecretService : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<TempDir>();
    ::setenv("HOME", home_->path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_->path() / "data").c_str(), 1);
    ::unsetenv("QUILLORY_KEY_SOURCE");
    bus_ = std::make_unique<test::SessionBus>();

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    ownerPid_ = ::fork();
    if (ownerPid_ == 0) {
      ::dup2(ready[1], STDOUT_FILENO);
      ::close(ready[0]);
      ::close(ready[1]);
      ::execl(QUILLORY_SILENT_BUS_OWNER, QUILLORY_SILENT_BUS_OWNER, nullptr);
      ::_exit(127);
    }
    ::close(ready[1]);
    char line[8] = {};
    // Blocks until the name is owned (or the helper dies and closes the pipe).
    const ssize_t n = ::read(ready[0], line, sizeof line - 1);
    ::close(ready[0]);
    ASSERT_GT(n, 0) << "the silent bus owner did not start";
  }

  void TearDown() override {
    if (ownerPid_ > 0) {
      ::kill(ownerPid_, SIGTERM);
      test::waitExit(ownerPid_);
    }
    bus_.reset();
    home_.reset();
  }

 private:
  std::unique_ptr<TempDir> home_;
  std::unique_ptr<test::SessionBus> bus_;
  pid_t ownerPid_ = -1;
};

const auto* const kService = ::testing::AddGlobalTestEnvironment(new SilentSecretService);

DataProtectionOptions automaticWithShortTimeout() {
  DataProtectionOptions o;
  o.secretServiceTimeout = std::chrono::milliseconds(700);
  return o;
}

TEST(SilentSecretService, AutomaticGivesUpAndUsesTheKeyFile) {
  EXPECT_FALSE(DataProtection::secretServiceReachable(std::chrono::milliseconds(700)));
  DataProtection protection(automaticWithShortTimeout());
  EXPECT_EQ(protection.effectiveSource(), KeySource::KeyFile);
  const auto sealed = protection.protect(bytesOf("s"));
  EXPECT_TRUE(protection.unprotect(sealed));
  EXPECT_TRUE(std::filesystem::exists(protection.keyFilePath()));
}

TEST(SilentSecretService, BlobSealedWithTheKeyringReadsAsNothing) {
  // A well-formed blob whose key would be in the keyring.
  std::vector<std::uint8_t> blob(40, 0);
  blob[0] = 1;
  blob[1] = static_cast<std::uint8_t>(KeySource::SecretService);
  EXPECT_FALSE(DataProtection(automaticWithShortTimeout()).unprotect(blob));
}

TEST(SilentSecretService, TokenStoreStillWorks) {
  const auto db = std::filesystem::path(std::getenv("HOME")) / "registry.db";
  TTwitterTokenRegistry store(db, automaticWithShortTimeout());
  store.StoreToken({"tok", "sec", "alice", 0});
  TTwitterUserToken t{"", "", "alice", 0};
  store.GetToken(t);
  EXPECT_EQ(t.TokenSecret, "sec");
}

}  // namespace
}  // namespace quillory::platform
