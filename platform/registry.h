// A small typed registry kept in one SQLite database per user: roots, keys addressed by
// backslash paths, subkeys and typed values. Key and value names compare without regard to
// letter case and keep the case they were created with. Every write is one transaction, so a
// process killed in the middle leaves the old or the new state; concurrent writers wait for
// each other (busy timeout) instead of failing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

// The registry's roots, in their historical order (the ordinal is stored on disk).
enum TTwitterRegistryRoots : std::uint8_t {
  hkClassesRoot,
  hkCurrentUser,
  hkLocalMachine,
  hkUsers,
  hkPerformanceData,
  hkCurrentConfig
};

}  // namespace quillory

namespace quillory::platform {

// The numbers match the classic registry value types and are stored on disk.
enum class RegistryValueType : std::uint8_t {
  String = 1,        // REG_SZ
  ExpandString = 2,  // REG_EXPAND_SZ
  Binary = 3,        // REG_BINARY
  Integer = 4,       // REG_DWORD
};

struct RegistryValue {
  RegistryValueType type = RegistryValueType::String;
  std::string text;                  // String, ExpandString
  std::int32_t integer = 0;          // Integer
  std::vector<std::uint8_t> binary;  // Binary

  static RegistryValue fromString(std::string value);
  static RegistryValue fromExpandString(std::string value);
  static RegistryValue fromInteger(std::int32_t value);
  static RegistryValue fromBinary(std::vector<std::uint8_t> value);
};

struct NamedRegistryValue {
  std::string name;
  RegistryValue value;
};

// Any failure of the store itself (cannot open the database, a write that fails). Messages
// name the value or key concerned, never a value's data.
class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RegistryConnection;

// An open key. It stays usable while another handle or process deletes the key: reads then
// see nothing and writes raise RegistryError.
class RegistryKey {
 public:
  RegistryKey(std::shared_ptr<RegistryConnection> connection, std::int64_t id, bool writable,
              std::string path);

  // The key's path below its root as it was opened (no leading backslash).
  const std::string& path() const { return path_; }
  bool writable() const { return writable_; }

  // Subkey names in a stable order (case-insensitive alphabetical), with their stored case.
  std::vector<std::string> subKeyNames() const;
  std::vector<std::string> valueNames() const;
  bool hasSubKeys() const;

  bool valueExists(std::string_view name) const;
  std::optional<RegistryValueType> valueType(std::string_view name) const;
  // The value as stored, with its type; nothing when it does not exist.
  std::optional<RegistryValue> readValue(std::string_view name) const;
  // Typed reads: nothing when the value is missing or has another type.
  std::optional<std::string> readString(std::string_view name) const;  // String or ExpandString
  std::optional<std::int32_t> readInteger(std::string_view name) const;
  std::optional<std::vector<std::uint8_t>> readBinary(std::string_view name) const;
  // Several values read from one snapshot, in the order of the names.
  std::vector<std::optional<RegistryValue>> readValues(const std::vector<std::string>& names) const;

  // Writes replace a value of the same name whatever its type; the stored name keeps the case
  // it was first created with. Raise RegistryError("Failed to set data for '<name>'") when the
  // key is read-only or gone, or the database refuses the write.
  void writeValue(std::string_view name, const RegistryValue& value);
  void writeString(std::string_view name, std::string_view value);
  void writeExpandString(std::string_view name, std::string_view value);
  void writeInteger(std::string_view name, std::int32_t value);
  void writeBinary(std::string_view name, const std::vector<std::uint8_t>& value);
  // Several values in one transaction: all of them are written or none.
  void writeValues(const std::vector<NamedRegistryValue>& values);
  // True when a value was deleted.
  bool deleteValue(std::string_view name);

 private:
  std::shared_ptr<RegistryConnection> connection_;
  std::int64_t id_;
  bool writable_;
  std::string path_;
};

class Registry {
 public:
  // $XDG_CONFIG_HOME/quillory/registry.db, or ~/.config/quillory/registry.db.
  static std::filesystem::path defaultDatabasePath();

  // Opens the database at defaultDatabasePath(), creating it (and its directory) when missing.
  Registry();
  // Opens (creating when missing) the database at the given file. The directory is created
  // with mode 0700 and the file with 0600.
  explicit Registry(const std::filesystem::path& databaseFile);

  const std::filesystem::path& databaseFile() const { return file_; }

  // Paths are below the root, components separated by "\"; one leading "\" is ignored; an
  // empty path is the root itself. A path with an empty component ("a\\b", "a\") names no key.
  std::optional<RegistryKey> openKeyReadOnly(TTwitterRegistryRoots root,
                                             std::string_view path) const;
  // Opens for writing; with canCreate the key and every missing key above it are created (in
  // one transaction). Nothing when the key is missing and canCreate is false, or the path is
  // not valid.
  std::optional<RegistryKey> openKey(TTwitterRegistryRoots root, std::string_view path,
                                     bool canCreate);
  bool keyExists(TTwitterRegistryRoots root, std::string_view path) const;
  // Several values of one key read from one snapshot; all nothing when the key is missing.
  std::vector<std::optional<RegistryValue>> readValues(TTwitterRegistryRoots root,
                                                       std::string_view path,
                                                       const std::vector<std::string>& names) const;
  // Creates the key when needed and writes the values, all in one transaction.
  void writeValues(TTwitterRegistryRoots root, std::string_view path,
                   const std::vector<NamedRegistryValue>& values);
  // Deletes the key with its values and its whole subtree. False when there was no such key.
  // A root itself is never deleted.
  bool deleteKey(TTwitterRegistryRoots root, std::string_view path);

 private:
  std::filesystem::path file_;
  std::shared_ptr<RegistryConnection> connection_;
};

}  // namespace quillory::platform
