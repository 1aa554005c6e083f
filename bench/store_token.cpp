// Signs the sandbox's demo account in without a browser and stores its token where the tray
// program looks (the XDG directories of the environment), marked active: the tray program then
// starts signed in.
#include <iostream>

#include "Twitter_HTTP.h"
#include "Twitter_TokenStore.h"
#include "sandbox_signin.h"

int main() {
  try {
    const quillory::test::SandboxInfo info = quillory::test::loadSandbox();
    quillory::TTwitterApplicationDetails details;
    details.SetApiKey(info.consumerKey);
    details.SetApiSecret(info.consumerSecret);
    details.SetApplicationName("Quillory");
    details.SetCallbackURL("https://quillory.invalid/callback");
    quillory::TTwitterHTTP http(details);
    quillory::TTwitterHTTPSettings settings;
    settings.CAFile = info.caFile;
    http.SetSettings(settings);
    http.SetApiHost(info.apiHost);
    quillory::test::SandboxSignIn browser(info, info.user, info.password);
    http.SetLoginPresenter(&browser);

    quillory::TTwitterTokenRegistry registry;
    registry.SetRootKey(quillory::hkCurrentUser);
    registry.SetPath("Software\\TTwitter\\Quillory");
    std::string user = info.user;
    http.Login(user, info.password, &registry, false, quillory::TTwitterProxyDetails());
    registry.WriteActive(user, 1);
    std::cout << "stored the token of " << user << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "store_token: " << e.what() << std::endl;
    return 1;
  }
}
