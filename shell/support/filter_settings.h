// What the user chose to keep from popping up: the filters as the settings hold them.
#pragma once

#include <string>
#include <vector>

namespace quillory::shell {

struct TFilterSettings {
  // Words or phrases, each as the user wrote it (one per line in the dialog).
  std::vector<std::string> MutedWords;
  // Screen names, with or without the "@".
  std::vector<std::string> MutedPeople;
  bool HideRepeats = false;
  // Replies to someone the account neither is nor follows.
  bool HideRepliesToStrangers = false;

  bool operator==(const TFilterSettings&) const = default;
};

}  // namespace quillory::shell
