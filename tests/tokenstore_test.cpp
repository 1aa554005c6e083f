// The token store on a real registry database and key file in a temporary directory.
#include "Twitter_TokenStore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <map>

#include "store_test_support.h"

namespace quillory {
namespace {

using platform::Registry;
using platform::RegistryValue;
using test::TempDir;

// The tests store accounts under this path, not the library's default path.
constexpr const char* kShellPath = "Software\\TTwitter\\Quillory";

// Each test gets a new temporary directory holding the registry database and key files, plus a
// store that reads keys from the directory keys. SetUp removes DBUS_SESSION_BUS_ADDRESS and
// QUILLORY_KEY_SOURCE from the environment, then moves the store to kShellPath.
class TokenStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("QUILLORY_KEY_SOURCE");
    store.SetPath(kShellPath);
  }

  platform::DataProtectionOptions protection(const std::string& keys = "keys") const {
    platform::DataProtectionOptions o;
    o.source = platform::KeySource::KeyFile;
    // Stores built with different key directory names use different key files, which lets a test
    // read a secret sealed under another key.
    o.keyDirectory = dir.path() / keys;
    return o;
  }

  // The new store shares the fixture's database and keys but starts at the default path, so
  // callers set kShellPath themselves.
  TTwitterTokenRegistry makeStore() const { return TTwitterTokenRegistry(db, protection()); }

  TTwitterUserToken get(TTwitterTokenRegistry& s, const std::string& user) {
    // The token and secret start as "stale" and the id as 7, so a test can see which fields
    // GetToken overwrites and which it keeps.
    TTwitterUserToken t{"stale", "stale", user, 7};
    s.GetToken(t);
    return t;
  }

  // The members are initialised in the order they are declared, so dir must come before db and db
  // before store.
  TempDir dir;
  std::filesystem::path db = dir.path() / "registry.db";
  TTwitterTokenRegistry store{db, protection()};
};

