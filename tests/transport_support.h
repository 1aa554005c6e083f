// What the transport's integration and window tests share: the sandbox's details and admin calls,
// the application details for it, and a temporary token store.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "Twitter_Common.h"
#include "Twitter_HTTP.h"
#include "Twitter_TokenStore.h"
#include "sandbox_client.h"

namespace quillory::test {

// The sandbox the CTest fixture started, and its admin resource.
inline const test::SandboxInfo& Sandbox() {
  static const test::SandboxInfo info = test::loadSandbox();
  return info;
}
inline test::SandboxAdmin& Admin() {
  static test::SandboxAdmin admin(Sandbox());
  return admin;
}
inline std::string Rest(const std::string& APath) {
  return "https://" + Sandbox().apiHost + "/1/" + APath;
}

// Where the service sends the browser back; never loaded.
inline constexpr const char* kCallbackURL = "http://localhost/quillory-callback";

inline TTwitterApplicationDetails SandboxApplication() {
  TTwitterApplicationDetails details;
  details.SetApiKey(Sandbox().consumerKey);
  details.SetApiSecret(Sandbox().consumerSecret);
  details.SetCallbackURL(kCallbackURL);
  details.SetApplicationName("Quillory");
  return details;
}

inline void UseSandbox(TTwitterHTTP& AHTTP) {
  TTwitterHTTPSettings settings;
  settings.CAFile = Sandbox().caFile;
  AHTTP.SetSettings(settings);
  AHTTP.SetApiHost(Sandbox().apiHost);
}

// The browser engine without a display or GPU; as root, Chromium refuses its own sandbox.
// Set before the engine starts, in this process or a helper it starts.
inline void UseHeadlessBrowser() {
  if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

// A token registry in a fresh temporary directory, removed with the object.
class TTemporaryStore {
 public:
  TTemporaryStore() {
    FDirectory = std::filesystem::temp_directory_path() /
                 ("quillory-tokens-" + std::to_string(::getpid()) + "-" +
                  std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::remove_all(FDirectory);
    std::filesystem::create_directories(FDirectory);
    platform::DataProtectionOptions protection;
    protection.source = platform::KeySource::KeyFile;
    protection.keyDirectory = FDirectory / "keys";
    FStore = std::make_unique<TTwitterTokenRegistry>(FDirectory / "registry.db", protection);
  }
  ~TTemporaryStore() {
    FStore.reset();
    std::error_code ignored;
    std::filesystem::remove_all(FDirectory, ignored);
  }

  TTwitterTokenRegistry& Store() { return *FStore; }
  TTwitterUserToken Stored(const std::string& AUsername) {
    TTwitterUserToken token{"", "", AUsername, 0};
    FStore->GetToken(token);
    return token;
  }

 private:
  std::filesystem::path FDirectory;
  std::unique_ptr<TTwitterTokenRegistry> FStore;
};

}  // namespace quillory::test
