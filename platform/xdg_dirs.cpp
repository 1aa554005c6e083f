/*
 * Resolves the XDG base directories and the program's directory, reading the environment, the
 * password database and /proc on every call. The three home-style directories share one helper
 * that accepts an environment value only when it is absolute, and otherwise joins a fallback onto
 * HomeDir().
 */
#include "xdg_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace quillory::platform {
namespace {

namespace fs = std::filesystem;

fs::path absoluteFromEnv(const char* AName, const fs::path& AFallback) {
  // A relative or empty value fails the '/' test, so XDG_CONFIG_HOME=foo gives HomeDir()/.config.
  if (const char* value = std::getenv(AName); value && *value == '/') return value;
  return HomeDir() / AFallback;
}

}  // namespace

fs::path HomeDir() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    if (const passwd* pw = ::getpwuid(::getuid())) home = pw->pw_dir;
  }
  return home ? home : ".";
}

fs::path ConfigHome() { return absoluteFromEnv("XDG_CONFIG_HOME", ".config"); }

fs::path DataHome() { return absoluteFromEnv("XDG_DATA_HOME", fs::path(".local") / "share"); }

fs::path CacheHome() { return absoluteFromEnv("XDG_CACHE_HOME", ".cache"); }

std::vector<fs::path> ConfigDirs() {
  std::vector<fs::path> dirs;
  if (const char* value = std::getenv("XDG_CONFIG_DIRS")) {
    std::string_view rest = value;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      const std::string_view entry = rest.substr(0, colon);
      // Empty and relative entries are dropped: "/a::rel:/b" yields /a and /b.
      if (entry.starts_with('/')) dirs.emplace_back(entry);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  // Also reached when the variable is set but every entry was dropped.
  if (dirs.empty()) dirs.emplace_back("/etc/xdg");
  return dirs;
}

fs::path ExecutableDir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

}  // namespace quillory::platform
