// Starting the program with the desktop session: a freedesktop autostart entry whose Exec
// line is the executable's full path, without arguments.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quillory::shell {

// "$XDG_CONFIG_HOME/autostart/<AProgram>.desktop"; XDG_CONFIG_HOME falls back to
// "$HOME/.config" when unset, empty or relative.
std::filesystem::path autostartEntryPath(std::string_view AProgram);

// Exec value for running AExecutable with no arguments: quoted and escaped so that a path
// with blanks, quotes, "$" or "%" runs exactly that file.
std::string desktopExecValue(std::string_view AExecutable);

// True when the entry exists, is not hidden, and its Exec line runs exactly AExecutable
// (same letters and case) with no arguments.
bool autostartEntryRuns(const std::filesystem::path& AEntry, std::string_view AExecutable);

// Writes the entry (creating its directory); throws std::runtime_error on failure.
void writeAutostartEntry(const std::filesystem::path& AEntry, std::string_view AExecutable,
                         std::string_view AName);

// Deletes the entry; false when it exists and cannot be deleted.
bool removeAutostartEntry(const std::filesystem::path& AEntry);

}  // namespace quillory::shell
