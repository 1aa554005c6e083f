// Data protection with the key file: no Secret Service is reachable in these tests.
#include "data_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>

#include "store_test_support.h"

namespace quillory::platform {
namespace {

using test::TempDir;

std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// Each test gets a fresh temporary directory. keyDir does not exist at the start, so the first key
// use has to create it.
class DataProtectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Nothing here may reach a session bus, whatever the environment running the tests has.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("QUILLORY_KEY_SOURCE");
  }

  // The source defaults to the key file, so only tests that pass Automatic exercise the source
  // selection.
  DataProtectionOptions options(const std::filesystem::path& keyDir,
                                KeySource source = KeySource::KeyFile) const {
    DataProtectionOptions o;
    o.source = source;
    o.keyDirectory = keyDir;
    return o;
  }

  TempDir dir;
  std::filesystem::path keyDir = dir.path() / "data" / "quillory";
};

// Only the permission bits are kept; if stat fails, st stays zero-initialized and the result is 0.
mode_t modeOf(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST_F(DataProtectionTest, RoundTripsAnyOctets) {
  std::string big(5000, '\0');
  // i * 7 wraps modulo 256, so the buffer cycles through every byte value.
  for (std::size_t i = 0; i < big.size(); ++i) {
    big[i] = static_cast<char>(i * 7);
  }
  const std::vector<std::string> cases = {
      "", "x", "kAq3Vz0pL8sT1eYgWm2R", "秘密 🔑", std::string("\0\0\xff", 3), big};
  DataProtection protection(options(keyDir));
  for (const auto& plain : cases) {
    const auto sealed = protection.protect(bytesOf(plain));
    EXPECT_EQ(sealed.size(), plain.size() + 30);  // version, source, nonce, tag
    const auto back = protection.unprotect(sealed);
    ASSERT_TRUE(back) << plain.size();
    EXPECT_EQ(std::string(back->begin(), back->end()), plain);
  }
}

// Fifty seals of one plaintext must all differ, which needs a fresh nonce on each call. None may
// contain the plaintext bytes, and no file in the key directory may hold them.
TEST_F(DataProtectionTest, EveryMessageGetsAFreshNonceAndHidesThePlainText) {
  const std::string secret = "plain-secret-text-0123456789";
  DataProtection protection(options(keyDir));
  std::set<std::vector<std::uint8_t>> seen;
  for (int i = 0; i < 50; ++i) {
    const auto sealed = protection.protect(bytesOf(secret));
    EXPECT_EQ(std::string(sealed.begin(), sealed.end()).find(secret), std::string::npos);
    seen.insert(sealed);
  }
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_FALSE(test::anyFileContains(keyDir, secret));
}

TEST_F(DataProtectionTest, AlteredOrForeignBlobsUnprotectToNothing) {
  DataProtection protection(options(keyDir));
  const auto sealed = protection.protect(bytesOf("token secret"));
  // Every single flipped bit is caught, header included.
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      auto altered = sealed;
      altered[i] ^= static_cast<std::uint8_t>(1u << bit);
      ASSERT_FALSE(protection.unprotect(altered)) << "byte " << i << " bit " << bit;
    }
  }
  // Every proper prefix down to empty is rejected, as is one trailing extra byte, so the length
  // must match exactly.
  for (std::size_t n = 0; n < sealed.size(); ++n) {
    ASSERT_FALSE(protection.unprotect(std::span(sealed.data(), n))) << "truncated to " << n;
  }
  auto longer = sealed;
  longer.push_back(0);
  EXPECT_FALSE(protection.unprotect(longer));
  EXPECT_FALSE(protection.unprotect(bytesOf("token secret")));  // a plain value is no blob

  // Another user's (or machine's) key.
  DataProtection other(options(dir.path() / "other"));
  EXPECT_FALSE(other.unprotect(sealed));
  EXPECT_TRUE(protection.unprotect(sealed));
}

TEST_F(DataProtectionTest, KeyFileIsPrivateAndReusedAcrossInstances) {
  std::vector<std::uint8_t> sealed;
  {
    DataProtection first(options(keyDir));
    EXPECT_EQ(first.effectiveSource(), KeySource::KeyFile);
    sealed = first.protect(bytesOf("s"));
  }
  const auto keyFile = keyDir / "data-protection.key";
  EXPECT_EQ(DataProtection(options(keyDir)).keyFilePath(), keyFile);
  ASSERT_TRUE(std::filesystem::exists(keyFile));
  EXPECT_EQ(modeOf(keyFile), 0600u);
  EXPECT_EQ(modeOf(keyDir), 0700u);
  // The key file holds exactly the 32 raw key bytes.
  EXPECT_EQ(std::filesystem::file_size(keyFile), 32u);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(keyDir),
                          std::filesystem::directory_iterator()),
            1);
  DataProtection second(options(keyDir));
  EXPECT_TRUE(second.unprotect(sealed));
}

