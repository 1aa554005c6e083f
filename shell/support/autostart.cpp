/*
 * Writes, checks and removes freedesktop autostart entries. desktopExecValue quotes the path by
 * the Exec rules and then applies the string escapes. autostartEntryRuns undoes them in the
 * opposite order, unescapeString then splitExec, and accepts the entry only when that yields the
 * executable alone, so an entry written here reads back as running it.
 */
#include "autostart.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "atomic_file.h"
#include "trim_blanks.h"
#include "xdg_dirs.h"

namespace quillory::shell {
namespace {

// Any of these characters in the path, or an empty path, makes desktopExecValue quote it.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// The general escapes of string values.
std::string escapeString(std::string_view AText) {
  std::string out;
  for (const char c : AText) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string unescapeString(std::string_view AText) {
  std::string out;
  for (std::size_t i = 0; i < AText.size(); ++i) {
    // A lone backslash at the very end is kept as it is.
    if (AText[i] != '\\' || i + 1 == AText.size()) {
      out += AText[i];
      continue;
    }
    switch (AText[++i]) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      // Unknown escapes such as "\$" keep their backslash, so splitExec still sees the quoting
      // escape.
      default:
        out += '\\';
        out += AText[i];
    }
  }
  return out;
}

// Splits an unescaped Exec value into its arguments; nullopt for malformed quoting or
// field codes, which a plain path never carries.
std::optional<std::vector<std::string>> splitExec(std::string_view AExec) {
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < AExec.size()) {
    if (AExec[i] == ' ') {
      ++i;
      continue;
    }
    std::string arg;
    bool quoted = false;
    for (; i < AExec.size(); ++i) {
      const char c = AExec[i];
      if (!quoted && c == ' ') break;
      if (c == '"') {
        quoted = !quoted;
      } else if (c == '%') {
        if (i + 1 < AExec.size() && AExec[i + 1] == '%') {
          arg += '%';
          ++i;
        } else {
          return std::nullopt;
        }
      } else if (c == '\\') {
        // A backslash escapes only inside quotes. Outside them, or as the last character, it makes
        // the value invalid.
        if (!quoted || i + 1 == AExec.size()) return std::nullopt;
        arg += AExec[++i];
      } else {
        arg += c;
      }
    }
    if (quoted) return std::nullopt;
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace

std::filesystem::path autostartEntryPath(std::string_view AProgram) {
  return platform::ConfigHome() / "autostart" / (std::string(AProgram) + ".desktop");
}

std::string desktopExecValue(std::string_view AExecutable) {
  std::string arg;
  const bool quote =
      AExecutable.empty() || AExecutable.find_first_of(kReserved) != std::string_view::npos;
  if (quote) arg += '"';
  for (const char c : AExecutable) {
    // Example: /opt/a b/$x has a blank and a "$", so it becomes "/opt/a b/\$x" inside quotes, and
    // escapeString then doubles that backslash. A "%" is doubled whether or not the path is
    // quoted.
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) arg += '\\';
    arg += c;
    if (c == '%') arg += '%';
  }
  if (quote) arg += '"';
  return escapeString(arg);
}

bool autostartEntryRuns(const std::filesystem::path& AEntry, std::string_view AExecutable) {
  std::ifstream in(AEntry, std::ios::binary);
  if (!in) return false;
  bool inEntry = false;
  std::optional<std::string> exec;
  bool hidden = false;
  std::string line;
  while (std::getline(in, line)) {
    const std::string_view text = platform::TrimBlanks(line);
    if (text.empty() || text.front() == '#') continue;
    if (text.front() == '[') {
      // Keys count only inside the [Desktop Entry] group. Any other group header switches them off
      // until the next header.
      inEntry = text == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = platform::TrimBlanks(text.substr(0, eq));
    const std::string_view value = platform::TrimBlanks(text.substr(eq + 1));
    // Only the first Exec key in the group is used.
    if (key == "Exec" && !exec) exec = unescapeString(value);
    // Either key switches an entry off without deleting it.
    if (key == "Hidden" && value == "true") hidden = true;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") hidden = true;
  }
  if (!exec || hidden) return false;
  const auto args = splitExec(*exec);
  // Example: Exec=/usr/bin/q %U is rejected by splitExec for its field code, and Exec=/usr/bin/q
  // --min gives two arguments, so neither matches.
  return args && args->size() == 1 && args->front() == AExecutable;
}

void writeAutostartEntry(const std::filesystem::path& AEntry, std::string_view AExecutable,
                         std::string_view AName) {
  std::ostringstream entry;
  entry << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=" << escapeString(AName) << "\n"
        << "Exec=" << desktopExecValue(AExecutable) << "\n"
        << "X-GNOME-Autostart-enabled=true\n";
  writeFileAtomically(AEntry, entry.str());
}

bool removeAutostartEntry(const std::filesystem::path& AEntry) {
  std::error_code ec;
  std::filesystem::remove(AEntry, ec);
  // A missing entry is no error here, because std::filesystem::remove then only returns false, so
  // this reports true.
  return !ec;
}

}  // namespace quillory::shell
