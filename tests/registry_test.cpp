/*
 * Checks the SQLite-backed Registry against a fresh file under a temporary directory for each
 * test. The suite covers file modes, the default path, round-tripping of each value type,
 * case-insensitive names, subkey order, deletes, batch writes and refusal of unusable or newer
 * files. Most tests write through one Registry and read through a second one opened on the same
 * file, so the data must come from the file and not from memory. A few tests open the file with
 * raw sqlite3 calls to inspect or alter it directly.
 */
#include "registry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include "store_test_support.h"

namespace quillory::platform {
namespace {

using test::TempDir;

// Gives each test its own temporary directory and a Registry whose database sits two directories
// below it, so creating the file also means creating those directories.
class RegistryTest : public ::testing::Test {
 protected:
  // Members are built in declaration order: dir must exist before file is derived from it, and
  // file before registry is built from it, so reordering these three fields would use an
  // uninitialised path.
  TempDir dir;
  std::filesystem::path file = dir.path() / "config" / "quillory" / "registry.db";
  Registry registry{file};
};

// Returns only the permission bits of p; st starts zeroed, so a path that cannot be stat'ed reads
// as mode 0.
mode_t modeOf(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  // Masking with 0777 drops the file-type and setuid, setgid and sticky bits, leaving a value
  // comparable with 0600 or 0700.
  return st.st_mode & 0777;
}

TEST_F(RegistryTest, DatabaseAndDirectoryAreReadableOnlyByTheUser) {
  // Writes one value first so the database has been opened and used before its modes are checked.
  registry.writeValues(hkCurrentUser, "Software", {{"x", RegistryValue::fromInteger(1)}});
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(file.parent_path()), 0700u);
  // SQLite may leave write-ahead-log and shared-memory files beside the database; each one found
  // must have no group or other bits, though they are not required to exist.
  for (const char* suffix : {"-wal", "-shm"}) {
    const auto side = std::filesystem::path(file.string() + suffix);
    if (std::filesystem::exists(side)) {
      EXPECT_EQ(modeOf(side) & 077, 0u) << suffix;
    }
  }
}

// The environment variable is process-wide, so its old value is saved and restored or unset at the
// end to keep later tests unaffected.
TEST_F(RegistryTest, DefaultPathFollowsXdgConfigHome) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  EXPECT_EQ(Registry::defaultDatabasePath(), dir.path() / "quillory" / "registry.db");
  ::setenv("XDG_CONFIG_HOME", "relative/not/used", 1);
  // A relative XDG_CONFIG_HOME must be ignored, so the path falls back to one containing
  // .config/quillory/registry.db.
  EXPECT_NE(Registry::defaultDatabasePath().string().find(".config/quillory/registry.db"),
            std::string::npos);
  if (old) {
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

TEST_F(RegistryTest, ValuesKeepTheirTypeAndData) {
  struct Case {
    const char* name;
    RegistryValue value;
  };
  // Covers boundaries of each type: empty text, multi-byte UTF-8, an embedded NUL (built with an
  // explicit length of 3 so it is not cut at the NUL), both ends of the 32-bit integer range, and
  // empty binary data.
  const std::vector<Case> cases = {
      {"plain", RegistryValue::fromString("hello, world")},
      {"empty string", RegistryValue::fromString("")},
      {"unicode", RegistryValue::fromString("Grüße, 世界 🐦")},
      {"embedded nul", RegistryValue::fromString(std::string("a\0b", 3))},
      {"expand", RegistryValue::fromExpandString("%HOME%\\x")},
      {"int max", RegistryValue::fromInteger(2147483647)},
      {"int min", RegistryValue::fromInteger(-2147483647 - 1)},
      {"zero", RegistryValue::fromInteger(0)},
      {"binary", RegistryValue::fromBinary({0, 1, 2, 255, 0})},
      {"empty binary", RegistryValue::fromBinary({})},
  };
  // The third argument true creates any missing keys on the path.
  auto key = registry.openKey(hkCurrentUser, "Software\\Types", true);
  ASSERT_TRUE(key);
  for (const auto& c : cases) {
    key->writeValue(c.name, c.value);
  }
  // A second Registry on the same file proves the values were stored, not just kept by the first
  // instance.
  Registry reopened(file);
  auto ro = reopened.openKeyReadOnly(hkCurrentUser, "Software\\Types");
  ASSERT_TRUE(ro);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto v = ro->readValue(c.name);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->type, c.value.type);
    EXPECT_EQ(v->text, c.value.text);
    EXPECT_EQ(v->integer, c.value.integer);
    EXPECT_EQ(v->binary, c.value.binary);
    EXPECT_TRUE(ro->valueExists(c.name));
  }
  EXPECT_FALSE(ro->valueExists("missing"));
  EXPECT_FALSE(ro->readValue("missing"));
}

