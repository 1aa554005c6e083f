// What the transport's integration and window tests share: the sandbox's details and admin calls,
// the application details for it, and a temporary token store.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <simdjson.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "Twitter_Common.h"
#include "Twitter_HTTP.h"
#include "Twitter_TokenStore.h"

namespace quillory::testing {

struct TSandbox {
  int Port = 0;
  std::string ApiHost;
  std::string CAFile;
  std::string ConsumerKey;
  std::string ConsumerSecret;
  std::string User;
  std::string Password;
  std::string AdminToken;

  // The sandbox the CTest fixture started (QUILLORY_SANDBOX_JSON names its JSON line).
  static const TSandbox& Get() {
    static const TSandbox sandbox = Load();
    return sandbox;
  }

  std::string Rest(const std::string& APath) const { return "https://" + ApiHost + "/1/" + APath; }

  std::unique_ptr<httplib::SSLClient> Client() const {
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", Port);
    client->set_ca_cert_path(CAFile.c_str());
    client->enable_server_certificate_verification(true);
    return client;
  }

  // Injects a fault ("kind=status&status=503", ...) through the admin resource.
  void Fault(const std::string& ASpec) const {
    auto result = Client()->Post("/admin/faults", {{"X-Admin-Token", AdminToken}}, ASpec,
                                 "application/x-www-form-urlencoded");
    if (!result || result->status != 200) throw std::runtime_error("fault not set: " + ASpec);
  }
  void ClearFaults() const {
    auto result = Client()->Post("/admin/faults/clear", {{"X-Admin-Token", AdminToken}}, "",
                                 "application/x-www-form-urlencoded");
    if (!result || result->status != 200) throw std::runtime_error("faults not cleared");
  }

 private:
  static TSandbox Load() {
    const char* path = std::getenv("QUILLORY_SANDBOX_JSON");
    if (!path) throw std::runtime_error("QUILLORY_SANDBOX_JSON is not set");
    simdjson::dom::parser parser;
    const simdjson::dom::element json = parser.load(path);
    TSandbox s;
    s.Port = static_cast<int>(std::int64_t(json["port"]));
    s.ApiHost = std::string(std::string_view(json["api_host"]));
    s.CAFile = std::string(std::string_view(json["ca_file"]));
    s.ConsumerKey = std::string(std::string_view(json["consumer_key"]));
    s.ConsumerSecret = std::string(std::string_view(json["consumer_secret"]));
    s.User = std::string(std::string_view(json["user"]));
    s.Password = std::string(std::string_view(json["password"]));
    s.AdminToken = std::string(std::string_view(json["admin_token"]));
    // A relative CA file is relative to the directory of the JSON line.
    if (std::filesystem::path(s.CAFile).is_relative()) {
      s.CAFile = (std::filesystem::path(path).parent_path() / s.CAFile).string();
    }
    return s;
  }
};

// Where the service sends the browser back; never loaded.
inline constexpr const char* kCallbackURL = "http://localhost/quillory-callback";

inline TTwitterApplicationDetails SandboxApplication() {
  TTwitterApplicationDetails details;
  details.SetApiKey(TSandbox::Get().ConsumerKey);
  details.SetApiSecret(TSandbox::Get().ConsumerSecret);
  details.SetCallbackURL(kCallbackURL);
  details.SetApplicationName("Quillory");
  return details;
}

inline void UseSandbox(TTwitterHTTP& AHTTP) {
  TTwitterHTTPSettings settings;
  settings.CAFile = TSandbox::Get().CAFile;
  AHTTP.SetSettings(settings);
  AHTTP.SetApiHost(TSandbox::Get().ApiHost);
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

}  // namespace quillory::testing
