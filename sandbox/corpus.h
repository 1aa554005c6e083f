// The built-in authors and the texts the simulated activity is made of.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sandbox {

struct Author {
  std::int64_t id;
  const char* screenName;
  const char* name;
  const char* location;
  const char* description;
  const char* url;
  const char* timeZone;
  int utcOffset;
  std::int64_t followers;
  std::int64_t friends;
  std::int64_t statuses;
  const char* avatarFormat;  // "png" or "jpg"
  bool avatarViaRedirect;    // the picture address answers with a redirect first
  bool verified;
  const char* colorBackground;
  const char* colorLink;
};

const std::vector<Author>& corpusAuthors();

// A tweet text of at most 140 UTF-16 code units, with links, hashtags, mentions, non-ASCII
// letters and emoji in varying mixes; `mentionable` are screen names that may be mentioned.
std::string composeTweetText(const std::vector<std::string>& mentionable);

}  // namespace sandbox
