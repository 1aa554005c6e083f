// Every input goes through all five entry points of the parser; records that come out are
// deep-copied and walked. Only the parser's own errors may escape a call.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Twitter_Data.h"

namespace {

using namespace quillory;

// Declared ahead because the two overloads call each other: a user walks its latest tweet, and a
// tweet walks its user.
void Walk(const TTwitterTweet* tweet);

void Walk(const TTwitterUser* user) {
  if (!user) return;
  // The walk reads the clone rather than the parsed record, so the deep copy is exercised on
  // whatever the parser built.
  auto copy = user->Clone();
  (void)Utf16Length(copy->Name());
  Walk(copy->TweetLatest());
}

template <typename TList>
void WalkList(const TList* list) {
  if (!list) return;
  // Reads StartPos at every index from 0 to Count() - 1, so every item the list reports must be
  // reachable.
  for (std::int32_t i = 0; i < list->Count(); ++i) (void)list->Items(i).StartPos;
}

void Walk(const TTwitterTweet* tweet) {
  if (!tweet) return;
  auto copy = tweet->Clone();
  (void)Utf16Length(copy->Msg());
  Walk(copy->User());
  if (const TTwitterEntities* entities = copy->Entities()) {
    WalkList(entities->URLs());
    WalkList(entities->HashTags());
    WalkList(entities->Mentions());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static, so one parser serves every input and any state it keeps carries over from one run to
  // the next.
  static TTwitterParser parser;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  try {
    // Each tweet is walked inside the callback, before its owning pointer releases it.
    parser.ParseTimeline(
        text, [](TTwitterTimelines, std::unique_ptr<TTwitterTweet> tweet) { Walk(tweet.get()); },
        ttFollowing);
  } catch (const ETwitterParseError&) {
  }
  try {
    Walk(parser.ParseTweet(text).get());
  } catch (const ETwitterParseError&) {
  }
  try {
    Walk(parser.ParseUserInfo(text).get());
  } catch (const ETwitterParseError&) {
  }
  try {
    (void)parser.ParseRateLimit(text);
  } catch (const ETwitterParseError&) {
  }
  try {
    (void)parser.ParseFriends(text);
  } catch (const ETwitterParseError&) {
  }
  try {
    (void)TTwitterParser::ParseDate(text);
  } catch (const ETwitterParseError&) {
  }
  try {
    (void)TTwitterParser::HexToColor(text);
  } catch (const ETwitterParseError&) {
  }
  return 0;
}
