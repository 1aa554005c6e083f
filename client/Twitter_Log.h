// The library's log: a level, the area it comes from and a message, handed to the sink the
// program installs. The desktop program routes it into its logging categories; ttwitter writes it
// to standard error under --verbose. Without a sink nothing is written.
// Nothing secret is ever passed here: addresses go without their query, and no header, token,
// signature or password is logged.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace quillory {

enum class TLogLevel : std::uint8_t { Debug, Info, Warning };

// The library's areas.
inline constexpr std::string_view kLogHTTP = "http";      // each exchange with a server
inline constexpr std::string_view kLogSignIn = "signin";  // sign-in and sign-out

using TLogSink =
    std::function<void(TLogLevel ALevel, std::string_view AArea, std::string_view AMessage)>;

// Installs ASink for the whole process (nullptr: nothing is written). Any thread may log while
// another installs; a sink is called from the thread that logs.
void SetLogSink(TLogSink ASink);
// True when a sink is installed, so that a message is built only when someone reads it.
bool LogWanted();
void Log(TLogLevel ALevel, std::string_view AArea, std::string_view AMessage);

}  // namespace quillory
