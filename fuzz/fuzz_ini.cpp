// The ini readers: the user's settings file and the deployment settings file. Arbitrary file
// contents must be read without fault; settings written into any readable file must read back.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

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
  try {
    writeSettingsFile(file, wanted);
  } catch (const std::runtime_error&) {
    std::filesystem::remove(file);
    return 0;  // a file it cannot keep the rest of is left alone
  }
  const StoredSettings read = readSettingsFile(file);
  Require(read.TweetWind == wanted.TweetWind && read.CheckTweets == wanted.CheckTweets,
          "settings written read back");
  std::filesystem::remove(file);
  return 0;
}
