// Signs sandbox accounts in without a browser and stores their tokens where the tray program
// looks (the XDG directories of the environment), each marked active: the tray program then
// starts signed in to all of them.
//   bench_store_token                          the sandbox's demo account
//   bench_store_token NAME PASSWORD [...]      these accounts, in this order
#include <iostream>
#include <utility>
#include <vector>

#include "Twitter_HTTP.h"
#include "Twitter_TokenStore.h"
#include "sandbox_signin.h"

namespace {

using quillory::test::SandboxInfo;

void StoreToken(const SandboxInfo& AInfo, quillory::TTwitterTokenRegistry& ARegistry,
                std::string AUser, const std::string& APassword) {
  quillory::TTwitterApplicationDetails details;
  details.SetApiKey(AInfo.consumerKey);
  details.SetApiSecret(AInfo.consumerSecret);
  details.SetApplicationName("Quillory");
  details.SetCallbackURL("https://quillory.invalid/callback");
  quillory::TTwitterHTTP http(details);
  quillory::TTwitterHTTPSettings settings;
  settings.CAFile = AInfo.caFile;
  http.SetSettings(settings);
  http.SetApiHost(AInfo.apiHost);
  quillory::test::SandboxSignIn browser(AInfo, AUser, APassword);
  http.SetLoginPresenter(&browser);
  http.Login(AUser, APassword, &ARegistry, false, quillory::TTwitterProxyDetails());
  ARegistry.WriteActive(AUser, 1);
  std::cout << "stored the token of " << AUser << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const SandboxInfo info = quillory::test::loadSandbox();
    std::vector<std::pair<std::string, std::string>> accounts;
    for (int i = 1; i + 1 < argc; i += 2) accounts.emplace_back(argv[i], argv[i + 1]);
    if (argc % 2 == 0) {
      std::cerr << "usage: bench_store_token [NAME PASSWORD]..." << std::endl;
      return 2;
    }
    if (accounts.empty()) accounts.emplace_back(info.user, info.password);

    quillory::TTwitterTokenRegistry registry;
    registry.SetRootKey(quillory::hkCurrentUser);
    registry.SetPath("Software\\TTwitter\\Quillory");
    for (const auto& [user, password] : accounts) StoreToken(info, registry, user, password);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "store_token: " << e.what() << std::endl;
    return 1;
  }
}
