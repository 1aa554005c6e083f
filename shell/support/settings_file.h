// The user's settings file: section "General" with the popup colour and the poll position, and
// the program's own section "Filters".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filter_settings.h"

namespace quillory::shell {

// How new tweets reach the user: cards beside the tray, desktop notifications, or whichever the
// desktop suits (cards where the program can place them).
enum class TTweetsAs : std::uint8_t { Automatic, Cards, Notifications };

struct StoredSettings {
  static constexpr std::uint32_t kDefaultTweetWind = 145687;  // 0x00023917
  static constexpr std::int32_t kDefaultCheckTweets = 1;

  std::uint32_t TweetWind = kDefaultTweetWind;     // popup colour, 0x00BBGGRR
  std::int32_t CheckTweets = kDefaultCheckTweets;  // interval position, -1 for none
  TTweetsAs TweetsAs = TTweetsAs::Automatic;       // "ShowTweetsAs"; missing: automatic
  // Section "Filters": "MutedWords" and "MutedPeople" (lists as encodeIniList writes them),
  // "HideRepeats" and "HideRepliesToStrangers" (0 or 1); missing or damaged: none, off.
  TFilterSettings Filters{};
};

// A list in one ini value: the items joined by ",", each "\" and "," in them escaped by a "\"
// (control characters, line
// breaks among them, become blanks). decodeIniList reads it back with every item trimmed and the
// empty ones left out; a stray "\" stands for itself.
std::string encodeIniList(const std::vector<std::string>& AItems);
std::vector<std::string> decodeIniList(std::string_view AValue);

// An integer as ini files hold it: optional sign, then decimal digits, or hexadecimal after
// "$" or "0x"; surrounding blanks allowed. Hexadecimal takes 32 bits, decimal must fit int32.
std::optional<std::int32_t> parseIniInteger(std::string_view AText);

// Where the settings of the program AExecutable live: "<executable>.ini" beside it when that
// file is already there and can be replaced (the build tree, a portable copy), else
// "$XDG_CONFIG_HOME/quillory/<executable's file name>.ini".
std::filesystem::path settingsFilePath(const std::filesystem::path& AExecutable);

// Missing or unreadable files and keys that hold no integer give the defaults.
StoredSettings readSettingsFile(const std::filesystem::path& APath);

// Sets "TweetWind" ("$" + uppercase hex, at least 4 digits) and then "CheckTweets" in
// "General", then "ShowTweetsAs" ("cards", "notifications" or "automatic") unless it is
// automatic and the file has no such key yet, keeping every other section, key and comment of an
// existing file, and replaces the file atomically, creating its directory. The section "Filters"
// is written as writeFilterSettings does, unless the filters are off and the file has no such
// section yet. Throws std::runtime_error when it cannot; an existing file that cannot be read is
// left alone rather than overwritten without its other contents.
void writeSettingsFile(const std::filesystem::path& APath, const StoredSettings& ASettings);

// Sets the four keys of "Filters" alone, keeping everything else of the file, and replaces it
// atomically; throws as writeSettingsFile does. A change of the filters is written at once with
// this: a list the user typed is not left to the write at quit.
void writeFilterSettings(const std::filesystem::path& APath, const TFilterSettings& AFilters);

}  // namespace quillory::shell
