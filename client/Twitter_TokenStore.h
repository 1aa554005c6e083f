// Where the client keeps the access tokens of its signed-in users. TTwitterTokenRegistry keeps
// them in the per-user registry, one subkey per account below RootKey\Path, with the string
// "Token" and the protected binary "TokenSecret". The desktop shell keeps its own "Active" value
// in the same subkeys and reads the subkey names as its account list.
//
// A subkey is named by the account's text form: the screen name for an account of the
// deployment's own service (as always), "NAME@HOST" for an account elsewhere, which also holds
// the string "Server", the server's full base address. Server descriptions are kept apart, below
// RootKey\ServersPath, one subkey per server named by its HostId: "Address", "Layout",
// "TextLimit" and, for an OAuth 2 server, the client registered there ("ClientID", the protected
// binary "ClientSecret", "RedirectURI").
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Twitter_Common.h"
#include "Twitter_Server.h"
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

  // Server descriptions remembered between runs: layout, text limit and an OAuth 2 client
  // registered there. This base remembers none.
  virtual std::optional<TTwitterServer> LoadServer(const std::string& ABaseURL);
  virtual void StoreServer(const TTwitterServer& AServer);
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
  // Where server descriptions are kept; never below Path, so never listed as an account.
  const std::string& ServersPath() const { return FServersPath; }
  void SetServersPath(std::string AValue) { FServersPath = std::move(AValue); }

  // Writes "Token" and the protected "TokenSecret" together (both or neither), creating the
  // keys, under the account's text form (with "Server" for an account elsewhere); "Active" and
  // other values are left alone. Nothing is written for an empty user name
  // or one that would address another key (it contains "\"). Raises
  // platform::RegistryError("Failed to set data for '<name>'") when a write fails.
  void StoreToken(const TTwitterUserToken& AUserToken) override;
  // Token and TokenSecret of the user; empty texts when the key or a value is missing or the
  // secret cannot be unprotected. Username and UserID are left unchanged.
  void GetToken(TTwitterUserToken& AUserToken) override;
  // Deletes the user's key with everything below it. An empty user name deletes nothing.
  void KillToken(const TTwitterUserToken& AUserToken) override;

  // For the desktop shell's account list (RootKey\Path): the accounts' text forms ("NAME",
  // "NAME@HOST") in the registry's stable order; empty when the key does not exist. The other
  // members below take these texts.
  std::vector<std::string> AccountNames();
  // The same accounts with their servers.
  std::vector<TTwitterAccount> Accounts();
  // The account's "Active" value when it exists and is an integer.
  std::optional<std::int32_t> ReadActive(const std::string& AUsername);
  // Writes the integer "Active", creating the account's key when missing.
  void WriteActive(const std::string& AUsername, std::int32_t AValue);
  // Deletes the account's key and everything in it; false when there was none.
  bool RemoveAccount(const std::string& AUsername);

  std::optional<TTwitterServer> LoadServer(const std::string& ABaseURL) override;
  // Writes the layout, text limit and the registered OAuth 2 client (its secret protected).
  void StoreServer(const TTwitterServer& AServer) override;

  // The registry database this store uses.
  const std::filesystem::path& DatabaseFile() const { return FDatabaseFile; }

 private:
  // Strips one leading and one trailing "/" from Path (the property keeps the result).
  void NormalizePath();
  // Path + "\" + account text below the root; nothing for an unusable one.
  std::optional<std::string> UserKey(const std::string& AUsername);
  std::optional<std::string> ServerKey(const std::string& ABaseURL) const;
  // Seals and unseals with the user's key; Seal raises RegistryError naming AValueName.
  std::vector<std::uint8_t> Seal(const std::string& APlain, const char* AValueName);
  std::string Unseal(const std::optional<platform::RegistryValue>& AValue);
  void WriteRegValue(TTwitterRegistryRoots ARoot, const std::string& AKey,
                     const std::vector<platform::NamedRegistryValue>& AValues);
  // The named values of the key, read from one snapshot; nothing for each missing one (or
  // when the key cannot be opened).
  std::vector<std::optional<platform::RegistryValue>> ReadRegValues(
      TTwitterRegistryRoots ARoot, const std::string& AKey, const std::vector<std::string>& ANames);
  bool DeleteRegKey(TTwitterRegistryRoots ARoot, const std::string& AKey);

  TTwitterRegistryRoots FRootKey = hkCurrentUser;
  std::string FPath = "Software\\TTwitter\\Stored";
  std::string FServersPath = "Software\\TTwitter\\Servers";
  std::filesystem::path FDatabaseFile;
  platform::DataProtectionOptions FProtection;
};

}  // namespace quillory
