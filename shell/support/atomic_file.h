// Replacing a file so that readers and crashes see either the old or the new content.
#pragma once

#include <filesystem>
#include <string_view>

namespace quillory::shell {

// Writes AContent to a temporary file beside APath, flushes it to disk and renames it over
// APath (a symbolic link is followed, so the link stays), creating its directory. An existing
// file's permission bits are kept. Throws std::runtime_error naming the path and the reason; APath
// is then unchanged.
void writeFileAtomically(const std::filesystem::path& APath, std::string_view AContent);

}  // namespace quillory::shell
