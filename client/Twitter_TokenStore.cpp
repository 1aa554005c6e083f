/*
 * Keeps signed-in users' access tokens and remembered server descriptions in a registry database
 * through platform::Registry, sealing secrets with platform::DataProtection before they are
 * written and unsealing them on read. Account members turn their account text into a key through
 * UserKey, which normalizes Path first; server members use ServerKey below ServersPath. Reads go
 * through ReadRegValues, which turns a registry failure into one empty slot per requested name, so
 * callers index results by position. Writes go through WriteRegValue, which rethrows a failure
 * naming the first value. Each call opens the database anew.
 */
#include "Twitter_TokenStore.h"

#include <openssl/crypto.h>

#include <utility>

namespace quillory {

namespace {

// Value names inside an account's subkey; kServer is written only for an account whose Server is
// not empty.
constexpr const char* kToken = "Token";
constexpr const char* kTokenSecret = "TokenSecret";
constexpr const char* kActive = "Active";
constexpr const char* kServer = "Server";
// A server's description.
constexpr const char* kAddress = "Address";
// Value names inside a server's subkey, read by LoadServer in exactly this order.
constexpr const char* kLayout = "Layout";
constexpr const char* kTextLimit = "TextLimit";
constexpr const char* kClientID = "ClientID";
constexpr const char* kClientSecret = "ClientSecret";
constexpr const char* kRedirectURI = "RedirectURI";

// The registry key name of a token's account.
std::string AccountText(const TTwitterUserToken& AToken) {
  // Only Username and Server form the key name; the token fields play no part.
  return TTwitterAccount{AToken.Username, AToken.Server}.Text();
}

// Wipes a buffer that held a secret when it goes out of scope.
struct Wiped {
  std::vector<std::uint8_t> bytes;
  // Runs on every exit, including when protect throws, so the plaintext copy is overwritten before
  // its memory is freed.
  ~Wiped() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// How a stored value reads as text: strings as they are, an integer as its decimal text,
// binary data as its octets.
std::string TextOf(const std::optional<platform::RegistryValue>& AValue) {
  // A missing value reads as empty text, the same as an empty string value.
  if (!AValue) {
    return {};
  }
  switch (AValue->type) {
    case platform::RegistryValueType::String:
    case platform::RegistryValueType::ExpandString:
      return AValue->text;
    case platform::RegistryValueType::Integer:
      // An integer 42 reads as "42".
      return std::to_string(AValue->integer);
    case platform::RegistryValueType::Binary:
      return std::string(AValue->binary.begin(), AValue->binary.end());
  }
  // Any value type not listed above reads as empty text.
  return {};
}

}  // namespace

// The base remembers nothing: every lookup misses and every store is dropped.
std::optional<TTwitterServer> TTwitterTokenManager::LoadServer(const std::string&) {
  return std::nullopt;
}

void TTwitterTokenManager::StoreServer(const TTwitterServer&) {}

// Delegates with default-constructed protection options.
TTwitterTokenRegistry::TTwitterTokenRegistry()
    : TTwitterTokenRegistry(platform::Registry::defaultDatabasePath(), {}) {}

TTwitterTokenRegistry::TTwitterTokenRegistry(std::filesystem::path ADatabaseFile,
                                             platform::DataProtectionOptions AProtection)
    : FDatabaseFile(std::move(ADatabaseFile)), FProtection(std::move(AProtection)) {}

// Only one slash is stripped per side: "/Software\\X/" becomes "Software\\X", but "//a" becomes
// "/a".
void TTwitterTokenRegistry::NormalizePath() {
  if (!FPath.empty() && FPath.front() == '/') {
    FPath.erase(0, 1);
  }
  if (!FPath.empty() && FPath.back() == '/') {
    FPath.pop_back();
  }
}

// Normalizes on every call because Path can be set at any time between calls.
std::optional<std::string> TTwitterTokenRegistry::UserKey(const std::string& AUsername) {
  NormalizePath();
  // A name with "\" would address some other key (or the whole account list); screen names
  // never contain one.
  if (AUsername.empty() || AUsername.find('\\') != std::string::npos) {
    return std::nullopt;
  }
  // With the default Path, "alice" maps to "Software\\TTwitter\\Stored\\alice"; an empty Path puts
  // the account directly below the root.
  return FPath.empty() ? AUsername : FPath + "\\" + AUsername;
}

std::vector<std::uint8_t> TTwitterTokenRegistry::Seal(const std::string& APlain,
                                                      const char* AValueName) {
  Wiped plain{std::vector<std::uint8_t>(APlain.begin(), APlain.end())};
  try {
    // Built per call from the stored options.
    platform::DataProtection protection(FProtection);
    return protection.protect(plain.bytes);
  } catch (const platform::DataProtectionError&) {
    // Never fall back to storing the secret in the clear.
    throw platform::RegistryError(std::string("Failed to set data for '") + AValueName + "'");
  }
}

// A value stored as plain text, not binary, still loads as the secret.
std::string TTwitterTokenRegistry::Unseal(const std::optional<platform::RegistryValue>& AValue) {
  std::string text;
  if (AValue && AValue->type == platform::RegistryValueType::Binary) {
    platform::DataProtection protection(FProtection);
    // On failure nothing is assigned and the text stays empty.
    if (auto plain = protection.unprotect(AValue->binary)) {
      Wiped wiped{std::move(*plain)};
      text.assign(wiped.bytes.begin(), wiped.bytes.end());
    }
    // A secret sealed by another user or machine, or altered, reads as empty: sign in again.
  } else {
    text = TextOf(AValue);
  }
  return text;
}

// An unusable account text returns without writing and without an error.
void TTwitterTokenRegistry::StoreToken(const TTwitterUserToken& AUserToken) {
  const auto key = UserKey(AccountText(AUserToken));
  if (!key) {
    return;
  }
  // Both values in one transaction, so a reader never pairs a new token with an old secret.
  std::vector<platform::NamedRegistryValue> values = {
      {kToken, platform::RegistryValue::fromString(AUserToken.Token)},
      {kTokenSecret,
       platform::RegistryValue::fromBinary(Seal(AUserToken.TokenSecret, kTokenSecret))}};
  if (!AUserToken.Server.empty()) {
    values.push_back({kServer, platform::RegistryValue::fromString(AUserToken.Server)});
  }
  // Seal already ran while the list was built, so a protection failure has thrown before anything
  // reaches the registry.
  WriteRegValue(FRootKey, *key, values);
}

void TTwitterTokenRegistry::GetToken(TTwitterUserToken& AUserToken) {
  // Cleared first so every early return leaves empty texts.
  AUserToken.Token.clear();
  AUserToken.TokenSecret.clear();
  const auto key = UserKey(AccountText(AUserToken));
  if (!key) {
    return;
  }
  // Slot 0 is Token and slot 1 is TokenSecret, matching the order of the names.
  auto values = ReadRegValues(FRootKey, *key, {kToken, kTokenSecret});
  AUserToken.Token = TextOf(values[0]);
  AUserToken.TokenSecret = Unseal(values[1]);
  // A secret stored as text was copied into TokenSecret, so the copy still held in values is
  // overwritten here.
  if (values[1] && values[1]->type != platform::RegistryValueType::Binary) {
    OPENSSL_cleanse(values[1]->text.data(), values[1]->text.size());
  }
}

void TTwitterTokenRegistry::KillToken(const TTwitterUserToken& AUserToken) {
  // The bool from RemoveAccount is dropped, so a missing key is not reported.
  RemoveAccount(AccountText(AUserToken));
}

std::vector<std::string> TTwitterTokenRegistry::AccountNames() {
  NormalizePath();
  try {
    // Opens read-only; a missing list key yields an empty list.
    platform::Registry registry(FDatabaseFile);
    if (auto key = registry.openKeyReadOnly(FRootKey, FPath)) {
      return key->subKeyNames();
    }
  } catch (const platform::RegistryError&) {
    // A list that cannot be read is treated like a missing one.
  }
  return {};
}

std::vector<TTwitterAccount> TTwitterTokenRegistry::Accounts() {
  std::vector<TTwitterAccount> accounts;
  for (const std::string& name : AccountNames()) {
    TTwitterAccount account;
    try {
      // Parse throws for names that are not account texts, and those subkeys are skipped.
      account = TTwitterAccount::Parse(name);
    } catch (const ETwitterServerException&) {
      continue;  // not an account this program wrote
    }
    // The full address is kept beside the name, which holds only the host and path.
    if (const auto key = UserKey(name); key && !account.Server.empty()) {
      const auto server = ReadRegValues(FRootKey, *key, {kServer})[0];
      if (server && server->type == platform::RegistryValueType::String && !server->text.empty())
        account.Server = server->text;
    }
    accounts.push_back(std::move(account));
  }
  return accounts;
}

std::optional<std::int32_t> TTwitterTokenRegistry::ReadActive(const std::string& AUsername) {
  const auto key = UserKey(AUsername);
  if (!key) {
    return std::nullopt;
  }
  auto values = ReadRegValues(FRootKey, *key, {kActive});
  // Any other type gives nothing; an "Active" stored as the string "1" reads as no value.
  if (!values[0] || values[0]->type != platform::RegistryValueType::Integer) {
    return std::nullopt;
  }
  return values[0]->integer;
}

void TTwitterTokenRegistry::WriteActive(const std::string& AUsername, std::int32_t AValue) {
  const auto key = UserKey(AUsername);
  if (!key) {
    return;
  }
  WriteRegValue(FRootKey, *key, {{kActive, platform::RegistryValue::fromInteger(AValue)}});
}

bool TTwitterTokenRegistry::RemoveAccount(const std::string& AUsername) {
  const auto key = UserKey(AUsername);
  if (!key) {
    return false;
  }
  // Unlike reads, a registry error here propagates to the caller.
  return DeleteRegKey(FRootKey, *key);
}

std::optional<std::string> TTwitterTokenRegistry::ServerKey(const std::string& ABaseURL) const {
  // Like UserKey, an empty id or one containing "\" gives no key; ServersPath is not normalized.
  const std::string id = ServerHostId(ABaseURL);
  if (id.empty() || id.find('\\') != std::string::npos) return std::nullopt;
  return FServersPath.empty() ? id : FServersPath + "\\" + id;
}

std::optional<TTwitterServer> TTwitterTokenRegistry::LoadServer(const std::string& ABaseURL) {
  const auto key = ServerKey(ABaseURL);
  if (!key) return std::nullopt;
  auto values = ReadRegValues(
      FRootKey, *key, {kAddress, kLayout, kTextLimit, kClientID, kClientSecret, kRedirectURI});
  // Slots 0 to 5 follow the order of the names: Address, Layout, TextLimit, ClientID,
  // ClientSecret, RedirectURI.
  const auto layout = LayoutFromName(TextOf(values[1]));
  // Another address that maps to the same key is another server.
  if (!layout || TextOf(values[0]) != ABaseURL) return std::nullopt;
  TTwitterServer server(ABaseURL, *layout);
  // A missing or non-integer limit leaves the value set by the constructor.
  if (values[2] && values[2]->type == platform::RegistryValueType::Integer) {
    server.SetTextLimit(values[2]->integer);
  }
  // An unreadable secret becomes empty rather than failing the load.
  TTwitterAppCredentials client{TextOf(values[3]), Unseal(values[4]), TextOf(values[5])};
  if (!client.Empty()) server.SetCredentials(std::move(client));
  return server;
}

void TTwitterTokenRegistry::StoreServer(const TTwitterServer& AServer) {
  const auto key = ServerKey(AServer.BaseURL());
  if (!key) return;
  std::vector<platform::NamedRegistryValue> values = {
      {kAddress, platform::RegistryValue::fromString(AServer.BaseURL())},
      {kLayout, platform::RegistryValue::fromString(std::string(LayoutName(AServer.Layout())))},
      {kTextLimit, platform::RegistryValue::fromInteger(AServer.TextLimit())}};
  // Only a client registered at sign-in is kept; the deployment's credentials stay in its file.
  const TTwitterAppCredentials& client = AServer.Credentials();
  // Address, Layout and TextLimit are written for every server; the client values only under this
  // condition.
  if (AServer.RegistersClient() && !client.Empty()) {
    values.push_back({kClientID, platform::RegistryValue::fromString(client.Key)});
    values.push_back(
        {kClientSecret, platform::RegistryValue::fromBinary(Seal(client.Secret, kClientSecret))});
    values.push_back({kRedirectURI, platform::RegistryValue::fromString(client.RedirectURI)});
  }
  WriteRegValue(FRootKey, *key, values);
}

void TTwitterTokenRegistry::WriteRegValue(
    TTwitterRegistryRoots ARoot, const std::string& AKey,
    const std::vector<platform::NamedRegistryValue>& AValues) {
  try {
    platform::Registry registry(FDatabaseFile);
    // Every write opens the database anew; no handle is kept between calls.
    registry.writeValues(ARoot, AKey, AValues);
  } catch (const platform::RegistryError&) {
    // Whatever the cause, the caller learns which value was not stored (and nothing more).
    throw platform::RegistryError("Failed to set data for '" + AValues.front().name + "'");
  }
}

std::vector<std::optional<platform::RegistryValue>> TTwitterTokenRegistry::ReadRegValues(
    TTwitterRegistryRoots ARoot, const std::string& AKey, const std::vector<std::string>& ANames) {
  try {
    platform::Registry registry(FDatabaseFile);
    return registry.readValues(ARoot, AKey, ANames);
  } catch (const platform::RegistryError&) {
    // One empty slot per requested name, so positional indexing by callers stays valid.
    return std::vector<std::optional<platform::RegistryValue>>(ANames.size());
  }
}

bool TTwitterTokenRegistry::DeleteRegKey(TTwitterRegistryRoots ARoot, const std::string& AKey) {
  // No catch here: an error opening the database or deleting propagates.
  platform::Registry registry(FDatabaseFile);
  return registry.deleteKey(ARoot, AKey);
}

}  // namespace quillory
