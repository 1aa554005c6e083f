// ttwitter: the client library from the command line, for scripting and for trying the library
// without the desktop program.
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Twitter.h"
#include "Twitter_ConsoleLogin.h"
#include "Twitter_Data.h"
#include "Twitter_Deployment.h"
#include "Twitter_HTTP.h"
#include "Twitter_Log.h"
#include "Twitter_TokenStore.h"
#include "messages.h"
#include "ttwitter_format.h"
#include "ttwitter_options.h"

namespace quillory::ttwitter {
namespace {

// Where the desktop program keeps its accounts, so both see the same ones.
constexpr const char* kAccountsPath = "Software\\TTwitter\\Quillory";

// A failure to report on standard error with exit status 1.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Linear lookup with exact, case-sensitive matching; an unknown name gives nullopt, which
// timeline() turns into a UsageError.
std::optional<TTwitterTimelines> timelineKind(const std::string& name) {
  static const std::vector<std::pair<std::string, TTwitterTimelines>> kinds = {
      {"home", ttHome},
      {"mentions", ttMentions},
      {"public", ttPublic},
      {"user", ttUser},
      {"following", ttFollowing},
      {"friends", ttFriends},
      {"retweeted_by_me", ttRetweetedByMe},
      {"retweeted_to_me", ttRetweetedToMe},
      {"retweets_of_me", ttRetweetsOfMe},
  };
  for (const auto& [text, kind] : kinds) {
    if (text == name) return kind;
  }
  return std::nullopt;
}

// The reported failure of a write, worded for a person when the report carries no text.
std::string describeReport(std::int32_t code, const std::string& message) {
  // A non-empty message from the service wins. Code -1 means no answer. A 2xx code means the
  // request went through but the body was unusable. For example, 503 with no text gives "The
  // request failed with status 503."
  if (!message.empty()) return message;
  if (code == -1) return Tr("No answer from the service.");
  if (code >= 200 && code < 300) return Tr("The service's answer could not be read.");
  return Subst(Tr("The request failed with status %1."), {std::to_string(code)});
}

// Owns the client, its token store and the printer. The constructor wires the deployment, the
// store and the error callbacks, and run() dispatches one command. The callbacks record report_
// instead of throwing, so writes that return nothing check report_ afterwards. The callbacks
// capture this, so a Session must stay where it was built.
class Session {
 public:
  explicit Session(const Options& options) : options_(options), print_(std::cout, options.json) {
    ApplyDeployment(LoadDeployment(options.config), twitter_);
    store_.SetPath(kAccountsPath);
    twitter_.SetTokenStore(&store_);
    // A later error overwrites an earlier one; only the last report is kept.
    twitter_.OnError = [this](std::int32_t code, const std::string& message, TTwitterStatusAction) {
      report_ = describeReport(code, message);
    };
    twitter_.OnException = [this](const std::string& message) {
      report_ = message.empty() ? Tr("The service refused the request.") : message;
    };
  }

  // accounts, forget and login work without a stored sign-in; every other command signs in first.
  // The final throw is reached only for a command parseOptions accepted but this list does not
  // handle.
  void run() {
    const std::string& command = options_.command;
    if (command == "accounts") return accounts();
    if (command == "forget") return forget();
    if (command == "login") return login();
    signIn();
    if (command == "timeline") return timeline();
    if (command == "post") {
      // Without --reply-to, 0 is passed as the reply id.
      return tweet(twitter_.PostTweet(options_.args[0], options_.replyTo.value_or(0)));
    }
    // parseOptions has already refused non-numeric ids, so stoll gets digits here.
    if (command == "favorite") return tweet(twitter_.AddFavorite(id(options_.args[0])));
    if (command == "retweet") return tweet(twitter_.ReTweet(id(options_.args[0])));
    // Follow and UnFollow return nothing, so done() learns of a failure only through report_.
    if (command == "follow") {
      twitter_.Follow(options_.args[0]);
      return done(Subst(Tr("Following @%1."), {options_.args[0]}));
    }
    if (command == "unfollow") {
      twitter_.UnFollow(options_.args[0]);
      return done(Subst(Tr("No longer following @%1."), {options_.args[0]}));
    }
    if (command == "user") return user();
    if (command == "ratelimit") return rateLimit();
    if (command == "friends") return friends();
    throw UsageError(Subst(Tr("Unknown command \"%1\"."), {command}));
  }

 private:
  static std::int64_t id(const std::string& text) { return std::stoll(text); }

  // A stored account with no server belongs to the deployment's own service, whose address is
  // printed in its place.
  void accounts() {
    const std::string own = twitter_.OwnServerAddress();
    for (const TTwitterAccount& account : store_.Accounts()) {
      print_.account(account.Name, account.Server.empty() ? own : account.Server, account.Text());
    }
  }

