/*
 * Keeps a Windows-style registry of keys and typed values in a SQLite database. RegistryConnection
 * owns the single connection: it creates the file with user-only permissions, switches it to WAL
 * and builds the schema. In that schema, keys form a tree through parent, with six root rows, and
 * vals holds each key's values. Names match case-insensitively through a folded upper-case column,
 * while the spelling first written is kept for listing. Registry resolves or creates paths and
 * hands out RegistryKey objects that share the connection through shared_ptr; their database
 * methods take the connection's mutex, and multi-statement work runs inside a Transaction.
 */
#include "registry.h"

#include "utf8.h"
#include "xdg_dirs.h"

#include <fcntl.h>
#include <locale.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <utility>

namespace quillory::platform {

namespace fs = std::filesystem;

namespace {

constexpr int kSchemaVersion = 1;
// Another process holding the write lock: wait rather than fail.
constexpr int kBusyTimeoutMs = 15000;

// Names compare as the classic registry does: by their upper-case form, for all of Unicode.
// Bytes that are not valid UTF-8 are kept as they are.
locale_t utf8Locale() {
  // The function-local static is initialised once even under threads, and lives for the program.
  // When C.UTF-8 is unavailable, newlocale yields null and foldName upper-cases ASCII only.
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

// ASCII takes a fast path, and other sequences are decoded and upper-cased through the locale.
// "Software" becomes "SOFTWARE", and "é" (C3 A9) becomes "É" (C3 89). A zero length from readUtf8
// is treated as an invalid sequence, and that single byte is copied unchanged.
std::string foldName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  locale_t loc = utf8Locale();
  std::size_t i = 0;
  while (i < name.size()) {
    const auto b0 = static_cast<unsigned char>(name[i]);
    if (b0 < 0x80) {
      out += (b0 >= 'a' && b0 <= 'z') ? static_cast<char>(b0 - 'a' + 'A') : static_cast<char>(b0);
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t len = readUtf8(name, i, cp);
    if (len == 0) {
      out += static_cast<char>(b0);
      ++i;
      continue;
    }
    char32_t upper = cp;
    if (loc != static_cast<locale_t>(nullptr)) {
      upper = static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), loc));
    }
    appendUtf8(out, upper);
    i += len;
  }
  return out;
}

// "a\b\c" -> {"a","b","c"}; one leading "\" is ignored; "" is the root itself. An empty
// component names no key.
std::optional<std::vector<std::string>> splitPath(std::string_view path) {
  // "\a\b" gives {"a", "b"}; "" and "\" give an empty vector, meaning the root; "a\\b" and "a\"
  // contain an empty component and give nullopt.
  if (!path.empty() && path.front() == '\\') {
    path.remove_prefix(1);
  }
  std::vector<std::string> parts;
  if (path.empty()) {
    return parts;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find('\\', start);
    const std::string_view part =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty()) {
      return std::nullopt;
    }
    parts.emplace_back(part);
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }
  return parts;
}

// Rebuilds the canonical form without a leading backslash; it is used for RegistryKey's path and
// in error messages.
std::string joinPath(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) {
      out += '\\';
    }
    out += p;
  }
  return out;
}

// Maps a root onto the ids of the root rows migrate inserts: the first enumerator gets id 1.
std::int64_t rootId(TTwitterRegistryRoots root) { return static_cast<std::int64_t>(root) + 1; }

bool validRoot(TTwitterRegistryRoots root) { return root <= hkCurrentConfig; }

// Finalizes a statement whenever its Statement leaves scope, including when a RegistryError is
// thrown mid-query.
struct StatementDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// One message shared by every write path, so a failed write reads the same wherever it failed.
std::string setDataError(std::string_view name) {
  return "Failed to set data for '" + std::string(name) + "'";
}

}  // namespace

