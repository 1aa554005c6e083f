#include "Twitter_TokenStore.h"

#include <openssl/crypto.h>

#include <utility>

namespace quillory {

namespace {

constexpr const char* kToken = "Token";
constexpr const char* kTokenSecret = "TokenSecret";
constexpr const char* kActive = "Active";

// Wipes a buffer that held a secret when it goes out of scope.
struct Wiped {
  std::vector<std::uint8_t> bytes;
  ~Wiped() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// How a stored value reads as text: strings as they are, an integer as its decimal text,
// binary data as its octets.
std::string TextOf(const std::optional<platform::RegistryValue>& AValue) {
  if (!AValue) {
    return {};
  }
  switch (AValue->type) {
    case platform::RegistryValueType::String:
    case platform::RegistryValueType::ExpandString:
      return AValue->text;
    case platform::RegistryValueType::Integer:
      return std::to_string(AValue->integer);
    case platform::RegistryValueType::Binary:
      return std::string(AValue->binary.begin(), AValue->binary.end());
  }
  return {};
}

}  // namespace

TTwitterTokenRegistry::TTwitterTokenRegistry()
    : TTwitterTokenRegistry(platform::Registry::defaultDatabasePath(), {}) {}

TTwitterTokenRegistry::TTwitterTokenRegistry(std::filesystem::path ADatabaseFile,
                                             platform::DataProtectionOptions AProtection)
    : FDatabaseFile(std::move(ADatabaseFile)), FProtection(std::move(AProtection)) {}

void TTwitterTokenRegistry::NormalizePath() {
  if (!FPath.empty() && FPath.front() == '/') {
    FPath.erase(0, 1);
  }
  if (!FPath.empty() && FPath.back() == '/') {
    FPath.pop_back();
  }
}

std::optional<std::string> TTwitterTokenRegistry::UserKey(const std::string& AUsername) {
  NormalizePath();
  // A name with "\" would address some other key (or the whole account list); screen names
  // never contain one.
  if (AUsername.empty() || AUsername.find('\\') != std::string::npos) {
    return std::nullopt;
  }
  return FPath.empty() ? AUsername : FPath + "\\" + AUsername;
}

void TTwitterTokenRegistry::StoreToken(const TTwitterUserToken& AUserToken) {
  const auto key = UserKey(AUserToken.Username);
  if (!key) {
    return;
  }
  std::vector<std::uint8_t> sealed;
  {
    Wiped plain{
        std::vector<std::uint8_t>(AUserToken.TokenSecret.begin(), AUserToken.TokenSecret.end())};
    try {
      platform::DataProtection protection(FProtection);
      sealed = protection.protect(plain.bytes);
    } catch (const platform::DataProtectionError&) {
      // Never fall back to storing the secret in the clear.
      throw platform::RegistryError(std::string("Failed to set data for '") + kTokenSecret + "'");
    }
  }
  // Both values in one transaction, so a reader never pairs a new token with an old secret.
  WriteRegValue(FRootKey, *key,
                {{kToken, platform::RegistryValue::fromString(AUserToken.Token)},
                 {kTokenSecret, platform::RegistryValue::fromBinary(std::move(sealed))}});
}

void TTwitterTokenRegistry::GetToken(TTwitterUserToken& AUserToken) {
  AUserToken.Token.clear();
  AUserToken.TokenSecret.clear();
  const auto key = UserKey(AUserToken.Username);
  if (!key) {
    return;
  }
  auto values = ReadRegValues(FRootKey, *key, {kToken, kTokenSecret});
  AUserToken.Token = TextOf(values[0]);
  auto& secret = values[1];
  if (secret && secret->type == platform::RegistryValueType::Binary) {
    platform::DataProtection protection(FProtection);
    if (auto plain = protection.unprotect(secret->binary)) {
      Wiped wiped{std::move(*plain)};
      AUserToken.TokenSecret.assign(wiped.bytes.begin(), wiped.bytes.end());
    }
    // A secret sealed by another user or machine, or altered, reads as empty: sign in again.
  } else {
    AUserToken.TokenSecret = TextOf(secret);
    if (secret) {
      OPENSSL_cleanse(secret->text.data(), secret->text.size());
    }
  }
}

void TTwitterTokenRegistry::KillToken(const TTwitterUserToken& AUserToken) {
  RemoveAccount(AUserToken.Username);
}

std::vector<std::string> TTwitterTokenRegistry::AccountNames() {
  NormalizePath();
  try {
    platform::Registry registry(FDatabaseFile);
    if (auto key = registry.openKeyReadOnly(FRootKey, FPath)) {
      return key->subKeyNames();
    }
  } catch (const platform::RegistryError&) {
    // A list that cannot be read is treated like a missing one.
  }
  return {};
}

std::optional<std::int32_t> TTwitterTokenRegistry::ReadActive(const std::string& AUsername) {
  const auto key = UserKey(AUsername);
  if (!key) {
    return std::nullopt;
  }
  auto values = ReadRegValues(FRootKey, *key, {kActive});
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
  return DeleteRegKey(FRootKey, *key);
}

void TTwitterTokenRegistry::WriteRegValue(
    TTwitterRegistryRoots ARoot, const std::string& AKey,
    const std::vector<platform::NamedRegistryValue>& AValues) {
  try {
    platform::Registry registry(FDatabaseFile);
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
    return std::vector<std::optional<platform::RegistryValue>>(ANames.size());
  }
}

bool TTwitterTokenRegistry::DeleteRegKey(TTwitterRegistryRoots ARoot, const std::string& AKey) {
  platform::Registry registry(FDatabaseFile);
  return registry.deleteKey(ARoot, AKey);
}

}  // namespace quillory