  // The account spec is resolved by the same rules as --user. Removing an account that is not
  // stored ends with status 1.
  void forget() {
    const std::string name = chosenAccount(options_.args[0]).Text();
    if (!store_.RemoveAccount(name))
      throw Failure(Subst(Tr("No account \"%1\" is stored."), {name}));
    print_.note("forgotten", name);
  }

  // A console presenter is installed for the interactive sign-in only and removed afterwards. With
  // --server, FindServer runs first, so a wrong address fails before any sign-in page.
  void login() {
    TTwitterConsoleLogin presenter;
    twitter_.HTTP().SetLoginPresenter(&presenter);
    TTwitterAccount account = TTwitterAccount::Parse(options_.user);
    // The server's layout is asked before the sign-in page, so a wrong address fails here.
    if (!options_.server.empty()) account.Server = twitter_.FindServer(options_.server).BaseURL();
    twitter_.SetAccount(std::move(account));
    twitter_.Login();
    twitter_.HTTP().SetLoginPresenter(nullptr);
    print_.note("screen_name", twitter_.Account().Text());
  }

  // The stored account ASpec names: "NAME@HOST" exactly; a bare NAME (with --server: at that
  // server) is the deployment's own service's account of that name, else the only stored
  // account of that name elsewhere.
  TTwitterAccount chosenAccount(const std::string& ASpec) {
    TTwitterAccount wanted = TTwitterAccount::Parse(ASpec);
    if (!options_.server.empty() && wanted.Server.empty()) {
      wanted.Server = NormalizeServerAddress(options_.server);
    }
    // Setting the account and reading it back lets the client normalise the server.
    twitter_.SetAccount(wanted);
    wanted = twitter_.Account();  // an address of our own service means our own service
    // A spec with a server or an '@' is returned without looking in the store.
    if (!wanted.Server.empty() || ASpec.find('@') != std::string::npos) return wanted;
    std::vector<TTwitterAccount> named;
    // An account of the own service with that name wins at once. Otherwise one match elsewhere is
    // taken, and several matches are refused. For example, "bob" with only bob@a and bob@b stored
    // fails and lists both. With no match, the spec is returned as given, and signIn then fails
    // for want of a token.
    for (const TTwitterAccount& account : store_.Accounts()) {
      if (account.Server.empty() && account.Name == wanted.Name) return account;
      if (account.Name == wanted.Name) named.push_back(account);
    }
    if (named.size() == 1) return named.front();
    if (named.size() > 1) {
      throw UsageError(Subst(Tr("Several accounts are named \"%1\" (%2): choose one with --user "
                                "NAME@HOST."),
                             {wanted.Name, listOf(named)}));
    }
    return wanted;
  }

  // Joins the accounts' Text() with ", "; an empty vector gives an empty string.
  static std::string listOf(const std::vector<TTwitterAccount>& AAccounts) {
    std::string list;
    for (const TTwitterAccount& a : AAccounts) list += (list.empty() ? "" : ", ") + a.Text();
    return list;
  }

  // Every command but login runs with a stored token and never asks the user.
  void signIn() {
    // Without --user exactly one account must be stored; zero ends with status 1 and several with
    // status 2. The token is looked up by name and server, and a missing token or secret fails
    // before any request.
    TTwitterAccount account;
    if (options_.user.empty()) {
      const std::vector<TTwitterAccount> accounts = store_.Accounts();
      if (accounts.empty())
        throw Failure(Tr("No account is stored: sign in with \"ttwitter login\"."));
      if (accounts.size() > 1) {
        throw UsageError(Subst(Tr("Several accounts are stored (%1): choose one with --user."),
                               {listOf(accounts)}));
      }
      account = accounts.front();
    } else {
      account = chosenAccount(options_.user);
    }
    TTwitterUserToken token;
    token.Username = account.Name;
    token.Server = account.Server;
    store_.GetToken(token);
    if (token.Token.empty() || token.TokenSecret.empty()) {
      throw Failure(
          Subst(Tr("No stored token for \"%1\": sign in with \"ttwitter --user %1 login\"."),
                {account.Text()}));
    }
    twitter_.SetAccount(account);
    twitter_.Login();
  }

  // The returned reference points into the client's user list; null means the service's answer
  // could not be read.
  const TTwitterUser& lookUp(const std::string& name) {
    const TTwitterUser* user = twitter_.Users().GetUser(name);
    if (!user)
      throw Failure(Subst(Tr("The service's answer for the user \"%1\" is unreadable."), {name}));
    return *user;
  }