// One SQLite connection shared by a Registry and the keys it opened. Calls are serialised,
// so keys may be used from several threads.
class RegistryConnection {
 public:
  // prepareFile runs first so the file already exists with mode 0600 when SQLite opens it. NOMUTEX
  // turns off SQLite's per-connection locking, leaving serialisation to the mutex member; NOFOLLOW
  // refuses a symlink as the database path.
  explicit RegistryConnection(const fs::path& file) {
    prepareFile(file);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(
        file.c_str(), &db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
        nullptr);
    db_ = db;
    if (rc != SQLITE_OK) {
      // A failed open can still return a handle carrying the error text; without one, the text
      // comes from the return code.
      const std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
      sqlite3_close_v2(db);
      db_ = nullptr;
      throw RegistryError("Cannot open the registry database '" + file.string() + "': " + msg);
    }
    // The busy timeout is set before WAL and migrate so that both wait on another process's lock.
    // foreign_keys is a per-connection setting, and ON DELETE CASCADE depends on it. The catch
    // closes the handle because a constructor that throws never runs its destructor.
    try {
      sqlite3_busy_timeout(db_, kBusyTimeoutMs);
      exec("PRAGMA foreign_keys = ON");
      // WAL: readers never block the writer; FULL: a committed write survives a power cut.
      enableWal();
      exec("PRAGMA synchronous = FULL");
      migrate();
    } catch (...) {
      sqlite3_close_v2(db_);
      db_ = nullptr;
      throw;
    }
  }

  ~RegistryConnection() {
    if (db_) {
      sqlite3_close_v2(db_);
    }
  }

  RegistryConnection(const RegistryConnection&) = delete;
  RegistryConnection& operator=(const RegistryConnection&) = delete;

  // The connection's methods do not lock; callers hold this mutex around every use of the
  // connection.
  std::mutex mutex;

