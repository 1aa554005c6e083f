// Servers and accounts without a network: addresses and account names, each layout's requests,
// the application credentials per server, the stored accounts and server descriptions (an old
// registry read unchanged), the deployment file's server sections, the OAuth 2 answers.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Twitter.h"
#include "Twitter_ConsoleLogin.h"
#include "Twitter_Deployment.h"
#include "Twitter_HTTP.h"
#include "Twitter_JsonFields.h"
#include "Twitter_OAuth2.h"
#include "Twitter_Server.h"
#include "Twitter_StringComposer.h"
#include "Twitter_TokenStore.h"
#include "store_test_support.h"

namespace quillory {
namespace {

using L = TTwitterServerLayout;

// Addresses are normalized: https is added or kept, host letters are lowered, a trailing slash is
// appended and the path keeps its case.
TEST(ServerAddress, NormalizedFromWhatPeopleType) {
  const std::pair<const char*, const char*> cases[] = {
      {"social.example.org", "https://social.example.org/"},
      {"  https://Social.Example.ORG  ", "https://social.example.org/"},
      {"HTTPS://social.example.org/gnusocial", "https://social.example.org/gnusocial/"},
      {"social.example.org:8443/a/b/", "https://social.example.org:8443/a/b/"},
      {"127.0.0.1:8443", "https://127.0.0.1:8443/"},
      {"[::1]:8443/Path", "https://[::1]:8443/Path/"},  // a path keeps its letters
  };
  // Each pair is checked twice. The typed text must give the normal form, and the normal form must
  // come back unchanged, so normalizing twice changes nothing.
  for (const auto& [typed, normal] : cases) {
    EXPECT_EQ(NormalizeServerAddress(typed), normal) << typed;
    EXPECT_EQ(NormalizeServerAddress(normal), normal) << "again: " << normal;
  }
  // Each of these must throw: empty or blank text, a scheme other than https, no host, user info,
  // a query, a fragment, a space, an empty path step or a backslash.
  for (const char* bad : {"", "   ", "http://social.example.org/", "ftp://x/", "https://",
                          "https://:8443/", "https://user@host/", "host/?q=1", "host/#top",
                          "host name/", "host//double", "host\\path"}) {
    EXPECT_THROW(NormalizeServerAddress(bad), ETwitterServerException) << bad;
  }
  // The refusal's message must quote the address as typed, so a user can see which entry was
  // rejected.
  try {
    NormalizeServerAddress("http://plain.example/");
    ADD_FAILURE() << "a plain http address was accepted";
  } catch (const ETwitterServerException& e) {
    EXPECT_NE(std::string(e.what()).find("http://plain.example/"), std::string::npos) << e.what();
  }
}

// Account text is "name@server". With no "@" the server is empty, which stands for our own
// service. An empty name before "@" is kept as empty.
TEST(ServerAddress, AccountsAreANameAtAServer) {
  struct Case {
    const char* text;
    TTwitterAccount account;
  };
  const Case cases[] = {
      {"alice", {"alice", ""}},
      {"alice@social.example.org", {"alice", "https://social.example.org/"}},
      {"alice@social.example.org:8443/gs", {"alice", "https://social.example.org:8443/gs/"}},
      {"@social.example.org", {"", "https://social.example.org/"}},
  };
  for (const Case& c : cases) {
    // Parse must give the expected account, and Text() must give back the exact input, so the
    // short form drops the scheme and the trailing slash.
    EXPECT_EQ(TTwitterAccount::Parse(c.text), c.account) << c.text;
    EXPECT_EQ(c.account.Text(), c.text);
  }
  // The full address is read too; its text form is the short one.
  EXPECT_EQ(TTwitterAccount::Parse("bob@https://Host.example/x/").Text(), "bob@host.example/x");
  // Accounts compare by server as well as name, so one name on two servers gives two different
  // accounts.
  EXPECT_NE(TTwitterAccount::Parse("alice@a.example"), TTwitterAccount::Parse("alice@b.example"));
  // Parse runs the server part through the same address rules, so a plain http server is refused
  // here too.
  EXPECT_THROW(TTwitterAccount::Parse("alice@http://a.example/"), ETwitterServerException);
  // Layout names are trimmed and matched without regard to case. A name outside the three layouts
  // gives nullopt rather than a default.
  EXPECT_EQ(LayoutFromName(" StatusNet "), L::StatusNet);
  EXPECT_EQ(LayoutFromName("mastodon"), std::nullopt);
  // LayoutName and LayoutFromName must round-trip for every layout.
  for (const L layout : {L::Design, L::StatusNet, L::Friendica}) {
    EXPECT_EQ(LayoutFromName(LayoutName(layout)), layout);
  }
}

// One server base "h.example/p" is used for all three layouts, so any difference in the expected
// URLs comes from the layout alone.
TEST(ServerLayout, EachLayoutsRequests) {
  struct Case {
    L layout;
    const char* api;
    const char* requestToken;
    const char* following;  // the tray's poll with since-id 5, count 0, user 12
    bool followingSigned;
    const char* favorite;
    const char* favoriteParams;
    const char* profileBase;  // an author's page is this followed by the screen name
  };
  // Design puts the API under "1/" and OAuth at the base. StatusNet puts both under "api/".
  // Friendica puts the API under "api/" but OAuth at the base, and sends the favorite's id as a
  // parameter instead of in the path.
  const Case cases[] = {
      {L::Design, "https://h.example/p/1/", "https://h.example/p/oauth/request_token",
       "https://h.example/p/1/statuses/following_timeline.json?since_id=5&user_id=12", false,
       "https://h.example/p/1/favorites/create/7.json", "", "https://h.example/p/"},
      {L::StatusNet, "https://h.example/p/api/", "https://h.example/p/api/oauth/request_token",
       "https://h.example/p/api/statuses/home_timeline.json?since_id=5&count=50", true,
       "https://h.example/p/api/favorites/create/7.json", "", "https://h.example/p/"},
      {L::Friendica, "https://h.example/p/api/", "https://h.example/p/oauth/request_token",
       "https://h.example/p/api/statuses/home_timeline.json?since_id=5&count=50", true,
       "https://h.example/p/api/favorites/create.json", "id=7", "https://h.example/p/profile/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(LayoutName(c.layout));
    const TTwitterServer server("h.example/p", c.layout);
    const TTwitterURLAssembler urls(server);
    EXPECT_EQ(urls.RestBase(), c.api);
    EXPECT_EQ(urls.OAuth(oaRequestToken), c.requestToken);
    // With count 0, Design's following poll carries user_id and no count, while the other layouts
    // carry count=50 and no user.
    EXPECT_EQ(urls.Timeline(ttFollowing, 0, 5, 0, 0, "", false, false, false, 12), c.following);
    // Only the following timeline's signing varies by layout: the home timeline is signed
    // everywhere and the user timeline nowhere.
    EXPECT_EQ(urls.TimelineSigned(ttFollowing), c.followingSigned);
    EXPECT_TRUE(urls.TimelineSigned(ttHome));
    EXPECT_FALSE(urls.TimelineSigned(ttUser));
    // An explicit count is kept everywhere.
    EXPECT_NE(urls.Timeline(ttFollowing, 20, 0, 0, 0, "", false, false, false, 0).find("count=20"),
              std::string::npos);
    // AddFavorite fills this pointer. The next line reads it without a null check, so every layout
    // must set it, even when it has no entries.
    std::unique_ptr<TTwitterParamFactory> params;
    EXPECT_EQ(urls.AddFavorite(7, params, false), c.favorite);
    // A parameter list with no entries is compared as the empty string, so Design and StatusNet
    // expect "".
    EXPECT_EQ(params->Count() ? params->Entry(0) : std::string(), c.favoriteParams);
    EXPECT_EQ(urls.VerifyCredentials(), std::string(c.api) + "account/verify_credentials.json");
    // Only Design has a following timeline.
    EXPECT_EQ(server.HasFollowingTimeline(), c.layout == L::Design);
    EXPECT_EQ(server.ProfileBase(), c.profileBase);
  }
  // Our own service given by its API host keeps its requests exactly.
  const TTwitterURLAssembler design("127.0.0.1:8443");
  // An assembler built from a bare host gets Design's routes: "1/" for the API and OAuth at the
  // root.
  EXPECT_EQ(design.RestBase(), "https://127.0.0.1:8443/1/");
  EXPECT_EQ(design.OAuth(oaAuthorize), "https://127.0.0.1:8443/oauth/authorize");
  EXPECT_EQ(design.ApiHost(), "127.0.0.1:8443");
}

// The OAuth 2 requests on a Friendica server are app registration, the authorize address and the
// code exchange.
TEST(ServerLayout, OAuth2Requests) {
  const TTwitterURLAssembler urls(TTwitterServer("f.example", L::Friendica));
  std::unique_ptr<TTwitterParamFactory> params;
  EXPECT_EQ(urls.RegisterApp("Quillory", "https://q.example/back?x=1", params),
            "https://f.example/api/v1/apps");
  // Registration parameters are kept as raw "name=value" entries, with no percent-encoding. The
  // scopes are fixed at "read write".
  EXPECT_EQ(params->Entries(),
            (TTwitterStringArray{"client_name=Quillory", "redirect_uris=https://q.example/back?x=1",
                                 "scopes=read write"}));
  // In the authorize URL every query value is percent-encoded. The space in "id 1" becomes %20,
  // "&" in the state becomes %26, and the redirect's ":/?=" are encoded too.
  EXPECT_EQ(urls.OAuth2Authorize("id 1", "https://q.example/back?x=1", "s&t"),
            "https://f.example/oauth/authorize?response_type=code&client_id=id%201&redirect_uri="
            "https%3A%2F%2Fq.example%2Fback%3Fx%3D1&scope=read%20write&state=s%26t");
  params.reset();
  // The credentials are key, secret and redirect URI. The call's own redirect argument is the one
  // sent, and the parameters must come in this order.
  EXPECT_EQ(urls.OAuth2Token("c", "https://q.example/back", {"id", "secret", ""}, params),
            "https://f.example/oauth/token");
  EXPECT_EQ(params->Entries(), (TTwitterStringArray{"grant_type=authorization_code", "code=c",
                                                    "redirect_uri=https://q.example/back",
                                                    "client_id=id", "client_secret=secret"}));
}

// AppCredentialsFor chooses the consumer key from the server's layout, whether it is our own
// service, and any credentials set on it.
TEST(ServerLayout, ApplicationCredentialsPerServer) {
  TTwitterApplicationDetails app;
  app.SetApiKey("deployment-key");
  app.SetApiSecret("deployment-secret");
  TTwitterApplicationDetails keyless;
  struct Case {
    L layout;
    bool own;
    TTwitterAppCredentials set;
    const TTwitterApplicationDetails* app;
    const char* key;
  };
  // Design on our service always takes the deployment key, even an empty one. StatusNet falls back
  // to "anonymous" unless it is our service with a key or has its own. Friendica and foreign
  // Design get no key unless credentials were set.
  const Case cases[] = {
      {L::Design, true, {}, &app, "deployment-key"},
      {L::Design, true, {}, &keyless, ""},  // refused at sign-in: "Missing the API Key value."
      {L::StatusNet, false, {}, &app, "anonymous"},
      {L::StatusNet, true, {}, &keyless, "anonymous"},
      {L::StatusNet, true, {}, &app, "deployment-key"},
      {L::StatusNet, false, {"registered", "s", ""}, &app, "registered"},
      {L::Friendica, false, {}, &app, ""},  // registered at sign-in
      {L::Friendica, false, {"client", "s", "https://cb"}, &app, "client"},
      {L::Design, false, {}, &app, ""},
  };
  for (const Case& c : cases) {
    TTwitterServer server("s.example", c.layout);
    server.SetOwnService(c.own);
    server.SetCredentials(c.set);
    EXPECT_EQ(AppCredentialsFor(server, *c.app).Key, c.key)
        << LayoutName(c.layout) << " own " << c.own;
  }
}

// JsonText follows a key path. An empty path reads a top-level string, and numbers come back as
// their text. A null, a step into an array, non-JSON or empty input gives nullopt.
TEST(JsonFields, ReadsOneValueByItsPath) {
  EXPECT_EQ(JsonText(R"("2.0.1-beta0")", {}), "2.0.1-beta0");
  EXPECT_EQ(JsonText(R"({"site":{"textlimit":"1000"}})", {"site", "textlimit"}), "1000");
  EXPECT_EQ(JsonText(R"({"site":{"textlimit":200000}})", {"site", "textlimit"}), "200000");
  EXPECT_EQ(JsonText(R"({"site":{"textlimit":null}})", {"site", "textlimit"}), std::nullopt);
  EXPECT_EQ(JsonText(R"({"site":[]})", {"site", "textlimit"}), std::nullopt);
  EXPECT_EQ(JsonText("<html></html>", {}), std::nullopt);
  EXPECT_EQ(JsonText("", {"x"}), std::nullopt);
  // IsJsonObject accepts only an object, not an array.
  EXPECT_TRUE(IsJsonObject("{}"));
  EXPECT_FALSE(IsJsonObject("[]"));
}

// Builds a non-cancelled login result from a verifier and an address, the two things a presenter
// can return.
TEST(OAuth2Answers, TheCodeComesBackWithItsStateOrIsTyped) {
  const TTwitterServer server("f.example", L::Friendica);
  const auto result = [](std::string verifier, std::string address) {
    TTwitterLoginResult r;
    r.Cancelled = false;
    r.Verifier = std::move(verifier);
    r.Address = std::move(address);
    return r;
  };
  // A code in the returned address is accepted only with a matching state. When the address is
  // empty, a typed verifier is taken as the code.
  EXPECT_EQ(oauth2::CodeOf(result("", "https://q.example/cb?code=abc&state=s1"), "s1", server),
            "abc");
  EXPECT_EQ(oauth2::CodeOf(result("typed-code", ""), "s1", server), "typed-code");
  // A different or missing state throws ETwitterException. An error=access_denied answer throws
  // ETwitterSignInRefused instead. An empty result also throws.
  EXPECT_THROW(
      oauth2::CodeOf(result("", "https://q.example/cb?code=abc&state=other"), "s1", server),
      ETwitterException);
  EXPECT_THROW(oauth2::CodeOf(result("", "https://q.example/cb?code=abc"), "s1", server),
               ETwitterException);
  EXPECT_THROW(
      oauth2::CodeOf(result("", "https://q.example/cb?error=access_denied&state=s1"), "s1", server),
      ETwitterSignInRefused);
  EXPECT_THROW(oauth2::CodeOf(result("", ""), "s1", server), ETwitterException);
  // Two calls to NewState must differ, and every state is 32 characters long.
  EXPECT_NE(oauth2::NewState(), oauth2::NewState());
  EXPECT_EQ(oauth2::NewState().size(), 32u);

  // ReadToken ignores the extra fields such as scope, created_at and me. A body with only an error
  // field throws.
  const auto token = oauth2::ReadToken(
      R"({"access_token":"tok","token_type":"Bearer","scope":"read write","created_at":1,"me":"x"})",
      server);
  EXPECT_EQ(token.AccessToken, "tok");
  EXPECT_EQ(token.Type, "Bearer");
  EXPECT_THROW(oauth2::ReadToken(R"({"error":"Invalid data or unknown code"})", server),
               ETwitterException);
}

// The console presenter reads one typed line and sorts it into an address, a verifier or both.
TEST(ConsoleSignIn, TakesTheAddressOrAPinOrACode) {
  struct Case {
    const char* typed;
    const char* verifier;
    const char* address;
  };
  // An OAuth 1 callback gives both the address and its oauth_verifier. A refusal or an OAuth 2
  // code address gives the address only. Bare text is trimmed and taken as a PIN.
  const Case cases[] = {
      {"https://cb.example/?oauth_token=t&oauth_verifier=v1\n", "v1",
       "https://cb.example/?oauth_token=t&oauth_verifier=v1"},
      {"https://cb.example/?oauth_problem=user_refused&oauth_token=t\n", "",
       "https://cb.example/?oauth_problem=user_refused&oauth_token=t"},
      {"  4711  \n", "4711", ""},
      {"https://cb.example/?code=c&state=s\n", "", "https://cb.example/?code=c&state=s"},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.typed);
    std::ostringstream out;
    TTwitterConsoleLogin console(in, out);
    TTwitterLoginPage page;
    page.URL = "https://s.example/authorize";
    const TTwitterLoginResult r = console.ShowLoginPage(page);
    EXPECT_FALSE(r.Cancelled) << c.typed;
    EXPECT_EQ(r.Verifier, c.verifier) << c.typed;
    EXPECT_EQ(r.Address, c.address) << c.typed;
    // The refusal must stay readable from the kept address exactly when the typed line carried
    // user_refused.
    EXPECT_EQ(QueryValueFromURL(r.Address, "oauth_problem") == "user_refused",
              std::string(c.typed).find("user_refused") != std::string::npos);
  }
}

// Each test gets a registry database in a fresh temporary directory. Its secrets are sealed with a
// key file kept in that directory.
class StoredAccountsTest : public ::testing::Test {
 protected:
  // Clears these two variables so every test starts without them, whatever the environment that
  // runs the tests.
  void SetUp() override {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("QUILLORY_KEY_SOURCE");
    store.SetPath(kAccounts);
  }