  // The user timeline is a private object owned here and freed on return, while the other kinds
  // use the client's shared timelines. The user timeline defaults to the signed-in user, and the
  // following timeline always needs the signed-in user's id. since and count are applied only when
  // given. The callback is installed before GetTimeline and prints each tweet as it arrives,
  // skipping null ones.
  void timeline() {
    const auto kind = timelineKind(options_.args[0]);
    if (!kind) throw UsageError(Subst(Tr("Unknown timeline \"%1\"."), {options_.args[0]}));
    std::unique_ptr<TTwitterTimeline> userTimeline;
    TTwitterTimeline* timeline = nullptr;
    if (*kind == ttUser) {
      userTimeline = std::make_unique<TTwitterTimeline>(&twitter_.Timelines(), ttUser);
      timeline = userTimeline.get();
      const std::string name = options_.args.size() > 1 ? options_.args[1] : twitter_.Username();
      timeline->SetUserID(lookUp(name).ID());
    } else {
      timeline = twitter_.Timelines().Timeline(*kind);
      if (*kind == ttFollowing) timeline->SetUserID(lookUp(twitter_.Username()).ID());
    }
    if (options_.since) timeline->SetSinceID(*options_.since);
    if (options_.count) timeline->SetNumberToGet(*options_.count);
    twitter_.OnAsyncTimeline = [this](TTwitterTimelines, const TTwitterTweet* tweet) {
      if (tweet) print_.tweet(*tweet);
    };
    timeline->GetTimeline();
  }

  // report_ is checked before the result, so the service's own error text wins over the generic
  // unreadable-answer message.
  void tweet(std::unique_ptr<TTwitterTweet> result) {
    failIfReported();
    if (!result) throw Failure(Tr("The service's answer could not be read."));
    print_.tweet(*result);
  }

  void done(const std::string& message) {
    failIfReported();
    print_.note("done", message);
  }

  void user() {
    const auto user = twitter_.GetUserInfo(options_.args[0], true);
    if (!user) throw Failure(Tr("The service's answer could not be read."));
    print_.user(*user);
  }

  // The limits arrive through the callback, which must be set before the request.
  void rateLimit() {
    twitter_.OnRateLimitStatus = [this](const TTwitterRateLimitData& data) {
      print_.rateLimit(data);
    };
    twitter_.GetRateLimitStatus();
  }

  void friends() {
    // Without a name, the ids listed are those of the signed-in user's friends.
    const std::string name = options_.args.empty() ? twitter_.Username() : options_.args[0];
    const auto ids = twitter_.FriendsIds(name);
    if (!ids) throw Failure(Tr("The service's answer holds no list of ids."));
    for (const std::int32_t id : *ids) print_.friendId(id);
  }

  void failIfReported() {
    if (report_) throw Failure(*report_);
  }

  // options_ is a reference, so the Options must outlive the Session. store_ is declared before
  // twitter_, so it is destroyed after the client that points to it.
  const Options& options_;
  Printer print_;
  TTwitterTokenRegistry store_;
  TTwitter twitter_;
  std::optional<std::string> report_;
};

// Exit status 2 means a command-line mistake; the message passes through plainText because it may
// quote the user's input.
int usageError(const std::string& message) {
  std::cerr << "ttwitter: " << plainText(message) << "\n" << Tr("Try \"ttwitter --help\".") << "\n";
  return 2;
}

// Exit status 1 means the command was understood but failed; an empty message gets a generic text.
int failure(const std::string& message) {
  // The message may quote the service (a status text), so it is made safe for the terminal.
  std::cerr << "ttwitter: "
            << (message.empty() ? std::string(Tr("The request failed.")) : plainText(message))
            << '\n';
  return 1;
}

// Parse errors end with status 2. Help and version print before any Session exists, so they need
// no deployment file. The verbose log sink is installed before the Session, so its construction is
// logged too.
int run(const std::vector<std::string>& args) {
  Options options;
  try {
    options = parseOptions(args);
  } catch (const UsageError& e) {
    return usageError(e.what());
  }
  if (options.help) {
    std::cout << helpText(options.command);
    return 0;
  }
  if (options.version) {
    std::cout << versionText();
    return 0;
  }
  if (options.verbose) {
    SetLogSink([](TLogLevel, std::string_view AArea, std::string_view AMessage) {
      std::cerr << "ttwitter: " << AArea << ": " << plainText(std::string(AMessage)) << '\n';
    });
  }
  try {
    Session session(options);
    session.run();
  } catch (const UsageError& e) {
    return usageError(e.what());
  } catch (const std::exception& e) {
    // A server's answer in words that say what it meant; the transport's failures as they are.
    return failure(OutcomeOf(e) == TTwitterOutcome::NoAnswer ? std::string(e.what())
                                                             : FailureMessage(e));
  }
  // Output is flushed and the stream checked, so a failed write ends with status 1 rather than 0.
  std::cout.flush();
  if (!std::cout) return failure(Tr("Cannot write the output."));
  return 0;
}

}  // namespace
}  // namespace quillory::ttwitter

// The user's locale is set before anything runs, and argv[0] is dropped, so parseOptions sees only
// the arguments.
int main(int argc, char** argv) {
  quillory::UseUserLocale();
  return quillory::ttwitter::run(std::vector<std::string>(argv + 1, argv + argc));
}
