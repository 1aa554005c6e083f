// The whole sign-in against the sandbox through the sign-in helper: a real browser window in a
// process of its own, the test playing the user inside it (signin_driver), the tray's side
// exactly as the tray program runs it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Twitter_ProcessLogin.h"
#include "transport_support.h"

namespace quillory {
namespace {

using namespace quillory::test;

class TProcessSignInTest : public ::testing::Test {
 protected:
  void SetUp() override { UseSandbox(FHTTP); }

  void SignInAs(const char* AUser, TTwitterLoginPresenter& APresenter) {
    ::setenv("QUILLORY_SIGNIN_DRIVER", AUser, 1);
    FHTTP.SetLoginPresenter(&APresenter);
    FUsername = Sandbox().user;
    FHTTP.Login(FUsername, Sandbox().password, &FTokens.Store(), false, FProxy);
  }

  TTwitterApplicationDetails FDetails = SandboxApplication();
  TTwitterProxyDetails FProxy;
  TTemporaryStore FTokens;
  TTwitterHTTP FHTTP{FDetails};
  std::string FUsername;
};

TEST_F(TProcessSignInTest, UserSignsInThroughTheHelpersWindow) {
  TTwitterProcessLogin helper(QUILLORY_SIGNIN_DRIVER_EXE);
  int waits = 0;
  helper.OnWait = [&] { ++waits; };
  ASSERT_NO_THROW(SignInAs("allow", helper));
  EXPECT_EQ(FUsername, Sandbox().user);
  EXPECT_GT(waits, 0);
  const TTwitterUserToken stored = FTokens.Stored(Sandbox().user);
  EXPECT_FALSE(stored.Token.empty());
  EXPECT_EQ(stored.Token, FHTTP.UserToken().Token);
}

TEST_F(TProcessSignInTest, WindowClosedWithoutAuthorizing) {
  TTwitterProcessLogin helper(QUILLORY_SIGNIN_DRIVER_EXE);
  try {
    SignInAs("close", helper);
    ADD_FAILURE() << "the sign-in succeeded";
  } catch (const ETwitterHTTPProtocolException& e) {
    EXPECT_EQ(e.ErrorCode(), 401);
  }
  EXPECT_TRUE(FTokens.Stored(Sandbox().user).Token.empty());
}

// A helper that dies mid-sign-in: a clear error, no access-token request, nothing stored.
TEST_F(TProcessSignInTest, HelperThatCrashesStoresNothing) {
  const std::filesystem::path script =
      std::filesystem::temp_directory_path() / ("quillory-crash-" + std::to_string(::getpid()));
  std::ofstream(script) << "#!/bin/sh\necho 'quillory-signin 1'\nread -r l\nkill -SEGV $$\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  TTwitterProcessLogin helper(script.string());
  try {
    SignInAs("allow", helper);
    ADD_FAILURE() << "the sign-in succeeded";
  } catch (const ETwitterSignInWindowError& e) {
    EXPECT_STREQ(e.what(),
                 "The sign-in window could not be opened: the sign-in helper stopped "
                 "(signal 11)");
  }
  std::filesystem::remove(script);
  EXPECT_TRUE(FTokens.Stored(Sandbox().user).Token.empty());
  EXPECT_EQ(FHTTP.UserToken().UserID, 0);
}

}  // namespace
}  // namespace quillory

int main(int argc, char** argv) {
  quillory::test::UseHeadlessBrowser();
  ::setenv("QUILLORY_SCREENSHOT_DIR", QUILLORY_SCREENSHOT_DIR, 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
