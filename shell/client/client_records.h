// The tray program's few uses of the client's records (tweets, users) and of its write operations
// that return them, kept in one place of their own.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "client_action.h"
#include "tweet_card_data.h"

namespace quillory {
class TTwitter;
class TTwitterTweet;
class TTwitterUser;
}  // namespace quillory

namespace quillory::shell {

class TClientThread;

std::int64_t TweetID(const quillory::TTwitterTweet& ATweet);
std::int64_t UserID(const quillory::TTwitterUser& AUser);

// The tray hint for a signed-in user: display name, "@" + screen name, location.
QString UserHint(const quillory::TTwitterUser& AUser);

// The client thread of an account (its text form; empty: the first polled one); nullptr when
// the account is no longer polled.
using TClientOf = std::function<TClientThread*(const std::string& AAccount)>;

// Connects a card's buttons to the client's write operations, run on the client thread of the
// card's account; their results are not used.
void WireCardActions(TCardServices& AServices, TClientOf AClientOf);

// The post window's post: PostTweet on the client thread of the chosen account.
TPostAction PostTweetAction(TClientOf AClientOf);

}  // namespace quillory::shell
