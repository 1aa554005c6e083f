// Where the client keeps the access tokens of its signed-in users. TTwitterTokenRegistry keeps
// them in the per-user registry, one subkey per screen name below RootKey\Path, with the
// string "Token" and the protected binary "TokenSecret". The desktop shell keeps its own
// "Active" value in the same subkeys and reads the subkey names as its account list.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Twitter_Common.h"
#include "data_protection.h"
#include "registry.h"

namespace quillory {

class TTwitterTokenManager {
 public:
  TTwitterTokenManager() = default;
  virtual ~TTwitterTokenManager() = default;
  TTwitterTokenManager(const TTwitterTokenManager&) = delete;
  TTwitterTokenManager& operator=(const TTwitterTokenManager&) = delete;

  virtual void StoreToken(const TTwitterUserToken& AUserToken) = 0;
  // Fills Token and TokenSecret for AUserToken.Username (empty when nothing is stored).
  virtual void GetToken(TTwitterUserToken& AUserToken) = 0;
  virtual void KillToken(const TTwitterUserToken& AUserToken) = 0;
};

class TTwitterTokenRegistry : public TTwitterTokenManager {
 public:
  // The user's registry database and the default data protection.
  TTwitterTokenRegistry();
  // A given registry database and protection settings (tests, or a program that keeps its
  // registry elsewhere).
  TTwitterTokenRegistry(std::filesystem::path ADatabaseFile,
                        platform::DataProtectionOptions AProtection);

  TTwitterRegistryRoots RootKey() const { return FRootKey; }
  void SetRootKey(TTwitterRegistryRoots AValue) { FRootKey = AValue; }
  const std::string& Path() const { return FPath; }
  void SetPath(std::string AValue) { FPath = std::move(AValue); }

  // Writes "Token" and the protected "TokenSecret" together (both or neither), creating the
  // keys; "Active" and other values are left alone. Nothing is written for an empty user name
  // or one that would address another key (it contains "\"). Raises
  // platform::RegistryError("Failed to set data for '<name>'") when a write fails.
  void StoreToken(const TTwitterUserToken& AUserToken) override;
  // Token and TokenSecret of the user; empty texts when the key or a value is missing or the
  // secret cannot be unprotected. Username and UserID are left unchanged.
  void GetToken(TTwitterUserToken& AUserToken) override;
  // Deletes the user's key with everything below it. An empty user name deletes nothing.
  void KillToken(const TTwitterUserToken& AUserToken) override;

  // For the desktop shell's account list (RootKey\Path). Names in the registry's stable order;
  // empty when the key does not exist.
  std::vector<std::string> AccountNames();
  // The account's "Active" value when it exists and is an integer.
  std::optional<std::int32_t> ReadActive(const std::string& AUsername);
  // Writes the integer "Active", creating the account's key when missing.
  void WriteActive(const std::string& AUsername, std::int32_t AValue);
  // Deletes the account's key and everything in it; false when there was none.
  bool RemoveAccount(const std::string& AUsername);

  // The registry database this store uses.
  const std::filesystem::path& DatabaseFile() const { return FDatabaseFile; }

 private:
  // Strips one leading and one trailing "/" from Path (the property keeps the result).
  void NormalizePath();
  // Path + "\" + user name below the root; nothing for an unusable user name.
  std::optional<std::string> UserKey(const std::string& AUsername);
  void WriteRegValue(TTwitterRegistryRoots ARoot, const std::string& AKey,
                     const std::vector<platform::NamedRegistryValue>& AValues);
  // The named values of the key, read from one snapshot; nothing for each missing one (or
  // when the key cannot be opened).
  std::vector<std::optional<platform::RegistryValue>> ReadRegValues(
      TTwitterRegistryRoots ARoot, const std::string& AKey, const std::vector<std::string>& ANames);
  bool DeleteRegKey(TTwitterRegistryRoots ARoot, const std::string& AKey);

  TTwitterRegistryRoots FRootKey = hkCurrentUser;
  std::string FPath = "Software\\TTwitter\\Stored";
  std::filesystem::path FDatabaseFile;
  platform::DataProtectionOptions FProtection;
};

}  // namespace quillory
