// Per-user protection of small secrets (the stored token secrets). A message is sealed with
// AES-256-GCM under a per-user key: format version, key source, a fresh random nonce, the
// ciphertext and the authentication tag. The key lives in the desktop's Secret Service when one
// is reachable, otherwise in a key file only the user can read.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

namespace quillory::platform {

enum class KeySource : std::uint8_t {
  // Secret Service when reachable, else the key file.
  Automatic = 0,
  SecretService = 1,
  KeyFile = 2,
};

struct DataProtectionOptions {
  // The environment variable QUILLORY_KEY_SOURCE ("auto", "secret-service", "file") overrides
  // Automatic; an explicit choice here wins over the variable.
  KeySource source = KeySource::Automatic;
  // Directory of the key file; empty means $XDG_DATA_HOME/quillory (~/.local/share/quillory).
  std::filesystem::path keyDirectory;
  // Upper bound on one Secret Service call, so a missing or locked keyring never hangs us.
  std::chrono::milliseconds secretServiceTimeout{5000};
};

class DataProtectionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class DataProtection {
 public:
  explicit DataProtection(DataProtectionOptions options = {});
  ~DataProtection();
  DataProtection(const DataProtection&) = delete;
  DataProtection& operator=(const DataProtection&) = delete;

  // Seals the octets. Raises DataProtectionError when no key can be obtained or created.
  std::vector<std::uint8_t> protect(std::span<const std::uint8_t> plain);
  // The plain octets, or nothing when the blob is malformed, was sealed under another key
  // (another user, another machine) or was altered.
  std::optional<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> sealed);

  // Where protect() keeps its key (resolves Automatic, which may contact the Secret Service).
  KeySource effectiveSource();
  // The key file used when the key source is the file.
  std::filesystem::path keyFilePath() const;
  // Whether a Secret Service answers on the session bus (within the timeout).
  static bool secretServiceReachable(std::chrono::milliseconds timeout);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillory::platform