// Each typed read answers only for its own type, except readString, which also returns an
// ExpandString value.
TEST_F(RegistryTest, TypedReadsGiveNothingForAnotherType) {
  auto key = registry.openKey(hkCurrentUser, "K", true);
  key->writeString("s", "text");
  key->writeExpandString("e", "%X%");
  key->writeInteger("i", 7);
  key->writeBinary("b", {1, 2});
  EXPECT_EQ(key->readString("s"), "text");
  EXPECT_EQ(key->readString("e"), "%X%");
  EXPECT_FALSE(key->readString("i"));
  EXPECT_EQ(key->readInteger("i"), 7);
  EXPECT_FALSE(key->readInteger("s"));
  EXPECT_EQ(key->readBinary("b"), (std::vector<std::uint8_t>{1, 2}));
  EXPECT_FALSE(key->readBinary("s"));
  EXPECT_EQ(key->valueType("e"), RegistryValueType::ExpandString);
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirFirstCase) {
  auto key = registry.openKey(hkCurrentUser, "Software\\TTwitter\\Stored\\Alice", true);
  key->writeString("Token", "one");
  // Because names compare without case, "TOKEN" hits the existing "Token" entry rather than adding
  // a second one.
  key->writeInteger("TOKEN", 2);  // replaces value and type, keeps the name "Token"
  EXPECT_EQ(key->valueNames(), std::vector<std::string>{"Token"});
  EXPECT_EQ(key->readInteger("token"), 2);

  struct Case {
    const char* path;
    bool found;
  };
  // Only exact backslash-separated paths match: an extra trailing or doubled backslash makes an
  // empty component, and forward slashes are part of a name.
  const Case cases[] = {
      {"software\\ttwitter\\stored\\alice", true},
      {"SOFTWARE\\TTWITTER\\STORED\\ALICE", true},
      {"\\Software\\TTwitter\\Stored\\Alice", true},  // one leading backslash is absolute
      {"Software\\TTwitter\\Stored\\Alicia", false},
      {"Software\\TTwitter\\Stored\\Alice\\", false},  // empty component
      {"Software\\\\TTwitter\\Stored\\Alice", false},
      {"Software/TTwitter/Stored/Alice", false},  // only the backslash separates
  };
  for (const auto& c : cases) {
    EXPECT_EQ(registry.keyExists(hkCurrentUser, c.path), c.found) << c.path;
  }
  // Reopening with other case keeps the created case of every component.
  registry.openKey(hkCurrentUser, "SOFTWARE\\ttwitter\\STORED\\alice\\Sub", true);
  auto stored = registry.openKeyReadOnly(hkCurrentUser, "software\\ttwitter\\stored");
  EXPECT_EQ(stored->subKeyNames(), std::vector<std::string>{"Alice"});
}

TEST_F(RegistryTest, NonAsciiNamesCompareWithoutCase) {
  // Checks case folding beyond ASCII, with Ä and Ö matching ä and ö.
  registry.openKey(hkCurrentUser, "Ärger\\Straße", true)->writeString("Größe", "x");
  EXPECT_TRUE(registry.keyExists(hkCurrentUser, "äRGER\\STRAßE"));
  EXPECT_EQ(registry.openKeyReadOnly(hkCurrentUser, "ärger\\straße")->readString("GRÖSSE"),
            std::nullopt);  // no expansion of ß: one code point per code point, as before
  EXPECT_EQ(registry.openKeyReadOnly(hkCurrentUser, "ärger\\straße")->readString("gRÖßE"), "x");
}

