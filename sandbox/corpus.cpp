/*
 * Holds the fixed data the simulated activity draws on: eight built-in authors and text fragments
 * mixed at random into tweets. corpusAuthors builds its table once, on first call, and returns the
 * same vector every time after. composeTweetText picks an opening, then tries to append a mention,
 * a link and a hashtag, keeping each only while the text stays within 140 UTF-16 code units. The
 * fragments mix accents, CJK, Arabic and Cyrillic script, emoji, control characters, quotes and
 * markup.
 */
#include "corpus.h"

#include <string_view>

#include "Twitter_Common.h"
#include "text.h"

namespace sandbox {

const std::vector<Author>& corpusAuthors() {
  // A function-local static, so C++ initialises it once even under concurrent first calls; each
  // entry lists its values in the order of Author's fields.
  static const std::vector<Author> authors = {
      {20000001, "ada_lovelace", "Ada Lovelace", "London, UK",
       "Poetical science. Notes on the Analytical Engine.", "https://example.org/ada", "London", 0,
       18342, 112, 4211, "png", false, true, "C0DEED", "0084B4"},
      {20000014, "jose_garcia", "José García Núñez", "Málaga, España",
       "Café, código y playa ☀️", "", "Madrid", 3600, 734, 401, 12873, "jpg", false, false,
       "F5F8FA", "E0245E"},
      {20000027, "yuki_tanaka", "田中 由紀", "東京", "プログラマー。猫が好き 🐈",
       "https://example.jp/yuki", "Tokyo", 32400, 2201, 180, 9033, "png", true, false, "FFF7CC",
       "2FC2EF"},
      {20000040, "zoe_mueller", "Zoë Müller", "Zürich", "Bergsteigerin & Datenbank-Flüsterin", "",
       "Bern", 3600, 98, 77, 312, "jpg", true, false, "EDECE9", "088253"},
      {20000053, "omar_farouk", "عمر فاروق", "القاهرة",
       "Open source, Arabic typography, long walks.", "https://example.eg/omar", "Cairo", 7200,
       5120, 640, 20411, "png", false, false, "1A1B1F", "F5AB35"},
      {20000066, "nina_petrova", "Нина Петрова", "Санкт-Петербург", "Физика, велосипеды, чай.", "",
       "Moscow", 10800, 41, 59, 133, "jpg", false, false, "642D8B", "FF0000"},
      {20000079, "sam_o_neill", "Sam O'Neill \"the Quill\"", "Cork <Ireland>",
       "Writes <b>tags</b> & \"quotes\" just to see what breaks.", "https://example.ie/?a=1&b=2",
       "Dublin", 0, 1, 2, 7, "png", true, false, "9AE4E8", "0000FF"},
      {20000092, "newsbot", "Newsroom Bot", "", "Headlines every few minutes.",
       "https://news.example.com", "UTC", 0, 1204331, 12, 884120, "jpg", false, true, "C0DEED",
       "1F98C7"},
  };
  return authors;
}

namespace {

const char* const kOpenings[] = {
    "Just shipped a new release",
    "Reading about OAuth signatures again",
    "Coffee number three ☕",
    "Das Wetter in Zürich ist heute herrlich",
    "今日はとても良い天気です",
    "¿Alguien sabe dónde está la estación?",
    "Кто-нибудь видел мой зонт?",
    "Tabs vs. spaces, round 412",
    "Benchmarks say 20× faster 🚀",
    "Unicode is fun: naïve café, façade, Ωmega",
    "Line one\nline two, and a tab\there",
    "Quotes \"inside\" and a backslash \\ too",
    "<script>alert('not really')</script> & friends",
    "Sunset over the harbour 🌅🌊",
    "Emoji with skin tone 👍🏽 and a flag 🇪🇸",
};

const char* const kLinks[] = {
    "https://example.org/post/42",
    "http://example.com/a?b=c&d=e",
    "https://example.jp/記事",  // non-ASCII ends the link, as with the service
    "https://t.example/xyz123",
};

const char* const kTags[] = {"#cpp", "#OAuth", "#café", "#東京", "#release", "#sandbox"};

}  // namespace

std::string composeTweetText(const std::vector<std::string>& mentionable) {
  // The upper bound passed is size minus one, the last valid index; the generic lambda serves each
  // of the three arrays.
  auto pick = [](auto& array) {
    return std::string(array[randomBetween(0, static_cast<std::int64_t>(std::size(array)) - 1)]);
  };
  std::string text = pick(kOpenings);
  std::vector<std::string> extras;
  // The one-in-three draw is made even when no one can be mentioned, and a mention is then never
  // added.
  if (randomBetween(0, 2) == 0 && !mentionable.empty()) {
    extras.push_back(
        "@" + mentionable[randomBetween(0, static_cast<std::int64_t>(mentionable.size()) - 1)]);
  }
  if (randomBetween(0, 1) == 0) extras.push_back(pick(kLinks));
  if (randomBetween(0, 1) == 0) extras.push_back(pick(kTags));
  for (const auto& extra : extras) {
    std::string longer = text + " " + extra;
    // Length is measured in UTF-16 units, so an emoji outside the BMP such as 🚀 uses two of the
    // 140.
    if (quillory::Utf16Length(longer) <= 140) text = std::move(longer);
  }
  return text;
}

}  // namespace sandbox