  // The store and the tests' own sealing both use these options, so a secret sealed by a test can
  // be unsealed by the store.
  platform::DataProtectionOptions protection() const {
    platform::DataProtectionOptions o;
    o.source = platform::KeySource::KeyFile;
    o.keyDirectory = dir.path() / "keys";
    return o;
  }

  // The stored token of NAME at AServer.
  TTwitterUserToken Read(const std::string& AName, const std::string& AServer = {}) {
    // GetToken fills in the token and secret of the account named by the name and server. An empty
    // server means our own service.
    TTwitterUserToken token{"", "", AName, 0, AServer};
    store.GetToken(token);
    return token;
  }

  static constexpr const char* kAccounts = "Software\\TTwitter\\Quillory";
  // The order of these members matters: db is built from dir, and store from db and protection(),
  // which reads dir.
  test::TempDir dir;
  std::filesystem::path db = dir.path() / "registry.db";
  TTwitterTokenRegistry store{db, protection()};
};

// A registry as the program wrote it before servers were part of accounts: one key per screen
// name with "Token", the sealed "TokenSecret" and "Active", and nothing else.
TEST_F(StoredAccountsTest, AnOldRegistryReadsUnchanged) {
  {
    // alice's secret is sealed as binary the same way the store seals it. bob's is written as a
    // plain string, and both must read back.
    platform::DataProtection sealing(protection());
    const std::string secret = "old-secret";
    platform::Registry registry(db);
    registry.writeValues(
        hkCurrentUser, std::string(kAccounts) + "\\alice",
        {{"Token", platform::RegistryValue::fromString("old-token")},
         {"TokenSecret", platform::RegistryValue::fromBinary(sealing.protect(
                             std::vector<std::uint8_t>(secret.begin(), secret.end())))},
         {"Active", platform::RegistryValue::fromInteger(1)}});
    registry.writeValues(hkCurrentUser, std::string(kAccounts) + "\\bob",
                         {{"Token", platform::RegistryValue::fromString("bob-token")},
                          {"TokenSecret", platform::RegistryValue::fromString("plain")},
                          {"Active", platform::RegistryValue::fromInteger(0)}});
  }
  // Old keys carry no Server value, so each becomes an account on our own service.
  EXPECT_EQ(store.AccountNames(), (std::vector<std::string>{"alice", "bob"}));
  EXPECT_EQ(store.Accounts(),
            (std::vector<TTwitterAccount>{{"alice", ""}, {"bob", ""}}));  // our own service's
  EXPECT_EQ(Read("alice").Token, "old-token");
  EXPECT_EQ(Read("alice").TokenSecret, "old-secret");
  EXPECT_EQ(Read("bob").TokenSecret, "plain");
  EXPECT_EQ(store.ReadActive("alice"), 1);

  // A client on our own service signs in with it without a request (its transport points at a
  // port where nothing answers).
  TTwitter twitter;
  twitter.SetApiHost("127.0.0.1:9");
  twitter.ApplicationDetails().SetApiKey("k");
  twitter.ApplicationDetails().SetApiSecret("s");
  twitter.ApplicationDetails().SetCallbackURL("https://q.example/cb");
  twitter.SetTokenStore(&store);
  twitter.SetUsername("alice");
  // Login succeeds from the stored token alone. ResponseCode staying at -1 shows that no request
  // was sent.
  EXPECT_TRUE(twitter.Login());
  EXPECT_EQ(twitter.Username(), "alice");
  EXPECT_EQ(twitter.Account(), (TTwitterAccount{"alice", ""}));
  EXPECT_EQ(twitter.HTTP().UserToken().Token, "old-token");
  EXPECT_EQ(twitter.ResponseCode(), -1);
  // The same name at our own service's address is the same account.
  twitter.SetUsername("alice@127.0.0.1:9");
  EXPECT_EQ(twitter.Account(), (TTwitterAccount{"alice", ""}));
  // Nothing was rewritten.
  platform::Registry registry(db);
  // Reading and signing in must not add a Server value or rewrite the old values: exactly the
  // three original names remain.
  EXPECT_EQ(
      registry.openKeyReadOnly(hkCurrentUser, std::string(kAccounts) + "\\alice")->valueNames(),
      (std::vector<std::string>{"Active", "Token", "TokenSecret"}));
}

TEST_F(StoredAccountsTest, OneNameOnTwoServersIsTwoAccounts) {
  const std::string social = "https://social.example/gs/";
  store.StoreToken({"own-token", "own-secret", "alice", 1});
  store.StoreToken({"gs-token", "gs-secret", "alice", 2, social});
  // WriteActive and ReadActive address an account by its text form.
  store.WriteActive("alice@social.example/gs", 1);
  EXPECT_EQ(store.AccountNames(), (std::vector<std::string>{"alice", "alice@social.example/gs"}));
  EXPECT_EQ(store.Accounts(), (std::vector<TTwitterAccount>{{"alice", ""}, {"alice", social}}));
  const TTwitterUserToken elsewhere = Read("alice", social);
  EXPECT_EQ(elsewhere.Token, "gs-token");
  EXPECT_EQ(elsewhere.TokenSecret, "gs-secret");
  EXPECT_EQ(Read("alice").Token, "own-token");
  // The secret is sealed, the address kept in full beside the name.
  platform::Registry registry(db);
  const auto key =
      registry.openKeyReadOnly(hkCurrentUser, std::string(kAccounts) + "\\alice@social.example/gs");
  ASSERT_TRUE(key);
  // The key name holds the short form, but the Server value keeps the full normalized address.
  EXPECT_EQ(key->readString("Server"), social);
  EXPECT_EQ(key->valueType("TokenSecret"), platform::RegistryValueType::Binary);
  EXPECT_EQ(store.ReadActive("alice@social.example/gs"), 1);

  // KillToken removes only that server's account. The own-service "alice" stays.
  store.KillToken(elsewhere);
  EXPECT_EQ(store.AccountNames(), std::vector<std::string>{"alice"});
}

TEST_F(StoredAccountsTest, ServerDescriptionsAreKeptApartFromAccounts) {
  store.StoreToken({"t", "s", "alice", 1});
  // Servers may be given in full or short form. LoadServer looks them up by the normalized
  // address.
  TTwitterServer friendica("https://f.example/", L::Friendica);
  friendica.SetTextLimit(200000);
  friendica.SetCredentials({"client-id", "client-secret", "https://q.example/cb"});
  store.StoreServer(friendica);
  TTwitterServer statusnet("gs.example:8443/sub", L::StatusNet);
  statusnet.SetTextLimit(1000);
  statusnet.SetCredentials({"anonymous", "anonymous", ""});  // never kept: not a registration
  store.StoreServer(statusnet);

  // Server descriptions live outside the accounts key, so storing them adds no account names.
  EXPECT_EQ(store.AccountNames(), std::vector<std::string>{"alice"});
  const auto f = store.LoadServer("https://f.example/");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Layout(), L::Friendica);
  EXPECT_EQ(f->TextLimit(), 200000);
  EXPECT_EQ(f->Credentials().Key, "client-id");
  EXPECT_EQ(f->Credentials().Secret, "client-secret");
  EXPECT_EQ(f->Credentials().RedirectURI, "https://q.example/cb");
  const auto s = store.LoadServer("https://gs.example:8443/sub/");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Layout(), L::StatusNet);
  EXPECT_EQ(s->TextLimit(), 1000);
  // Credentials of "anonymous" are not stored, so they load back empty.
  EXPECT_TRUE(s->Credentials().Empty());
  EXPECT_FALSE(store.LoadServer("https://other.example/"));

