// The ini readers: the user's settings file and the deployment settings file. Arbitrary file
// contents must be read without fault; settings written into any readable file must read back.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Twitter_Deployment.h"
#include "fuzz_check.h"
#include "settings_file.h"

namespace {

using namespace quillory;
using namespace quillory::shell;

std::filesystem::path ScratchFile() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("quillory-fuzz-ini-" + std::to_string(::getpid()));
  return path;
}

void Write(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path file = ScratchFile();
  (void)parseIniInteger(text);

  Write(file, text);
  try {
    (void)LoadDeployment(file);
  } catch (const EDeploymentError&) {
  }
  (void)readSettingsFile(file);

  StoredSettings wanted;
  wanted.TweetWind = static_cast<std::uint32_t>(size * 2654435761u) & 0x00FFFFFF;
  wanted.CheckTweets = static_cast<std::int32_t>(size % 7) - 1;
  // The input's lines as muted words: any text survives the list's encoding, control characters
  // as blanks and the blanks at the ends aside.
  std::vector<std::string> expected;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string item(text.substr(start, end - start));
    wanted.Filters.MutedWords.push_back(item);
    for (char& c : item)
      if (static_cast<unsigned char>(c) < ' ') c = ' ';
    const auto first = item.find_first_not_of(' ');
    if (first != std::string::npos)
      expected.push_back(item.substr(first, item.find_last_not_of(' ') - first + 1));
    start = end + 1;
  }
  Require(decodeIniList(encodeIniList(wanted.Filters.MutedWords)) == expected,
          "a list decodes as encoded");
  try {
    writeSettingsFile(file, wanted);
  } catch (const std::runtime_error&) {
    std::filesystem::remove(file);
    return 0;  // a file it cannot keep the rest of is left alone
  }
  const StoredSettings read = readSettingsFile(file);
  Require(read.TweetWind == wanted.TweetWind && read.CheckTweets == wanted.CheckTweets,
          "settings written read back");
  Require(read.Filters.MutedWords == expected, "muted words written read back");
  std::filesystem::remove(file);
  return 0;
}
