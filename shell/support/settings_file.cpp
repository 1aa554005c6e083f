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

enum class ReadResult { Ok, Missing, Failed };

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
  AIni.SetMultiKey(false);
  AIni.SetSpaces(false);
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
    return static_cast<std::int32_t>(negative ? 0u - bits : bits);
  }
  if (magnitude > std::uint64_t{1} << 31) return std::nullopt;
  const std::int64_t value =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::filesystem::path settingsFilePath(const std::filesystem::path& AExecutable) {
  const std::filesystem::path beside = AExecutable.string() + ".ini";
  // Replacing the file atomically needs the directory as well as the file writable.
  const std::filesystem::path dir = beside.parent_path().empty() ? "." : beside.parent_path();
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
    for (std::size_t i = 0; i < std::size(kTweetsAsValues); ++i)
      if (std::string_view(text) == kTweetsAsValues[i])
        settings.TweetsAs = static_cast<TTweetsAs>(i);
  }
  return settings;
}

void writeSettingsFile(const std::filesystem::path& APath, const StoredSettings& ASettings) {
  std::string content;
  const ReadResult read = readWholeFile(APath, content);
  if (read == ReadResult::Failed)
    throw std::runtime_error(Subst(Tr("Cannot read \"%1\" to update it"), {APath.string()}));
  CSimpleIniA ini;
  prepare(ini);
  if (read == ReadResult::Ok && ini.LoadData(content) < 0)
    throw std::runtime_error(Subst(Tr("Cannot read \"%1\" to update it"), {APath.string()}));

  char colour[16];
  std::snprintf(colour, sizeof colour, "$%04X", static_cast<unsigned>(ASettings.TweetWind));
  const std::string position = std::to_string(ASettings.CheckTweets);
  if (ini.SetValue(kSection, kTweetWind, colour) < 0 ||
      ini.SetValue(kSection, kCheckTweets, position.c_str()) < 0)
    throw std::runtime_error(Subst(Tr("Cannot update \"%1\": out of memory"), {APath.string()}));
  if ((ASettings.TweetsAs != TTweetsAs::Automatic || ini.GetValue(kSection, kShowTweetsAs)) &&
      ini.SetValue(kSection, kShowTweetsAs,
                   kTweetsAsValues[static_cast<std::size_t>(ASettings.TweetsAs)]) < 0)
    throw std::runtime_error(Subst(Tr("Cannot update \"%1\": out of memory"), {APath.string()}));

  std::string out;
  if (ini.Save(out, std::string_view(content).starts_with(kUtf8Bom)) < 0)
    throw std::runtime_error(Subst(Tr("Cannot write \"%1\": out of memory"), {APath.string()}));
  if (const std::string_view tail = trailingComments(content); !tail.empty()) {
    out += "\n";
    out += tail;
    if (!out.ends_with('\n')) out += '\n';
  }
  writeFileAtomically(APath, out);
}

}  // namespace quillory::shell