TEST_F(TokenStoreTest, CreatedWithTheLibraryDefaults) {
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  TTwitterTokenRegistry fresh;
  EXPECT_EQ(fresh.RootKey(), hkCurrentUser);
  EXPECT_EQ(fresh.Path(), "Software\\TTwitter\\Stored");
  EXPECT_EQ(fresh.DatabaseFile(), dir.path() / "quillory" / "registry.db");
  ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(TokenStoreTest, MissingAccountReadsAsEmptyAndKeepsUsernameAndId) {
  const auto t = get(store, "nobody");
  EXPECT_EQ(t.Token, "");
  EXPECT_EQ(t.TokenSecret, "");
  EXPECT_EQ(t.Username, "nobody");
  EXPECT_EQ(t.UserID, 7);
  EXPECT_TRUE(store.AccountNames().empty());
}

TEST_F(TokenStoreTest, StoredTokenReadsBackHereAndInAnotherProcess) {
  // The cases cover an ordinary token, empty token and secret, and a secret with non-ASCII text.
  const std::vector<TTwitterUserToken> tokens = {
      {"123-abc", "s3cr3t-one", "alice", 1},
      {"", "", "empty", 2},
      {"t", "ünïcödé 秘密", "Bob_99", 3},
  };
  for (const auto& t : tokens) {
    store.StoreToken(t);
  }
  for (const auto& t : tokens) {
    const auto r = get(store, t.Username);
    EXPECT_EQ(r.Token, t.Token);
    EXPECT_EQ(r.TokenSecret, t.TokenSecret);
  }
  // The child reads through a store of its own and exits with 3 at the first mismatch, so waitExit
  // returns 0 only when all three match.
  const pid_t child = test::runInChild([&] {
    auto other = makeStore();
    other.SetPath(kShellPath);
    for (const auto& t : tokens) {
      TTwitterUserToken r{"", "", t.Username, 0};
      other.GetToken(r);
      if (r.Token != t.Token || r.TokenSecret != t.TokenSecret) {
        ::_exit(3);
      }
    }
  });
  EXPECT_EQ(test::waitExit(child), 0);
  // The account names come back sorted without regard to case: alice, then Bob_99, then empty.
  EXPECT_EQ(store.AccountNames(), (std::vector<std::string>{"alice", "Bob_99", "empty"}));
}

TEST_F(TokenStoreTest, LayoutAndTypesOnDisk) {
  store.StoreToken({"tok", "sec", "alice", 99});
  Registry registry(db);
  auto key = registry.openKeyReadOnly(hkCurrentUser, "Software\\TTwitter\\Quillory\\alice");
  ASSERT_TRUE(key);
  // Each account key holds only Token and TokenSecret. The token is kept as a string, while the
  // secret is stored as binary.
  EXPECT_EQ(key->valueNames(), (std::vector<std::string>{"Token", "TokenSecret"}));
  EXPECT_EQ(key->readString("Token"), "tok");
  EXPECT_EQ(key->valueType("TokenSecret"), platform::RegistryValueType::Binary);
  EXPECT_FALSE(registry.keyExists(hkLocalMachine, "Software\\TTwitter\\Quillory\\alice"));
}

TEST_F(TokenStoreTest, NoPlainSecretInTheDatabaseOrKeyDirectory) {
  const std::string secret = "Qm7pL2-never-on-disk-9xZ";
  store.StoreToken({"tok", secret, "alice", 1});
  store.StoreToken({"tok2", secret, "bob", 2});
  EXPECT_EQ(get(store, "alice").TokenSecret, secret);
  // The secret is checked in the database and key files both before and after the log is moved
  // into the database file.
  EXPECT_FALSE(test::anyFileContains(dir.path(), secret));
  // Also after SQLite has moved the write-ahead log into the database.
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  // A TRUNCATE checkpoint copies the write-ahead log into the database file and empties the log,
  // so a secret held only in the log would now show up in the database.
  sqlite3_exec(h, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
  sqlite3_close(h);
  EXPECT_FALSE(test::anyFileContains(dir.path(), secret));
}

TEST_F(TokenStoreTest, StoreKeepsActiveAndOverwritesTheTokens) {
  store.StoreToken({"old", "old-secret", "alice", 1});
  store.WriteActive("alice", 1);
  store.StoreToken({"new", "new-secret", "alice", 1});
  EXPECT_EQ(store.ReadActive("alice"), 1);
  const auto t = get(store, "alice");
  EXPECT_EQ(t.Token, "new");
  EXPECT_EQ(t.TokenSecret, "new-secret");
}

TEST_F(TokenStoreTest, KillRemovesOnlyThatAccountWithItsActiveValue) {
  store.StoreToken({"a", "as", "alice", 1});
  store.StoreToken({"b", "bs", "bob", 2});
  store.WriteActive("alice", 1);
  store.WriteActive("bob", 0);
  // A subkey is added below alice, so KillToken has to remove the whole account subtree.
  Registry(db).writeValues(hkCurrentUser, std::string(kShellPath) + "\\alice\\Sub",
                           {{"x", RegistryValue::fromInteger(1)}});
  store.KillToken({"", "", "ALICE", 0});  // names compare without case
  EXPECT_EQ(store.AccountNames(), std::vector<std::string>{"bob"});
  EXPECT_FALSE(store.ReadActive("alice"));
  EXPECT_EQ(get(store, "alice").Token, "");
  EXPECT_EQ(get(store, "bob").TokenSecret, "bs");
  EXPECT_EQ(store.ReadActive("bob"), 0);
  // Killing an account that is already gone must not throw.
  store.KillToken({"", "", "alice", 0});  // gone already: nothing happens
}

TEST_F(TokenStoreTest, EmptyOrPathLikeUserNamesTouchNothing) {
  store.StoreToken({"a", "as", "alice", 1});
  // An empty name, "alice\.." (which would reach the parent key) and names containing a backslash
  // must be refused by every store method.
  for (const std::string user : {"", "alice\\..", "x\\y", "\\"}) {
    SCOPED_TRACE(user);
    store.KillToken({"", "", user, 0});
    EXPECT_FALSE(store.RemoveAccount(user));
    store.StoreToken({"t", "s", user, 0});
    EXPECT_EQ(get(store, user).Token, "");
    store.WriteActive(user, 1);
    EXPECT_FALSE(store.ReadActive(user));
  }
  EXPECT_EQ(store.AccountNames(), std::vector<std::string>{"alice"});
  EXPECT_EQ(get(store, "alice").TokenSecret, "as");
  // Storing under "x\y" must not have created a key named x either.
  EXPECT_FALSE(Registry(db).keyExists(hkCurrentUser, std::string(kShellPath) + "\\x"));
}

TEST_F(TokenStoreTest, PathIsNormalisedOnUse) {
  struct Case {
    const char* path;
    const char* normalised;
  };
  // Only forward slashes are trimmed, one at each end, so "//a//" becomes "/a/" and "/" becomes
  // empty.
  const Case cases[] = {
      {"/Software\\TTwitter\\Stored/", "Software\\TTwitter\\Stored"},
      {"Software\\TTwitter\\Stored", "Software\\TTwitter\\Stored"},
      {"//a//", "/a/"},
      {"/", ""},
      {"", ""},
      {"\\Software\\", "\\Software\\"},  // backslashes are left alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto s = makeStore();
    s.SetPath(c.path);
    TTwitterUserToken t{"", "", "carol", 0};
    // The check on Path() comes after GetToken because the path is normalised when it is used.
    s.GetToken(t);
    EXPECT_EQ(s.Path(), c.normalised);
  }
  auto s = makeStore();
  s.SetPath("/Software\\TTwitter\\Stored/");
  s.StoreToken({"t", "s", "dave", 0});
  EXPECT_TRUE(Registry(db).keyExists(hkCurrentUser, "Software\\TTwitter\\Stored\\dave"));
  // An empty path keeps the accounts right below the root.
  auto top = makeStore();
  top.SetPath("");
  top.StoreToken({"t", "s", "erin", 0});
  EXPECT_TRUE(Registry(db).keyExists(hkCurrentUser, "erin"));
  EXPECT_EQ(get(top, "erin").TokenSecret, "s");
}

TEST_F(TokenStoreTest, RootKeySelectsTheRoot) {
  store.SetRootKey(hkLocalMachine);
  store.StoreToken({"t", "s", "alice", 0});
  EXPECT_TRUE(Registry(db).keyExists(hkLocalMachine, std::string(kShellPath) + "\\alice"));
  store.SetRootKey(hkCurrentUser);
  // Once the root is set back to current user, the alice stored under local machine must not be
  // found.
  EXPECT_EQ(get(store, "alice").Token, "");
}

TEST_F(TokenStoreTest, ValuesOfOtherTypesReadAsText) {
  const std::string key = std::string(kShellPath) + "\\legacy";
  struct Case {
    const char* what;
    RegistryValue token;
    RegistryValue secret;
    const char* wantToken;
    const char* wantSecret;
  };
  // Integers are read as their decimal text and binary tokens as their bytes. A binary secret that
  // cannot be unprotected reads as empty.
  const Case cases[] = {
      {"plain string secret", RegistryValue::fromString("t1"),
       RegistryValue::fromString("plain-secret"), "t1", "plain-secret"},
      {"integers", RegistryValue::fromInteger(12345), RegistryValue::fromInteger(-7), "12345",
       "-7"},
      {"expandable strings", RegistryValue::fromExpandString("%t%"),
       RegistryValue::fromExpandString("%s%"), "%t%", "%s%"},
      {"binary token, unprotectable secret", RegistryValue::fromBinary({'b', 'i', 'n'}),
       RegistryValue::fromBinary({1, 2, 3}), "bin", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Registry(db).writeValues(hkCurrentUser, key, {{"Token", c.token}, {"TokenSecret", c.secret}});
    const auto t = get(store, "legacy");
    EXPECT_EQ(t.Token, c.wantToken);
    EXPECT_EQ(t.TokenSecret, c.wantSecret);
  }
  // A plain secret stays plain until the next StoreToken seals it.
  Registry(db).writeValues(hkCurrentUser, key,
                           {{"TokenSecret", RegistryValue::fromString("plain-secret")}});
  EXPECT_EQ(Registry(db).openKeyReadOnly(hkCurrentUser, key)->valueType("TokenSecret"),
            platform::RegistryValueType::String);
  // StoreToken rewrites the secret even though its text is unchanged, turning the plain string
  // value into a sealed binary one.
  store.StoreToken({"t", "plain-secret", "legacy", 0});
  EXPECT_EQ(Registry(db).openKeyReadOnly(hkCurrentUser, key)->valueType("TokenSecret"),
            platform::RegistryValueType::Binary);
}

TEST_F(TokenStoreTest, SecretThatCannotBeUnprotectedReadsAsEmpty) {
  store.StoreToken({"tok", "sec", "alice", 0});
  const std::string key = std::string(kShellPath) + "\\alice";
  auto blob = *Registry(db).openKeyReadOnly(hkCurrentUser, key)->readBinary("TokenSecret");

  // Sealed under another user's key.
  TTwitterTokenRegistry elsewhere(db, protection("other-user-keys"));
  elsewhere.SetPath(kShellPath);
  auto t = get(elsewhere, "alice");
  EXPECT_EQ(t.Token, "tok");
  EXPECT_EQ(t.TokenSecret, "");

  // Altered on disk.
  blob[blob.size() / 2] ^= 0x40;
  Registry(db).writeValues(hkCurrentUser, key, {{"TokenSecret", RegistryValue::fromBinary(blob)}});
  t = get(store, "alice");
  EXPECT_EQ(t.Token, "tok");
  EXPECT_EQ(t.TokenSecret, "");
}

TEST_F(TokenStoreTest, FailedWritesRaiseWithoutTheSecret) {
  // blocker is an ordinary file, so nothing can be created at a path below it.
  const auto blocker = dir.path() / "blocker";
  { std::ofstream(blocker) << "x"; }
  const std::string secret = "must-not-appear-in-messages";
  struct Case {
    const char* what;
    std::filesystem::path database;
    std::filesystem::path keys;
    const char* message;
  };
  // Without a key the Token is written but sealing TokenSecret fails. Without a database the first
  // write, Token, already fails. Neither message includes the secret.
  const Case cases[] = {
      {"no key", db, blocker / "keys", "Failed to set data for 'TokenSecret'"},
      {"no database", blocker / "registry.db", dir.path() / "keys",
       "Failed to set data for 'Token'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::DataProtectionOptions o;
    o.source = platform::KeySource::KeyFile;
    o.keyDirectory = c.keys;
    TTwitterTokenRegistry s(c.database, o);
    try {
      s.StoreToken({"tok", secret, "alice", 0});
      ADD_FAILURE() << "no error";
    } catch (const platform::RegistryError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // A failed store leaves no readable account behind.
    EXPECT_EQ(get(s, "alice").Token, "");
    EXPECT_TRUE(s.AccountNames().empty());
  }
  EXPECT_FALSE(test::anyFileContains(dir.path(), secret));
}

TEST_F(TokenStoreTest, ShellAccountHelpers) {
  for (const char* u : {"carol", "alice", "Bob"}) {
    store.StoreToken({"t", "s", u, 0});
  }
  const auto names = store.AccountNames();
  EXPECT_EQ(names, (std::vector<std::string>{"alice", "Bob", "carol"}));
  for (const auto& n : names) {
    store.WriteActive(n, n == "Bob" ? 1 : 0);
  }
  EXPECT_EQ(store.ReadActive("bob"), 1);
  EXPECT_EQ(store.ReadActive("alice"), 0);
  // A value "Active" of another type is not an integer 1.
  Registry(db).writeValues(hkCurrentUser, std::string(kShellPath) + "\\carol",
                           {{"Active", RegistryValue::fromString("1")}});
  // The string "1" is not taken as active; only an integer 1 counts.
  EXPECT_FALSE(store.ReadActive("carol"));
  // Writing "Active" for an account not yet listed creates its key.
  store.WriteActive("dave", 1);
  EXPECT_EQ(store.AccountNames().size(), 4u);
  // Removal ignores case, so DAVE removes dave, and a second removal reports false.
  EXPECT_TRUE(store.RemoveAccount("DAVE"));
  EXPECT_FALSE(store.RemoveAccount("dave"));
}

// Many StoreToken calls in a child killed at random points: every account is always one whole
// generation (token and secret written together), never a mix, never unreadable.
TEST_F(TokenStoreTest, KilledWriterLeavesEveryAccountConsistent) {
  constexpr int kAccounts = 5;
  for (int round = 0; round < 4; ++round) {
    const pid_t child = test::runInChild([&] {
      auto s = makeStore();
      s.SetPath(kShellPath);
      // The child keeps writing until it is killed: round r, generation g writes tok-r.g and
      // sec-r.g to every account.
      for (int gen = 0;; ++gen) {
        for (int a = 0; a < kAccounts; ++a) {
          const std::string g = std::to_string(round) + "." + std::to_string(gen);
          s.StoreToken({"tok-" + g, "sec-" + g, "user" + std::to_string(a), 0});
        }
      }
    });
    ASSERT_GT(child, 0);
    // Let it get well into its writes before the kill.
    ASSERT_TRUE(test::waitFor([&] {
      const auto t = get(store, "user" + std::to_string(kAccounts - 1));
      return t.Token.rfind("tok-" + std::to_string(round) + ".3", 0) == 0;
    }));
    ::kill(child, SIGKILL);
    // waitExit reports death by a signal as 128 plus the signal number.
    EXPECT_EQ(test::waitExit(child), 128 + SIGKILL);
    for (int a = 0; a < kAccounts; ++a) {
      const auto t = get(store, "user" + std::to_string(a));
      ASSERT_EQ(t.Token.substr(0, 4), "tok-") << a;
      // Token "tok-2.5" requires secret "sec-2.5", so a token and secret from different writes
      // would fail here.
      EXPECT_EQ(t.TokenSecret, "sec-" + t.Token.substr(4)) << a;
    }
  }
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  // After every round, SQLite's own integrity check must report exactly "ok".
  sqlite3_prepare_v2(h, "PRAGMA integrity_check", -1, &s, nullptr);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "ok");
  sqlite3_finalize(s);
  sqlite3_close(h);
}

TEST_F(TokenStoreTest, TwoProcessesStoringAtOnceLoseNothing) {
  constexpr int kPerProcess = 60;
  auto writer = [&](const std::string& prefix) {
    // Each child writes 60 accounts named by its prefix, such as a0 to a59, each with Active set
    // to i % 2.
    return test::runInChild([&, prefix] {
      auto s = makeStore();
      s.SetPath(kShellPath);
      for (int i = 0; i < kPerProcess; ++i) {
        const std::string user = prefix + std::to_string(i);
        s.StoreToken({"tok-" + user, "sec-" + user, user, 0});
        s.WriteActive(user, i % 2);
      }
    });
  };
  const pid_t a = writer("a");
  const pid_t b = writer("b");
  EXPECT_EQ(test::waitExit(a), 0);
  EXPECT_EQ(test::waitExit(b), 0);
  const auto names = store.AccountNames();
  // Nothing is lost only if all 120 accounts from both writers are present.
  EXPECT_EQ(names.size(), 2u * kPerProcess);
  for (const auto& user : names) {
    const auto t = get(store, user);
    EXPECT_EQ(t.Token, "tok-" + user);
    EXPECT_EQ(t.TokenSecret, "sec-" + user);
    // The digits after the prefix give back i, so a17 must have Active 17 % 2 = 1.
    EXPECT_EQ(store.ReadActive(user), std::stoi(user.substr(1)) % 2);
  }
}

}  // namespace
}  // namespace quillory