  Statement prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) {
      throw RegistryError(std::string("Registry query failed: ") + sqlite3_errmsg(db_));
    }
    return Statement(s);
  }

  void exec(const char* sql) {
    Statement s = prepare(sql);
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
      throw RegistryError(std::string("Registry statement failed: ") + sqlite3_errmsg(db_));
    }
  }

  // Runs one step; true for a row, false when done; raises with the given message otherwise.
  bool step(sqlite3_stmt* s, const std::string& failure) {
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
      return true;
    }
    if (rc == SQLITE_DONE) {
      return false;
    }
    throw RegistryError(failure + ": " + sqlite3_errmsg(db_));
  }

  sqlite3* db() const { return db_; }

  // Looks up the key below its root; nothing when a component is missing.
  std::optional<std::int64_t> resolve(TTwitterRegistryRoots root,
                                      const std::vector<std::string>& parts) {
    // Walks down from the root row one component at a time on the UNIQUE(parent, fold) pair.
    // "Software\App" under the user root goes from id 2 to the SOFTWARE child, then to its APP
    // child. The one statement is reset and rebound for each component.
    std::int64_t id = rootId(root);
    Statement s = prepare("SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
    for (const auto& part : parts) {
      const std::string fold = foldName(part);
      sqlite3_reset(s.get());
      sqlite3_bind_int64(s.get(), 1, id);
      sqlite3_bind_text(s.get(), 2, fold.data(), static_cast<int>(fold.size()), SQLITE_TRANSIENT);
      if (!step(s.get(), "Cannot read the registry")) {
        return std::nullopt;
      }
      id = sqlite3_column_int64(s.get(), 0);
    }
    return id;
  }

  // Inside a write transaction: finds or creates every component.
  std::int64_t create(TTwitterRegistryRoots root, const std::vector<std::string>& parts,
                      const std::string& failure) {
    // The caller's write transaction keeps another process from inserting between the find and the
    // insert. It also rolls back components already inserted when a later insert fails. A new row
    // keeps the caller's spelling in name, and later opens in any case find it through fold.
    std::int64_t id = rootId(root);
    Statement find = prepare("SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
    Statement insert = prepare("INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)");
    for (const auto& part : parts) {
      const std::string fold = foldName(part);
      sqlite3_reset(find.get());
      sqlite3_bind_int64(find.get(), 1, id);
      sqlite3_bind_text(find.get(), 2, fold.data(), static_cast<int>(fold.size()),
                        SQLITE_TRANSIENT);
      if (step(find.get(), failure)) {
        id = sqlite3_column_int64(find.get(), 0);
        continue;
      }
      sqlite3_reset(insert.get());
      sqlite3_bind_int64(insert.get(), 1, id);
      sqlite3_bind_text(insert.get(), 2, part.data(), static_cast<int>(part.size()),
                        SQLITE_TRANSIENT);
      sqlite3_bind_text(insert.get(), 3, fold.data(), static_cast<int>(fold.size()),
                        SQLITE_TRANSIENT);
      step(insert.get(), failure);
      // The new key's id comes from the rowid the insert just assigned on this connection.
      id = sqlite3_last_insert_rowid(db_);
    }
    return id;
  }

  void writeValue(std::int64_t key, std::string_view name, const RegistryValue& value) {
    const std::string failure = setDataError(name);
    // This is an upsert keyed on (key, fold). Writing "NAME" over an existing "Name" replaces its
    // type and data, but the name column keeps the first spelling.
    Statement s = prepare(
        "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    const std::string fold = foldName(name);
    sqlite3_bind_int64(s.get(), 1, key);
    sqlite3_bind_text(s.get(), 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(s.get(), 3, fold.data(), static_cast<int>(fold.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(s.get(), 4, static_cast<int>(value.type));
    switch (value.type) {
      case RegistryValueType::String:
      case RegistryValueType::ExpandString:
        sqlite3_bind_text(s.get(), 5, value.text.data(), static_cast<int>(value.text.size()),
                          SQLITE_TRANSIENT);
        break;
      case RegistryValueType::Integer:
        sqlite3_bind_int(s.get(), 5, value.integer);
        break;
      case RegistryValueType::Binary:
        // An empty vector is bound as a zero-length blob rather than through a possibly null data
        // pointer, which would bind NULL.
        if (value.binary.empty()) {
          sqlite3_bind_zeroblob(s.get(), 5, 0);
        } else {
          sqlite3_bind_blob(s.get(), 5, value.binary.data(), static_cast<int>(value.binary.size()),
                            SQLITE_TRANSIENT);
        }
        break;
      default:
        // A type outside the four known ones is refused before anything is stored.
        throw RegistryError(failure);
    }
    step(s.get(), failure);
  }

  std::optional<RegistryValue> readValue(std::int64_t key, std::string_view name) {
    Statement s = prepare("SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
    const std::string fold = foldName(name);
    sqlite3_bind_int64(s.get(), 1, key);
    sqlite3_bind_text(s.get(), 2, fold.data(), static_cast<int>(fold.size()), SQLITE_TRANSIENT);
    if (!step(s.get(), "Cannot read the value '" + std::string(name) + "'")) {
      return std::nullopt;
    }
    RegistryValue v;
    // The stored type decides which field of v gets filled. For a zero-length blob,
    // sqlite3_column_blob returns null, so the binary stays empty.
    v.type = static_cast<RegistryValueType>(sqlite3_column_int(s.get(), 0));
    switch (v.type) {
      case RegistryValueType::String:
      case RegistryValueType::ExpandString: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1));
        const int n = sqlite3_column_bytes(s.get(), 1);
        // A NULL text column gives a null pointer and leaves the text empty.
        if (p) {
          v.text.assign(p, static_cast<std::size_t>(n));
        }
        break;
      }
      case RegistryValueType::Integer:
        v.integer = sqlite3_column_int(s.get(), 1);
        break;
      case RegistryValueType::Binary: {
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(s.get(), 1));
        const int n = sqlite3_column_bytes(s.get(), 1);
        if (p) {
          v.binary.assign(p, p + n);
        }
        break;
      }
      default:
        // A type this version does not know: treat as absent rather than guess.
        return std::nullopt;
    }
    return v;
  }

  // RAII transaction: BEGIN IMMEDIATE for writes (takes the write lock up front, so the busy
  // timeout applies), a deferred one for consistent multi-statement reads.
  class Transaction {
   public:
    // A deferred BEGIN for reads still gives one snapshot across every statement until commit.
    Transaction(RegistryConnection& c, bool write) : c_(c) {
      c_.exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
    }
    // Rolls back when the scope is left before commit, for instance by an exception. It calls
    // sqlite3_exec directly rather than exec, so the destructor itself never throws.
    ~Transaction() {
      if (!done_) {
        sqlite3_exec(c_.db(), "ROLLBACK", nullptr, nullptr, nullptr);
      }
    }
    void commit() {
      // done_ is set only after COMMIT succeeds; if COMMIT throws, the destructor still rolls
      // back.
      c_.exec("COMMIT");
      done_ = true;
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

   private:
    RegistryConnection& c_;
    bool done_ = false;
  };

 private:
  // Only a directory this call creates gets mode 0700, applied after creation because
  // create_directories honours the umask. Only the last directory is changed; an existing one is
  // left untouched. Errors here are ignored, because sqlite3_open_v2 reports the real failure.
  static void prepareFile(const fs::path& file) {
    std::error_code ec;
    const fs::path dir = file.parent_path();
    if (!dir.empty() && !fs::exists(dir, ec)) {
      fs::create_directories(dir, ec);
      if (!ec) {
        ::chmod(dir.c_str(), 0700);
      }
    }
    // Create the file ourselves so it (and SQLite's -wal and -shm files, which copy its mode)
    // is readable only by the user.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::close(fd);
    }
  }

  // Switching a new database to WAL upgrades a read lock to a write lock inside SQLite, where
  // the busy handler is not called: a process doing it while another does the same gets
  // "database is locked" at once. Retry until the other has switched it (then this is a no-op).
  void enableWal() {
    // Retries back off at 1, 2, 4, 8, 16 and 32 ms, then 50 ms each, until the 15 s deadline
    // passes.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    int delayMs = 1;
    while (true) {
      const int rc = sqlite3_exec(db_, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) {
        return;
      }
      // Masking with 0xFF reduces extended result codes to their primary code, so any BUSY variant
      // is retried. Every other error is raised at once.
      if ((rc & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) {
        throw RegistryError(std::string("Registry statement failed: ") + sqlite3_errmsg(db_));
      }
      sqlite3_sleep(delayMs);
      delayMs = std::min(delayMs * 2, 50);
    }
  }

  // A fresh file reads user_version 0. A larger value means a schema this code does not know, and
  // it is refused.
  void migrate() {
    int version = 0;
    {
      Statement s = prepare("PRAGMA user_version");
      if (step(s.get(), "Cannot read the registry")) {
        version = sqlite3_column_int(s.get(), 0);
      }
    }
    if (version == kSchemaVersion) {
      return;
    }
    if (version > kSchemaVersion) {
      throw RegistryError("The registry database was written by a newer version");
    }
    // Two processes can both read 0 here. The second waits on BEGIN IMMEDIATE, and then IF NOT
    // EXISTS and INSERT OR IGNORE make its statements no-ops.
    Transaction t(*this, true);
    exec(
        "CREATE TABLE IF NOT EXISTS keys("
        " id INTEGER PRIMARY KEY,"
        " parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,"
        " name TEXT NOT NULL,"
        " fold TEXT NOT NULL,"
        " UNIQUE(parent, fold))");
    // The primary key (key, fold) is the conflict target that writeValue's ON CONFLICT names.
    exec(
        "CREATE TABLE IF NOT EXISTS vals("
        " key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
        " name TEXT NOT NULL,"
        " fold TEXT NOT NULL,"
        " type INTEGER NOT NULL,"
        " data,"
        " PRIMARY KEY(key, fold)) WITHOUT ROWID");
    // One row per root; their ids are the root's ordinal + 1.
    exec(
        "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES"
        " (1, NULL, 'HKEY_CLASSES_ROOT', ''), (2, NULL, 'HKEY_CURRENT_USER', ''),"
        " (3, NULL, 'HKEY_LOCAL_MACHINE', ''), (4, NULL, 'HKEY_USERS', ''),"
        " (5, NULL, 'HKEY_PERFORMANCE_DATA', ''), (6, NULL, 'HKEY_CURRENT_CONFIG', '')");
    // The version is set in the same transaction as the schema, so the two commit or roll back
    // together.
    exec("PRAGMA user_version = 1");
    t.commit();
  }

  sqlite3* db_ = nullptr;
};

using Transaction = RegistryConnection::Transaction;

// --- RegistryValue -------------------------------------------------------------------------

RegistryValue RegistryValue::fromString(std::string value) {
  // Only the field that matches type is set; every reader checks type before using a field.
  RegistryValue v;
  v.type = RegistryValueType::String;
  v.text = std::move(value);
  return v;
}

RegistryValue RegistryValue::fromExpandString(std::string value) {
  RegistryValue v;
  v.type = RegistryValueType::ExpandString;
  v.text = std::move(value);
  return v;
}

RegistryValue RegistryValue::fromInteger(std::int32_t value) {
  RegistryValue v;
  v.type = RegistryValueType::Integer;
  v.integer = value;
  return v;
}

RegistryValue RegistryValue::fromBinary(std::vector<std::uint8_t> value) {
  RegistryValue v;
  v.type = RegistryValueType::Binary;
  v.binary = std::move(value);
  return v;
}

// --- RegistryKey ---------------------------------------------------------------------------

RegistryKey::RegistryKey(std::shared_ptr<RegistryConnection> connection, std::int64_t id,
                         bool writable, std::string path)
    : connection_(std::move(connection)), id_(id), writable_(writable), path_(std::move(path)) {}

std::vector<std::string> RegistryKey::subKeyNames() const {
  std::lock_guard lock(connection_->mutex);
  // Sorting on fold makes the listing case-insensitive; under the root key it lists the top-level
  // keys. The text pointer is taken before the byte count, and the name is built from both, so it
  // is not cut at an embedded NUL.
  Statement s = connection_->prepare("SELECT name FROM keys WHERE parent = ?1 ORDER BY fold, name");
  sqlite3_bind_int64(s.get(), 1, id_);
  std::vector<std::string> names;
  while (connection_->step(s.get(), "Cannot list the subkeys of '" + path_ + "'")) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
    names.emplace_back(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s.get(), 0)));
  }
  return names;
}