TEST_F(RegistryTest, SubkeysAreListedInAStableCaseInsensitiveOrder) {
  for (const char* name : {"bob", "Alice", "carol", "ALAN", "_x", "Zed"}) {
    registry.openKey(hkCurrentUser, std::string("Accounts\\") + name, true);
  }
  // The order matches comparing names folded to upper case: "ALAN" before "Alice" (ALAN < ALICE),
  // and "_x" after "Zed" because '_' (0x5F) sorts after 'Z' (0x5A); folding to lower case would
  // instead put "_x" first.
  const std::vector<std::string> expected = {"ALAN", "Alice", "bob", "carol", "Zed", "_x"};
  EXPECT_EQ(registry.openKeyReadOnly(hkCurrentUser, "Accounts")->subKeyNames(), expected);
  // Another instance sees the same order, so it does not depend on insertion within one Registry.
  Registry other(file);
  EXPECT_EQ(other.openKeyReadOnly(hkCurrentUser, "accounts")->subKeyNames(), expected);
  EXPECT_TRUE(other.openKeyReadOnly(hkCurrentUser, "accounts")->hasSubKeys());
  EXPECT_FALSE(other.openKeyReadOnly(hkCurrentUser, "accounts\\bob")->hasSubKeys());
}

TEST_F(RegistryTest, OpeningWithoutCreateFindsOnlyExistingKeys) {
  // A failed open without create must not leave partial keys, so "A" is still absent afterwards.
  EXPECT_FALSE(registry.openKey(hkCurrentUser, "A\\B", false));
  EXPECT_FALSE(registry.openKeyReadOnly(hkCurrentUser, "A\\B"));
  EXPECT_FALSE(registry.keyExists(hkCurrentUser, "A"));  // nothing was created on the way
  ASSERT_TRUE(registry.openKey(hkCurrentUser, "A\\B", true));
  EXPECT_TRUE(registry.keyExists(hkCurrentUser, "A"));
  EXPECT_TRUE(registry.openKey(hkCurrentUser, "A\\B", false));
  // An empty component is refused even when creation is requested.
  EXPECT_FALSE(registry.openKey(hkCurrentUser, "A\\\\B", true));
  // The empty path names the root itself, which always opens.
  EXPECT_TRUE(registry.openKeyReadOnly(hkCurrentUser, ""));  // the root itself
}

TEST_F(RegistryTest, ReadOnlyKeyRefusesWrites) {
  registry.openKey(hkCurrentUser, "R", true);
  auto ro = registry.openKeyReadOnly(hkCurrentUser, "R");
  try {
    ro->writeString("Token", "x");
    FAIL() << "write on a read-only key succeeded";
  } catch (const RegistryError& e) {
    // The error names the value being written.
    EXPECT_STREQ(e.what(), "Failed to set data for 'Token'");
  }
  EXPECT_FALSE(ro->valueExists("Token"));
}

TEST_F(RegistryTest, RootsAreSeparate) {
  registry.writeValues(hkCurrentUser, "Same", {{"v", RegistryValue::fromInteger(1)}});
  registry.writeValues(hkLocalMachine, "Same", {{"v", RegistryValue::fromInteger(2)}});
  EXPECT_EQ(registry.openKeyReadOnly(hkCurrentUser, "Same")->readInteger("v"), 1);
  EXPECT_EQ(registry.openKeyReadOnly(hkLocalMachine, "Same")->readInteger("v"), 2);
  EXPECT_FALSE(registry.keyExists(hkUsers, "Same"));
  // A root value outside the ones used here has no keys, and the check returns false instead of
  // throwing.
  EXPECT_FALSE(registry.keyExists(static_cast<TTwitterRegistryRoots>(17), ""));
}

TEST_F(RegistryTest, DeleteKeyRemovesTheWholeSubtreeAndNothingElse) {
  registry.writeValues(hkCurrentUser, "S\\alice", {{"Token", RegistryValue::fromString("a")}});
  registry.writeValues(hkCurrentUser, "S\\alice\\deep\\er", {{"x", RegistryValue::fromInteger(1)}});
  registry.writeValues(hkCurrentUser, "S\\bob", {{"Token", RegistryValue::fromString("b")}});
  // Deletion matches the path without case and removes every descendant, here "deep\er" two levels
  // down.
  EXPECT_TRUE(registry.deleteKey(hkCurrentUser, "s\\ALICE"));
  EXPECT_FALSE(registry.keyExists(hkCurrentUser, "S\\alice"));
  EXPECT_FALSE(registry.keyExists(hkCurrentUser, "S\\alice\\deep\\er"));
  EXPECT_EQ(registry.openKeyReadOnly(hkCurrentUser, "S")->subKeyNames(),
            std::vector<std::string>{"bob"});
  EXPECT_FALSE(registry.deleteKey(hkCurrentUser, "S\\alice"));
  // Deleting a root or a path with a trailing empty component returns false.
  EXPECT_FALSE(registry.deleteKey(hkCurrentUser, ""));  // never a root
  EXPECT_FALSE(registry.deleteKey(hkCurrentUser, "S\\"));
  EXPECT_TRUE(registry.keyExists(hkCurrentUser, "S\\bob"));

  // No orphan rows are left behind.
  sqlite3* db = nullptr;
  // Opens the file directly to count stored values: only bob's Token should remain, since both of
  // alice's values went with her subtree.
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM vals", -1, &s, nullptr);
  sqlite3_step(s);
  EXPECT_EQ(sqlite3_column_int(s, 0), 1);
  sqlite3_finalize(s);
  sqlite3_close(db);
}