  platform::Registry registry(db);
  const auto key =
      registry.openKeyReadOnly(hkCurrentUser, "Software\\TTwitter\\Servers\\f.example");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->valueType("ClientSecret"), platform::RegistryValueType::Binary);
  const auto sealed = key->readBinary("ClientSecret");
  ASSERT_TRUE(sealed);
  // The stored client secret must be binary and must not hold the plain secret's bytes.
  EXPECT_EQ(std::string(sealed->begin(), sealed->end()).find("client-secret"), std::string::npos);
}

class DeploymentServersTest : public ::testing::Test {
 protected:
  std::filesystem::path Write(const std::string& AText) {
    const auto file = dir.path() / "deployment.ini";
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(file) << AText;
    return file;
  }
  test::TempDir dir;
};

TEST_F(DeploymentServersTest, OwnServiceByAddressAndOtherServersSections) {
  const auto d = LoadDeployment(
      Write("[Application]\nApiKey=k\nApiSecret=s\nCallbackURL=https://q.example/cb\n"
            "[Service]\nApiHost=api.example\nServer=Social.Example/gs\nLayout=statusnet\n"
            "[Server gs.example:8443]\nLayout=StatusNet\nApiKey=gk\nApiSecret=gs\nTextLimit=500\n"
            "[Server https://f.example/]\nLayout=friendica\n"
            "[Server plain.example]\n"));
  // The Server entry is normalized like a typed address: host letters lowered, https added and a
  // trailing slash appended.
  EXPECT_EQ(d.Server, "https://social.example/gs/");
  EXPECT_EQ(d.Layout, L::StatusNet);
  // Every "[Server ...]" section becomes an entry in file order, even one with no keys, whose
  // layout then stays unset.
  ASSERT_EQ(d.Servers.size(), 3u);
  EXPECT_EQ(d.Servers[0].BaseURL, "https://gs.example:8443/");
  EXPECT_EQ(d.Servers[0].Layout, L::StatusNet);
  EXPECT_EQ(d.Servers[0].Credentials.Key, "gk");
  EXPECT_EQ(d.Servers[0].TextLimit, 500);
  EXPECT_EQ(d.Servers[1].BaseURL, "https://f.example/");
  EXPECT_EQ(d.Servers[1].Layout, L::Friendica);
  EXPECT_EQ(d.Servers[2].Layout, std::nullopt);

  TTwitter twitter;
  ApplyDeployment(d, twitter);
  // A Server entry takes precedence over ApiHost, which is left empty. A named layout means the
  // server is never asked for it.
  EXPECT_EQ(twitter.OwnServerAddress(), "https://social.example/gs/");
  EXPECT_EQ(twitter.ApiHost(), "");                    // the address goes over the API host
  EXPECT_EQ(twitter.Server().Layout(), L::StatusNet);  // named: not asked
  EXPECT_TRUE(twitter.Server().OwnService());
  EXPECT_EQ(twitter.Server().ApiRoot(), "https://social.example/gs/api/");
  // Applying the deployment and finding a server listed in it send no request, so ResponseCode
  // stays -1.
  EXPECT_EQ(twitter.ResponseCode(), -1);
  // A server named in the file is known without asking, with its consumer and limit.
  const TTwitterServer gs = twitter.FindServer("gs.example:8443");
  EXPECT_EQ(gs.Layout(), L::StatusNet);
  EXPECT_EQ(gs.Credentials().Key, "gk");
  EXPECT_EQ(gs.TextLimit(), 500);
  EXPECT_FALSE(gs.OwnService());
  EXPECT_EQ(twitter.ResponseCode(), -1);
}

