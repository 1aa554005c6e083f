/*
 * Reads and writes the program's ini settings with SimpleIni. readSettingsFile fills
 * StoredSettings from the General and Filters sections and keeps defaults for anything missing or
 * malformed. The writers go through updateSettingsFile, which reloads the current file, changes
 * only their own keys and replaces the file atomically. Unknown sections and keys, a leading
 * kUtf8Bom and trailing comments are kept. Lists are stored as comma-joined values through
 * encodeIniList and decodeIniList, and integers are read through parseIniInteger.
 */
#include "settings_file.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

// Bytes pass through unchanged; the file is UTF-8 or plain ASCII.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <unistd.h>

#include "atomic_file.h"
#include "messages.h"
#include "trim_blanks.h"
#include "xdg_dirs.h"

namespace quillory::shell {
namespace {

constexpr char kSection[] = "General";
constexpr char kTweetWind[] = "TweetWind";
constexpr char kCheckTweets[] = "CheckTweets";
constexpr char kShowTweetsAs[] = "ShowTweetsAs";
// The values of "ShowTweetsAs", in the order of TTweetsAs.
constexpr const char* kTweetsAsValues[] = {"automatic", "cards", "notifications"};
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr char kFilters[] = "Filters";
constexpr char kMutedWords[] = "MutedWords";
constexpr char kMutedPeople[] = "MutedPeople";
constexpr char kHideRepeats[] = "HideRepeats";
constexpr char kHideRepliesToStrangers[] = "HideRepliesToStrangers";

enum class ReadResult { Ok, Missing, Failed };

// Missing and Failed are kept apart so that an update can start from an empty file yet refuses to
// overwrite one it could not read, such as a directory. An error while checking whether the file
// exists counts as Failed.
ReadResult readWholeFile(const std::filesystem::path& APath, std::string& AContent) {
  std::error_code ec;
  if (!std::filesystem::exists(APath, ec)) return ec ? ReadResult::Failed : ReadResult::Missing;
  if (std::filesystem::is_directory(APath, ec)) return ReadResult::Failed;
  std::ifstream in(APath, std::ios::binary);
  if (!in) return ReadResult::Failed;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return ReadResult::Failed;
  AContent = std::move(buffer).str();
  return ReadResult::Ok;
}

// The comment lines that end a file, which the ini reader attaches to nothing and would drop;
// from the first comment line after the last key or section on.
std::string_view trailingComments(std::string_view AContent) {
  std::size_t tailStart = std::string_view::npos;
  std::size_t lineStart = 0;
  while (lineStart < AContent.size()) {
    std::size_t lineEnd = AContent.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = AContent.size();
    const std::string_view line =
        platform::TrimBlanks(AContent.substr(lineStart, lineEnd - lineStart));
    if (!line.empty()) {
      const bool comment = line.front() == ';' || line.front() == '#';
      // Example: for "a=1\n; x\n\n; y\n" the tail starts at "; x". A key after "; x" would reset
      // it, and blank lines neither start nor end a tail.
      if (!comment)
        tailStart = std::string_view::npos;
      else if (tailStart == std::string_view::npos)
        tailStart = lineStart;
    }
    lineStart = lineEnd + 1;
  }
  return tailStart == std::string_view::npos ? std::string_view() : AContent.substr(tailStart);
}

void prepare(CSimpleIniA& AIni) {
  AIni.SetUnicode(true);
  // With multi-key off, SetValue replaces a key's value rather than adding a second copy. With
  // spaces off, keys are saved with no blanks around "=".
  AIni.SetMultiKey(false);
  AIni.SetSpaces(false);
}

// "1" or "0"; anything else gives ADefault.
bool readFlag(const CSimpleIniA& AIni, const char* AKey, bool ADefault) {
  const char* text = AIni.GetValue(kFilters, AKey);
  const auto value = text ? parseIniInteger(text) : std::nullopt;
  // Example: "$1" and "0x1" parse to 1 and count as true, while "yes" or "2" gives ADefault.
  if (value == 1) return true;
  if (value == 0) return false;
  return ADefault;
}

TFilterSettings readFilters(const CSimpleIniA& AIni) {
  TFilterSettings filters;
  if (const char* text = AIni.GetValue(kFilters, kMutedWords))
    filters.MutedWords = decodeIniList(text);
  if (const char* text = AIni.GetValue(kFilters, kMutedPeople))
    filters.MutedPeople = decodeIniList(text);
  filters.HideRepeats = readFlag(AIni, kHideRepeats, false);
  filters.HideRepliesToStrangers = readFlag(AIni, kHideRepliesToStrangers, false);
  return filters;
}

// False when out of memory.
bool setFilters(CSimpleIniA& AIni, const TFilterSettings& AFilters) {
  const std::string words = encodeIniList(AFilters.MutedWords);
  const std::string people = encodeIniList(AFilters.MutedPeople);
  // SetValue returns a negative code on failure, and the && chain stops at the first one.
  return AIni.SetValue(kFilters, kMutedWords, words.c_str()) >= 0 &&
         AIni.SetValue(kFilters, kMutedPeople, people.c_str()) >= 0 &&
         AIni.SetValue(kFilters, kHideRepeats, AFilters.HideRepeats ? "1" : "0") >= 0 &&
         AIni.SetValue(kFilters, kHideRepliesToStrangers,
                       AFilters.HideRepliesToStrangers ? "1" : "0") >= 0;
}

// Reads the file as it is (missing: empty), lets AChange set its keys, and replaces it
// atomically with every other section, key and comment kept.
template <typename TChange>
void updateSettingsFile(const std::filesystem::path& APath, TChange&& AChange) {
  std::string content;
  const ReadResult read = readWholeFile(APath, content);
  if (read == ReadResult::Failed)
    throw std::runtime_error(Subst(Tr("Cannot read \"%1\" to update it"), {APath.string()}));
  CSimpleIniA ini;
  prepare(ini);
  // A file that exists but does not parse is left untouched rather than rewritten from nothing.
  if (read == ReadResult::Ok && ini.LoadData(content) < 0)
    throw std::runtime_error(Subst(Tr("Cannot read \"%1\" to update it"), {APath.string()}));
  if (!AChange(ini))
    throw std::runtime_error(Subst(Tr("Cannot update \"%1\": out of memory"), {APath.string()}));
  std::string out;
  // The kUtf8Bom mark is written back only when the old content began with it.
  if (ini.Save(out, std::string_view(content).starts_with(kUtf8Bom)) < 0)
    throw std::runtime_error(Subst(Tr("Cannot write \"%1\": out of memory"), {APath.string()}));
  // The saved text drops these comments, so they are appended again after an extra line break and
  // end with a newline.
  if (const std::string_view tail = trailingComments(content); !tail.empty()) {
    out += "\n";
    out += tail;
    if (!out.ends_with('\n')) out += '\n';
  }
  writeFileAtomically(APath, out);
}

}  // namespace

std::optional<std::int32_t> parseIniInteger(std::string_view AText) {
  AText = platform::TrimBlanks(AText);
  bool negative = false;
  if (!AText.empty() && (AText.front() == '-' || AText.front() == '+')) {
    negative = AText.front() == '-';
    AText.remove_prefix(1);
  }
  int base = 10;
  // "$" and "0x" select hex after an optional sign, so "-$10" gives -16.
  if (AText.starts_with('$')) {
    base = 16;
    AText.remove_prefix(1);
  } else if (AText.starts_with("0x") || AText.starts_with("0X")) {
    base = 16;
    AText.remove_prefix(2);
  }
  if (AText.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, ec] =
      std::from_chars(AText.data(), AText.data() + AText.size(), magnitude, base);
  if (ec != std::errc() || end != AText.data() + AText.size()) return std::nullopt;
  if (base == 16) {
    // Eight hex digits may set the top bit, as system-colour references do.
    if (magnitude > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    const auto bits = static_cast<std::uint32_t>(magnitude);
    // Example: "$FFFFFFFF" wraps to -1. A negative hex value is negated in 32-bit unsigned
    // arithmetic.
    return static_cast<std::int32_t>(negative ? 0u - bits : bits);
  }
  // Values up to 2^31 pass here so that "-2147483648" parses. "2147483648" is then refused by the
  // check below.
  if (magnitude > std::uint64_t{1} << 31) return std::nullopt;
  const std::int64_t value =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::string encodeIniList(const std::vector<std::string>& AItems) {
  std::string out;
  bool first = true;
  for (const std::string& item : AItems) {
    const std::string_view trimmed = platform::TrimBlanks(item);
    if (trimmed.empty()) continue;
    if (!first) out += ',';
    first = false;
    for (const char c : trimmed) {
      // Backslashes and commas are escaped, and control characters become blanks, so the value
      // stays on one line and splits back at the right commas. Example: ["a,b", " ", "c"] encodes
      // as "a\,b,c", with the blank item dropped.
      if (c == '\\' || c == ',') out += '\\';
      out += static_cast<unsigned char>(c) < ' ' ? ' ' : c;
    }
  }
  return out;
}

std::vector<std::string> decodeIniList(std::string_view AValue) {
  std::vector<std::string> items;
  std::string item;
  const auto finish = [&] {
    const std::string_view trimmed = platform::TrimBlanks(item);
    if (!trimmed.empty()) items.emplace_back(trimmed);
    item.clear();
  };
  for (std::size_t i = 0; i < AValue.size(); ++i) {
    const char c = AValue[i];
    // A backslash escapes only another backslash or a comma. Before anything else it is kept as an
    // ordinary character.
    if (c == '\\' && i + 1 < AValue.size() && (AValue[i + 1] == '\\' || AValue[i + 1] == ',')) {
      item += AValue[++i];
    } else if (c == ',') {
      finish();
    } else {
      item += c;
    }
  }
  finish();
  return items;
}

std::filesystem::path settingsFilePath(const std::filesystem::path& AExecutable) {
  const std::filesystem::path beside = AExecutable.string() + ".ini";
  // Replacing the file atomically needs the directory as well as the file writable.
  const std::filesystem::path dir = beside.parent_path().empty() ? "." : beside.parent_path();
  // access fails when the file does not exist yet, so the file beside the executable is used only
  // if it is already there. Otherwise the path goes to the user's config directory:
  // /opt/q/quillory becomes <config>/quillory/quillory.ini.
  if (::access(beside.c_str(), W_OK) == 0 && ::access(dir.c_str(), W_OK) == 0) return beside;
  return platform::ConfigHome() / "quillory" / (AExecutable.filename().string() + ".ini");
}

StoredSettings readSettingsFile(const std::filesystem::path& APath) {
  StoredSettings settings;
  std::string content;
  if (readWholeFile(APath, content) != ReadResult::Ok) return settings;
  CSimpleIniA ini;
  prepare(ini);
  if (ini.LoadData(content) < 0) return settings;
  if (const char* text = ini.GetValue(kSection, kTweetWind))
    if (const auto value = parseIniInteger(text))
      settings.TweetWind = static_cast<std::uint32_t>(*value);
  if (const char* text = ini.GetValue(kSection, kCheckTweets))
    if (const auto value = parseIniInteger(text)) settings.CheckTweets = *value;
  if (const char* text = ini.GetValue(kSection, kShowTweetsAs)) {
    // An unknown value leaves the default TTweetsAs.
    for (std::size_t i = 0; i < std::size(kTweetsAsValues); ++i)
      if (std::string_view(text) == kTweetsAsValues[i])
        settings.TweetsAs = static_cast<TTweetsAs>(i);
  }
  settings.Filters = readFilters(ini);
  return settings;
}

void writeSettingsFile(const std::filesystem::path& APath, const StoredSettings& ASettings) {
  updateSettingsFile(APath, [&](CSimpleIniA& AIni) {
    char colour[16];
    // At least four hex digits follow "$". For example, 0xFF is written as "$00FF", which
    // parseIniInteger reads back as hex.
    std::snprintf(colour, sizeof colour, "$%04X", static_cast<unsigned>(ASettings.TweetWind));
    const std::string position = std::to_string(ASettings.CheckTweets);
    if (AIni.SetValue(kSection, kTweetWind, colour) < 0 ||
        AIni.SetValue(kSection, kCheckTweets, position.c_str()) < 0)
      return false;
    // The automatic default is written only when the key already exists, so a file without
    // ShowTweetsAs gains no such key.
    if ((ASettings.TweetsAs != TTweetsAs::Automatic || AIni.GetValue(kSection, kShowTweetsAs)) &&
        AIni.SetValue(kSection, kShowTweetsAs,
                      kTweetsAsValues[static_cast<std::size_t>(ASettings.TweetsAs)]) < 0)
      return false;
    // GetSectionSize is negative when the section is absent. Default filters therefore add no
    // Filters section to a file that has none, but an existing section is overwritten.
    if (ASettings.Filters == TFilterSettings{} && AIni.GetSectionSize(kFilters) < 0) return true;
    return setFilters(AIni, ASettings.Filters);
  });
}

void writeFilterSettings(const std::filesystem::path& APath, const TFilterSettings& AFilters) {
  updateSettingsFile(APath, [&](CSimpleIniA& AIni) { return setFilters(AIni, AFilters); });
}

}  // namespace quillory::shell