std::vector<std::string> RegistryKey::valueNames() const {
  std::lock_guard lock(connection_->mutex);
  Statement s = connection_->prepare("SELECT name FROM vals WHERE key = ?1 ORDER BY fold, name");
  sqlite3_bind_int64(s.get(), 1, id_);
  std::vector<std::string> names;
  while (connection_->step(s.get(), "Cannot list the values of '" + path_ + "'")) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
    names.emplace_back(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s.get(), 0)));
  }
  return names;
}

bool RegistryKey::hasSubKeys() const {
  std::lock_guard lock(connection_->mutex);
  // LIMIT 1 stops at the first child found.
  Statement s = connection_->prepare("SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
  sqlite3_bind_int64(s.get(), 1, id_);
  return connection_->step(s.get(), "Cannot list the subkeys of '" + path_ + "'");
}

// Reads the whole value only to learn whether it exists; a stored type this code does not know
// counts as absent.
bool RegistryKey::valueExists(std::string_view name) const { return valueType(name).has_value(); }

std::optional<RegistryValueType> RegistryKey::valueType(std::string_view name) const {
  auto v = readValue(name);
  if (!v) {
    return std::nullopt;
  }
  return v->type;
}

std::optional<RegistryValue> RegistryKey::readValue(std::string_view name) const {
  std::lock_guard lock(connection_->mutex);
  return connection_->readValue(id_, name);
}

std::vector<std::optional<RegistryValue>> RegistryKey::readValues(
    const std::vector<std::string>& names) const {
  // One read transaction gives every value from the same snapshot, even while another process
  // writes.
  std::lock_guard lock(connection_->mutex);
  Transaction t(*connection_, false);
  std::vector<std::optional<RegistryValue>> out;
  out.reserve(names.size());
  for (const auto& n : names) {
    out.push_back(connection_->readValue(id_, n));
  }
  t.commit();
  return out;
}

std::optional<std::string> RegistryKey::readString(std::string_view name) const {
  auto v = readValue(name);
  // A mismatched type, such as an Integer read as a string, gives nullopt. ExpandString text comes
  // back exactly as stored, with nothing expanded.
  if (!v || (v->type != RegistryValueType::String && v->type != RegistryValueType::ExpandString)) {
    return std::nullopt;
  }
  return std::move(v->text);
}

std::optional<std::int32_t> RegistryKey::readInteger(std::string_view name) const {
  auto v = readValue(name);
  if (!v || v->type != RegistryValueType::Integer) {
    return std::nullopt;
  }
  return v->integer;
}

std::optional<std::vector<std::uint8_t>> RegistryKey::readBinary(std::string_view name) const {
  auto v = readValue(name);
  if (!v || v->type != RegistryValueType::Binary) {
    return std::nullopt;
  }
  return std::move(v->binary);
}

void RegistryKey::writeValue(std::string_view name, const RegistryValue& value) {
  // A single write goes through writeValues, so it takes the same lock and write transaction.
  writeValues({NamedRegistryValue{std::string(name), value}});
}

void RegistryKey::writeString(std::string_view name, std::string_view value) {
  writeValue(name, RegistryValue::fromString(std::string(value)));
}

void RegistryKey::writeExpandString(std::string_view name, std::string_view value) {
  writeValue(name, RegistryValue::fromExpandString(std::string(value)));
}

void RegistryKey::writeInteger(std::string_view name, std::int32_t value) {
  writeValue(name, RegistryValue::fromInteger(value));
}

void RegistryKey::writeBinary(std::string_view name, const std::vector<std::uint8_t>& value) {
  writeValue(name, RegistryValue::fromBinary(value));
}

void RegistryKey::writeValues(const std::vector<NamedRegistryValue>& values) {
  // An empty list touches nothing; a read-only key raises before any lock is taken. Otherwise the
  // values are stored all together or not at all.
  if (values.empty()) {
    return;
  }
  if (!writable_) {
    throw RegistryError(setDataError(values.front().name));
  }
  std::lock_guard lock(connection_->mutex);
  Transaction t(*connection_, true);
  for (const auto& v : values) {
    // The foreign key refuses a value for a key deleted meanwhile.
    connection_->writeValue(id_, v.name, v.value);
  }
  t.commit();
}

bool RegistryKey::deleteValue(std::string_view name) {
  if (!writable_) {
    throw RegistryError("Failed to delete the value '" + std::string(name) + "'");
  }
  std::lock_guard lock(connection_->mutex);
  Statement s = connection_->prepare("DELETE FROM vals WHERE key = ?1 AND fold = ?2");
  const std::string fold = foldName(name);
  sqlite3_bind_int64(s.get(), 1, id_);
  sqlite3_bind_text(s.get(), 2, fold.data(), static_cast<int>(fold.size()), SQLITE_TRANSIENT);
  connection_->step(s.get(), "Failed to delete the value '" + std::string(name) + "'");
  // The change count belongs to the last statement on this connection and is read while the mutex
  // is still held, so no other thread's statement can intervene. It is 0 when no value had that
  // name.
  return sqlite3_changes(connection_->db()) > 0;
}

// --- Registry ------------------------------------------------------------------------------

fs::path Registry::defaultDatabasePath() { return ConfigHome() / "quillory" / "registry.db"; }

Registry::Registry() : Registry(defaultDatabasePath()) {}

// The database is opened and migrated here, so a missing, locked or newer database raises
// RegistryError from the constructor.
Registry::Registry(const fs::path& databaseFile)
    : file_(databaseFile), connection_(std::make_shared<RegistryConnection>(databaseFile)) {}

std::optional<RegistryKey> Registry::openKeyReadOnly(TTwitterRegistryRoots root,
                                                     std::string_view path) const {
  // A malformed path or an invalid root gives nullopt rather than an error; an empty path opens
  // the root itself.
  const auto parts = splitPath(path);
  if (!parts || !validRoot(root)) {
    return std::nullopt;
  }
  std::lock_guard lock(connection_->mutex);
  const auto id = connection_->resolve(root, *parts);
  if (!id) {
    return std::nullopt;
  }
  return RegistryKey(connection_, *id, false, joinPath(*parts));
}

std::optional<RegistryKey> Registry::openKey(TTwitterRegistryRoots root, std::string_view path,
                                             bool canCreate) {
  const auto parts = splitPath(path);
  if (!parts || !validRoot(root)) {
    return std::nullopt;
  }
  std::lock_guard lock(connection_->mutex);
  std::optional<std::int64_t> id;
  // With canCreate, missing components are created in one write transaction. The key returned is
  // writable in both branches.
  if (canCreate) {
    Transaction t(*connection_, true);
    id = connection_->create(root, *parts, "Failed to create the key '" + joinPath(*parts) + "'");
    t.commit();
  } else {
    id = connection_->resolve(root, *parts);
  }
  if (!id) {
    return std::nullopt;
  }
  return RegistryKey(connection_, *id, true, joinPath(*parts));
}

bool Registry::keyExists(TTwitterRegistryRoots root, std::string_view path) const {
  return openKeyReadOnly(root, path).has_value();
}

std::vector<std::optional<RegistryValue>> Registry::readValues(
    TTwitterRegistryRoots root, std::string_view path,
    const std::vector<std::string>& names) const {
  // out is sized up front, so a missing key or bad path yields one empty slot per name, in the
  // order of names.
  std::vector<std::optional<RegistryValue>> out(names.size());
  const auto parts = splitPath(path);
  if (!parts || !validRoot(root)) {
    return out;
  }
  std::lock_guard lock(connection_->mutex);
  Transaction t(*connection_, false);
  if (const auto id = connection_->resolve(root, *parts)) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      out[i] = connection_->readValue(*id, names[i]);
    }
  }
  t.commit();
  return out;
}

