// One tweet's card data for the shell's tests: an author in Berlin with 1234 followers and the
// built-in avatar as picture.
#pragma once

#include <string>

#include "Twitter_Common.h"
#include "tweet_card_data.h"

namespace quillory::test {

inline quillory::shell::TTweetCardData sampleTweet(std::int64_t AID, const std::string& AMsg,
                                                   const std::string& AName = "Anna") {
  quillory::shell::TTweetCardData t;
  t.ID = AID;
  t.Created = quillory::EncodeDateTime(2026, 12, 15, 15, 5, 7);
  t.Msg = AMsg;
  t.UserID = 7;
  t.Name = AName;
  t.ScreenName = "anna";
  t.Location = "Berlin";
  t.Followers = 1234;
  t.Picture = QString();
  return t;
}

}  // namespace quillory::test
