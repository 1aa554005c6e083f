// A test against the sandbox service: a fresh admin state for each test, and clients signed in
// through the browser flow as the sandbox's first user.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Twitter.h"
#include "Twitter_HTTP.h"
#include "client_browser.h"
#include "sandbox_client.h"

namespace quillory::test {

class SandboxFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    FInfo = loadSandbox();
    FAdmin = std::make_unique<SandboxAdmin>(FInfo);
    FAdmin->reset();
  }
  void TearDown() override { FAdmin->reset(); }

  // Applies the deployment and signs in without a token store (so always through the browser).
  void SignIn(TTwitter& AClient) {
    ApplyDeployment(DeploymentOf(FInfo), AClient);
    TTestBrowser browser(FInfo, FInfo.user, FInfo.password);
    AClient.HTTP().SetLoginPresenter(&browser);
    const bool signedIn = AClient.Login();
    AClient.HTTP().SetLoginPresenter(nullptr);
    ASSERT_TRUE(signedIn);
  }
  // The name the sandbox counts the client's signed requests under.
  std::string CallerOf(TTwitter& AClient) const {
    return FInfo.consumerKey + " " + AClient.HTTP().UserToken().Token;
  }

  SandboxInfo FInfo;
  std::unique_ptr<SandboxAdmin> FAdmin;
};

}  // namespace quillory::test