TEST_F(DataProtectionTest, WidenedKeyFileModeIsNarrowedAgain) {
  // A reopen that finds the key file at 0644 must set it back to 0600 rather than refuse to run or
  // leave it wide open.
  DataProtection(options(keyDir)).protect(bytesOf("s"));
  const auto keyFile = keyDir / "data-protection.key";
  ::chmod(keyFile.c_str(), 0644);
  DataProtection(options(keyDir)).protect(bytesOf("s"));
  EXPECT_EQ(modeOf(keyFile), 0600u);
}

// A key file of the wrong length makes protect throw, and the file is left exactly as found rather
// than swapped for a new key that could not open older blobs.
TEST_F(DataProtectionTest, BrokenKeyFileIsNeitherUsedNorReplaced) {
  DataProtection(options(keyDir)).protect(bytesOf("s"));
  const auto keyFile = keyDir / "data-protection.key";
  { std::ofstream(keyFile, std::ios::trunc) << "short"; }
  DataProtection protection(options(keyDir));
  EXPECT_THROW(protection.protect(bytesOf("s")), DataProtectionError);
  EXPECT_EQ(test::readFile(keyFile), "short");
}

// A regular file standing where the key directory must go makes the key unobtainable; the error
// raised must not echo the plaintext.
TEST_F(DataProtectionTest, UnusableKeyDirectoryRaises) {
  const auto blocker = dir.path() / "blocker";
  { std::ofstream(blocker) << "x"; }
  DataProtection protection(options(blocker / "quillory"));
  try {
    protection.protect(bytesOf("do-not-show-me"));
    FAIL() << "protect without a key succeeded";
  } catch (const DataProtectionError& e) {
    EXPECT_EQ(std::string(e.what()).find("do-not-show-me"), std::string::npos);
  }
}

TEST_F(DataProtectionTest, ConcurrentFirstUseAgreesOnOneKey) {
  // Several processes creating the key at once must end up with the same key.
  std::vector<pid_t> children;
  for (int i = 0; i < 6; ++i) {
    const auto out = dir.path() / ("blob" + std::to_string(i));
    // Each child seals with its own DataProtection and writes its blob to a separate file;
    // afterwards one instance in the parent must open all six.
    children.push_back(test::runInChild([&, out] {
      const auto sealed = DataProtection(options(keyDir)).protect(bytesOf("shared"));
      std::ofstream(out, std::ios::binary)
          .write(reinterpret_cast<const char*>(sealed.data()),
                 static_cast<std::streamsize>(sealed.size()));
    }));
  }
  for (pid_t pid : children) {
    EXPECT_EQ(test::waitExit(pid), 0);
  }
  DataProtection protection(options(keyDir));
  for (int i = 0; i < 6; ++i) {
    const std::string blob = test::readFile(dir.path() / ("blob" + std::to_string(i)));
    EXPECT_TRUE(protection.unprotect(bytesOf(blob))) << i;
  }
}

// Unset, empty and unreachable bus addresses must all lead Automatic to the key file, and the
// reachability probe must report false for each.
TEST_F(DataProtectionTest, WithoutSessionBusAutomaticUsesTheKeyFile) {
  struct Case {
    const char* bus;  // nullptr: unset
  };
  for (const Case c : {Case{nullptr}, Case{""}, Case{"unix:path=/nonexistent/quillory-bus"}}) {
    SCOPED_TRACE(c.bus ? c.bus : "(unset)");
    if (c.bus) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", c.bus, 1);
    } else {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    DataProtection protection(options(keyDir, KeySource::Automatic));
    EXPECT_EQ(protection.effectiveSource(), KeySource::KeyFile);
    EXPECT_TRUE(protection.unprotect(protection.protect(bytesOf("s"))));
    EXPECT_FALSE(DataProtection::secretServiceReachable(std::chrono::milliseconds(2000)));
  }
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// QUILLORY_KEY_SOURCE overrides only Automatic; an explicit KeyFile in the options still wins.
TEST_F(DataProtectionTest, EnvironmentChoosesTheSourceUnlessOptionsDo) {
  ::setenv("QUILLORY_KEY_SOURCE", "secret-service", 1);
  // Forced onto an unreachable Secret Service: refuse rather than fall back silently.
  EXPECT_THROW(DataProtection(options(keyDir, KeySource::Automatic)).protect(bytesOf("s")),
               DataProtectionError);
  EXPECT_EQ(DataProtection(options(keyDir, KeySource::KeyFile)).effectiveSource(),
            KeySource::KeyFile);
  ::setenv("QUILLORY_KEY_SOURCE", "file", 1);
  EXPECT_EQ(DataProtection(options(keyDir, KeySource::Automatic)).effectiveSource(),
            KeySource::KeyFile);
  ::unsetenv("QUILLORY_KEY_SOURCE");
}

TEST_F(DataProtectionTest, DefaultKeyDirectoryFollowsXdgDataHome) {
  ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  // Without an explicit keyDirectory, the key file lives in quillory under XDG_DATA_HOME.
  EXPECT_EQ(DataProtection().keyFilePath(), dir.path() / "quillory" / "data-protection.key");
  ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace quillory::platform
