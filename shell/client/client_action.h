// How a request the interface sent to the client thread ended, told back on the interface thread
// (usually after the click handler that sent it has returned).
#pragma once

#include <functional>
#include <string>

namespace quillory::shell {

// AOk false: AError is the failure's message (it may be empty).
using TActionDone = std::function<void(bool AOk, const std::string& AError)>;

// Sends a tweet to the client as the account AAccount (its text form; empty: the only one);
// ADone tells how it ended.
using TPostAction =
    std::function<void(const std::string& AAccount, const std::string& AMsg, TActionDone ADone)>;

}  // namespace quillory::shell
