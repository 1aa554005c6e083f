// Data protection against a real gnome-keyring-daemon on a private D-Bus session bus that this
// test starts (and stops) itself.
#include <gtest/gtest.h>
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

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) {
      out += buf;
    }
    ::pclose(p);
  }
  return out;
}

// One private session per test process: its own home, runtime directory, bus and keyring,
// unlocked with a test password.
class KeyringSession : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<TempDir>();
    const auto& h = home_->path();
    std::filesystem::create_directories(h / "run");
    ::chmod((h / "run").c_str(), 0700);
    ::setenv("HOME", h.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (h / "run").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (h / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (h / "config").c_str(), 1);
    ::unsetenv("QUILLORY_KEY_SOURCE");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    bus_ = std::make_unique<test::SessionBus>();
    ASSERT_EQ(std::system("printf %s quillory-test | gnome-keyring-daemon --unlock "
                          "--components=secrets >/dev/null 2>&1"),
              0);
  }

  void TearDown() override {
    // The keyring daemon leaves when its bus goes away.
    bus_.reset();
    home_.reset();
  }

 private:
  std::unique_ptr<TempDir> home_;
  std::unique_ptr<test::SessionBus> bus_;
};

const auto* const kSession = ::testing::AddGlobalTestEnvironment(new KeyringSession);

DataProtectionOptions automatic() {
  DataProtectionOptions o;
  o.source = KeySource::Automatic;
  return o;
}

std::filesystem::path keyDir() {
  return std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "quillory";
}

TEST(SecretService, KeepsTheKeyInTheKeyringAndNoKeyFile) {
  ASSERT_TRUE(DataProtection::secretServiceReachable(std::chrono::seconds(10)));
  std::vector<std::uint8_t> sealed;
  {
    DataProtection protection(automatic());
    EXPECT_EQ(protection.effectiveSource(), KeySource::SecretService);
    sealed = protection.protect(bytesOf("secret via keyring"));
    EXPECT_EQ(sealed[1], static_cast<std::uint8_t>(KeySource::SecretService));
  }
  EXPECT_FALSE(std::filesystem::exists(keyDir() / "data-protection.key"));
  // The item is in the keyring, where any other process of the user finds it.
  EXPECT_EQ(run("secret-tool lookup purpose token-key").size(), 44u);
  DataProtection later(automatic());
  const auto back = later.unprotect(sealed);
  ASSERT_TRUE(back);
  EXPECT_EQ(std::string(back->begin(), back->end()), "secret via keyring");
}

TEST(SecretService, BlobsSealedWithTheKeyFileStayReadable) {
  DataProtectionOptions file;
  file.source = KeySource::KeyFile;
  const auto sealed = DataProtection(file).protect(bytesOf("from the file days"));
  DataProtection protection(automatic());
  EXPECT_EQ(protection.effectiveSource(), KeySource::SecretService);
  EXPECT_TRUE(protection.unprotect(sealed));
}

TEST(SecretService, TokenStoreRoundTripLeavesNoPlainSecretOnDisk) {
  const std::string secret = "Zx9-keyring-token-secret-4711";
  const auto db = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "quillory" / "r.db";
  TTwitterTokenRegistry store(db, automatic());
  store.SetPath("Software\\TTwitter\\Quillory");
  store.StoreToken({"tok", secret, "alice", 42});
  TTwitterUserToken read{"", "", "alice", 0};
  store.GetToken(read);
  EXPECT_EQ(read.Token, "tok");
  EXPECT_EQ(read.TokenSecret, secret);
  EXPECT_FALSE(test::anyFileContains(std::getenv("HOME"), secret));
}

TEST(SecretService, LockedKeyringNeitherHangsNorLeaksAndFallsBackToTheFile) {
  // Seal once while the keyring is open, then lock it: no prompt can be shown here.
  const auto sealed = DataProtection(automatic()).protect(bytesOf("locked away"));
  ASSERT_EQ(std::system("dbus-send --session --print-reply --dest=org.freedesktop.secrets "
                        "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
                        "array:objpath:/org/freedesktop/secrets/collection/login >/dev/null"),
            0);
  DataProtectionOptions o = automatic();
  o.secretServiceTimeout = std::chrono::milliseconds(3000);
  DataProtection protection(o);
  EXPECT_EQ(protection.effectiveSource(), KeySource::KeyFile);
  const auto fresh = protection.protect(bytesOf("new"));
  EXPECT_TRUE(protection.unprotect(fresh));
  // The old blob's key is out of reach: nothing, never garbage.
  EXPECT_FALSE(protection.unprotect(sealed));
}

}  // namespace
}  // namespace quillory::platform