void Registry::writeValues(TTwitterRegistryRoots root, std::string_view path,
                           const std::vector<NamedRegistryValue>& values) {
  if (values.empty()) {
    return;
  }
  const auto parts = splitPath(path);
  if (!parts || !validRoot(root)) {
    throw RegistryError(setDataError(values.front().name));
  }
  std::lock_guard lock(connection_->mutex);
  Transaction t(*connection_, true);
  // The key path is created in the same transaction as the values, so a failing value also undoes
  // keys created for it.
  const std::int64_t id = connection_->create(root, *parts, setDataError(values.front().name));
  for (const auto& v : values) {
    connection_->writeValue(id, v.name, v.value);
  }
  t.commit();
}

bool Registry::deleteKey(TTwitterRegistryRoots root, std::string_view path) {
  const auto parts = splitPath(path);
  // An empty path is refused, so a root row can never be deleted.
  if (!parts || parts->empty() || !validRoot(root)) {
    return false;
  }
  std::lock_guard lock(connection_->mutex);
  Transaction t(*connection_, true);
  const auto id = connection_->resolve(root, *parts);
  if (!id) {
    return false;
  }
  // With foreign_keys on, ON DELETE CASCADE removes every subkey below this key and all their
  // values. Resolving inside the write transaction keeps the id valid until the delete runs.
  Statement s = connection_->prepare("DELETE FROM keys WHERE id = ?1");
  sqlite3_bind_int64(s.get(), 1, *id);
  connection_->step(s.get(), "Failed to delete the key '" + joinPath(*parts) + "'");
  t.commit();
  return true;
}

}  // namespace quillory::platform