TEST_F(RegistryTest, ValuesCanBeDeleted) {
  auto key = registry.openKey(hkLocalMachine, "Run", true);
  key->writeString("Quillory", "/usr/bin/larkspur");
  EXPECT_TRUE(key->deleteValue("QUILLORY"));
  EXPECT_FALSE(key->deleteValue("Quillory"));
  EXPECT_FALSE(key->valueExists("Quillory"));
}

// A handle whose key was deleted by another Registry must read nothing and throw on writes, not
// recreate the key.
TEST_F(RegistryTest, KeyDeletedThroughAnotherHandleReadsNothingAndRefusesWrites) {
  auto key = registry.openKey(hkCurrentUser, "Gone", true);
  key->writeInteger("Active", 1);
  Registry other(file);
  ASSERT_TRUE(other.deleteKey(hkCurrentUser, "Gone"));
  EXPECT_FALSE(key->valueExists("Active"));
  EXPECT_THROW(key->writeInteger("Active", 0), RegistryError);
  EXPECT_FALSE(registry.keyExists(hkCurrentUser, "Gone"));
}

TEST_F(RegistryTest, WriteValuesIsAllOrNothing) {
  // The second value has a type this version cannot store; the first must not remain.
  RegistryValue bogus;
  // Type 99 is not one of the types this code stores, so writing it must fail.
  bogus.type = static_cast<RegistryValueType>(99);
  EXPECT_THROW(registry.writeValues(hkCurrentUser, "Atomic",
                                    {{"Token", RegistryValue::fromString("t")}, {"bad", bogus}}),
               RegistryError);
  // After the failure neither the first value nor the key itself exists, so the whole batch was
  // rolled back.
  EXPECT_FALSE(registry.keyExists(hkCurrentUser, "Atomic"));
}

TEST_F(RegistryTest, ReadValuesReadsOneSnapshot) {
  registry.writeValues(
      hkCurrentUser, "P",
      {{"a", RegistryValue::fromString("1")}, {"b", RegistryValue::fromInteger(2)}});
  // Results line up with the requested names by index, names and path match without case, and a
  // missing name gives an empty entry in its slot.
  const auto v = registry.readValues(hkCurrentUser, "p", {"A", "missing", "B"});
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0]->text, "1");
  EXPECT_FALSE(v[1]);
  EXPECT_EQ(v[2]->integer, 2);
  // A missing key still yields one (empty) entry per requested name.
  EXPECT_EQ(registry.readValues(hkCurrentUser, "nope", {"a"}).size(), 1u);
}

TEST(RegistryOpen, UnusableLocationsRaiseRegistryError) {
  TempDir dir;
  const auto blocker = dir.path() / "file";
  { std::ofstream(blocker) << std::string(4096, 'x'); }
  // The database's parent path is a regular file, so the directory cannot be created.
  EXPECT_THROW(Registry(blocker / "registry.db"), RegistryError);
  // A file that is not a database.
  EXPECT_THROW(Registry{blocker}, RegistryError);
}

TEST(RegistryOpen, NewerSchemaIsRefusedRatherThanMisread) {
  TempDir dir;
  const auto file = dir.path() / "r.db";
  { Registry r(file); }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // Sets the schema version above what this code writes, so opening must throw instead of reading
  // an unknown layout.
  sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_THROW(Registry{file}, RegistryError);
}

}  // namespace
}  // namespace quillory::platform