TEST_F(DeploymentServersTest, TheApiHostKeepsItsMeaning) {
  const auto d = LoadDeployment(Write("[Service]\nApiHost=127.0.0.1:8443\n"));
  EXPECT_EQ(d.Server, "");
  TTwitter twitter;
  ApplyDeployment(d, twitter);
  EXPECT_EQ(twitter.ApiHost(), "127.0.0.1:8443");
  EXPECT_EQ(twitter.OwnServerAddress(), "https://127.0.0.1:8443/");
  EXPECT_EQ(twitter.Server().Layout(), L::Design);
  EXPECT_EQ(twitter.Server().TextLimit(), 140);
  EXPECT_EQ(twitter.ResponseCode(), -1);
  // An account at the API host's address is our own service's, whatever the host's letters.
  TTwitter lettered;
  lettered.SetApiHost("API.Example.org");
  // ApiRoot keeps the host's letters as given, while an account's server is matched to our API
  // host without regard to case.
  EXPECT_EQ(lettered.Server().ApiRoot(), "https://API.Example.org/1/");
  lettered.SetUsername("bob@api.example.org");
  EXPECT_EQ(lettered.Account(), (TTwitterAccount{"bob", ""}));
  lettered.SetUsername("bob@other.example.org");
  EXPECT_EQ(lettered.Account().Text(), "bob@other.example.org");
}

// Each unusable setting must throw EDeploymentError. Its message quotes the section and key at
// fault, and an address in a section header is reported as key "Server".
TEST_F(DeploymentServersTest, UnusableServerSettingsNameTheirPlace) {
  const std::pair<const char*, const char*> cases[] = {
      {"[Service]\nServer=http://x.example/\n", "\"Service\", key \"Server\""},
      {"[Service]\nApiHost=a\nLayout=mastodon\n", "\"Service\", key \"Layout\""},
      {"[Server x.example]\nLayout=pump\n", "\"Server x.example\", key \"Layout\""},
      {"[Server x.example]\nTextLimit=many\n", "\"Server x.example\", key \"TextLimit\""},
      {"[Server ftp://x.example]\n", "\"Server ftp://x.example\", key \"Server\""},
  };
  for (const auto& [text, where] : cases) {
    try {
      LoadDeployment(Write(text));
      ADD_FAILURE() << "accepted: " << text;
    } catch (const EDeploymentError& e) {
      EXPECT_NE(std::string(e.what()).find(where), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace quillory
