// The user's base directories by the XDG rules, read from the environment at each call so that
// tests and portable runs can point them elsewhere.
#pragma once

#include <filesystem>
#include <vector>

namespace quillory::platform {

// $HOME, else the password database's home directory, else ".".
std::filesystem::path HomeDir();

// $XDG_CONFIG_HOME, else ~/.config. A relative value is ignored, as the rules ask.
std::filesystem::path ConfigHome();
// $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path DataHome();
// $XDG_CACHE_HOME, else ~/.cache.
std::filesystem::path CacheHome();
// $XDG_CONFIG_DIRS (colon-separated, most important first), else /etc/xdg.
std::vector<std::filesystem::path> ConfigDirs();

// The directory of the running executable; empty when the system does not say.
std::filesystem::path ExecutableDir();

}  // namespace quillory::platform
