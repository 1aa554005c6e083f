// The node readers: which members of the service's JSON go into which record fields.
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Twitter_Data.h"
#include "Twitter_DataConvert.h"
#include "Twitter_Text.h"

namespace quillory {

namespace dom = simdjson::dom;
using namespace data_detail;

namespace {

// A looked-up node: absent when the member or element does not exist. The value is read only
// when present, and left unset otherwise: a reader sets up a node for every member it knows.
struct Node {
  Node() {}  // NOLINT: the value stays unset
  Node(dom::element element, bool found) : value(element), present(found) {}

  union {
    dom::element value;
  };
  bool present = false;

  bool IsNull() const { return !present || value.is_null(); }
  bool IsObject() const { return present && value.is_object(); }
  bool IsArray() const { return present && value.is_array(); }
};

Node Element(const Node& node, std::size_t index) {
  if (!node.IsArray()) return {};
  dom::element child;
  if (dom::array(node.value).at(index).get(child) != simdjson::SUCCESS) return {};
  return {child, true};
}

Node Member(const Node& node, std::string_view name) {
  if (!node.IsObject()) return {};
  dom::element child;
  if (dom::object(node.value).at_key(name).get(child) != simdjson::SUCCESS) return {};
  return {child, true};
}

// Set while a timeline record that failed to read is read again: a value that cannot be
// converted then reads as its field's empty value (0, false, no colour, no date) instead of failing
// the record. Looked at only where a conversion fails, so reading good records costs nothing more.
thread_local bool tTolerant = false;

class TTolerance {
 public:
  TTolerance() : FOld(tTolerant) { tTolerant = true; }
  ~TTolerance() { tTolerant = FOld; }
  TTolerance(const TTolerance&) = delete;
  TTolerance& operator=(const TTolerance&) = delete;

 private:
  bool FOld;
};

// A key as a few machine words: its size, its first and its last bytes (and for a key of 17 to 32
// bytes, those between). Two keys of up to 32 bytes are equal when their words are.
struct TKeyWords {
  std::uint64_t head = 0;  // bytes 0-7 (0-3 below 8 bytes; the first, middle and last below 4)
  std::uint64_t tail = 0;  // the last 8 bytes (4 below 8 bytes)
  std::size_t size = 0;

  static constexpr std::size_t kLongest = 32;

  // The bytes at `at` as one word of the machine's byte order.
  template <typename TWord>
  static constexpr std::uint64_t Load(std::string_view text, std::size_t at) {
    if (std::is_constant_evaluated()) {
      std::uint64_t word = 0;
      for (std::size_t i = 0; i < sizeof(TWord); ++i) {
        const std::size_t shift =
            8 * (std::endian::native == std::endian::little ? i : sizeof(TWord) - 1 - i);
        word |= Byte(text, at + i) << shift;
      }
      return word;
    }
    TWord word;
    std::memcpy(&word, text.data() + at, sizeof word);
    return word;
  }

  static constexpr std::uint64_t Byte(std::string_view text, std::size_t at) {
    return static_cast<unsigned char>(text[at]);
  }

  static constexpr std::uint64_t Rotate(std::uint64_t word) { return word << 29 | word >> 35; }

  static constexpr TKeyWords Of(std::string_view key) {
    const std::size_t n = key.size();
    TKeyWords words;
    words.size = n;
    if (n >= 8) {
      words.head = Load<std::uint64_t>(key, 0);
      words.tail = Load<std::uint64_t>(key, n - 8);
    } else if (n >= 4) {
      words.head = Load<std::uint32_t>(key, 0);
      words.tail = Load<std::uint32_t>(key, n - 4);
    } else if (n > 0) {
      words.head = Byte(key, 0) | Byte(key, n / 2) << 8 | Byte(key, n - 1) << 16;
    }
    return words;
  }

  // Bytes 8-15 and n-16 .. n-9 of a key of 17 to 32 bytes: with head and tail, every byte.
  static constexpr std::array<std::uint64_t, 2> Middle(std::string_view key) {
    return {Load<std::uint64_t>(key, 8), Load<std::uint64_t>(key, key.size() - 16)};
  }

  constexpr std::uint64_t Signature() const { return head ^ Rotate(tail) ^ size << 58; }
};

// Members of one object kind, fetched in one pass over the object (first occurrence wins).
template <std::size_t N>
class TMemberSet {
 public:
  // Finds a multiplier under which every name has a slot of its own, so that a key needs one
  // probe and one comparison of a few words.
  explicit consteval TMemberSet(const std::array<std::string_view, N>& names) : FNames(names) {
    for (std::size_t i = 0; i < N; ++i) {
      if (names[i].size() > TKeyWords::kLongest) throw "a name is too long";
      FWords[i] = TKeyWords::Of(names[i]);
      if (names[i].size() > 16) FMiddles[i] = TKeyWords::Middle(names[i]);
      for (std::size_t j = 0; j < i; ++j) {
        if (FWords[i].Signature() == FWords[j].Signature()) throw "two names share a signature";
      }
    }
    for (FMultiplier = 0x9E3779B97F4A7C15ull; FMultiplier < 0x9E3779B97F4A7C15ull + 400000;
         FMultiplier += 2) {
      FTable.fill(kEmpty);
      std::size_t placed = 0;
      while (placed < N && FTable[Slot(FWords[placed])] == kEmpty) {
        FTable[Slot(FWords[placed])] = static_cast<std::uint8_t>(placed);
        ++placed;
      }
      if (placed == N) return;
    }
    throw "no multiplier separates the names";
  }

  static constexpr std::size_t kCount = N;

  std::string_view Name(std::size_t i) const { return FNames[i]; }

  void Collect(const Node& object, std::array<Node, N>& out) const {
    if (!object.IsObject()) return;
    for (const auto field : dom::object(object.value)) {
      const TKeyWords key = TKeyWords::Of(field.key);
      const std::uint8_t index = FTable[Slot(key)];
      if (index == kEmpty) continue;
      const TKeyWords& name = FWords[index];
      if (((key.head ^ name.head) | (key.tail ^ name.tail) | (key.size ^ name.size)) != 0) continue;
      if (key.size > 16) {
        const auto middle = TKeyWords::Middle(field.key);
        if (((middle[0] ^ FMiddles[index][0]) | (middle[1] ^ FMiddles[index][1])) != 0) continue;
      }
      if (!out[index].present) out[index] = {field.value, true};
    }
  }

 private:
  static constexpr int kBits = 7;
  static constexpr std::size_t kSize = std::size_t{1} << kBits;
  static constexpr std::uint8_t kEmpty = 0xFF;
  static_assert(N < kSize / 2);

  constexpr std::size_t Slot(const TKeyWords& key) const {
    return static_cast<std::size_t>((key.Signature() * FMultiplier) >> (64 - kBits));
  }

  std::array<std::string_view, N> FNames;
  std::array<TKeyWords, N> FWords{};
  std::array<std::array<std::uint64_t, 2>, N> FMiddles{};
  std::array<std::uint8_t, kSize> FTable{};
  std::uint64_t FMultiplier = 0;
};

std::string NumberText(const dom::element& value) {
  char buffer[32];
  std::to_chars_result r{};
  switch (value.type()) {
    case dom::element_type::INT64:
      r = std::to_chars(buffer, buffer + sizeof buffer, value.get_int64().value_unsafe());
      break;
    case dom::element_type::UINT64:
      r = std::to_chars(buffer, buffer + sizeof buffer, value.get_uint64().value_unsafe());
      break;
    default:
      r = std::to_chars(buffer, buffer + sizeof buffer, value.get_double().value_unsafe());
      break;
  }
  return std::string(buffer, r.ptr);
}

// How a value is shown in an error message.
std::string Shown(const dom::element& value) {
  switch (value.type()) {
    case dom::element_type::STRING:
      return Quote(value.get_string().value_unsafe());
    case dom::element_type::BOOL:
      return value.get_bool().value_unsafe() ? "true" : "false";
    case dom::element_type::ARRAY:
      return "an array";
    case dom::element_type::OBJECT:
      return "an object";
    case dom::element_type::NULL_VALUE:
      return "null";
    default:
      return NumberText(value);
  }
}

// The value rule: only numbers, texts and booleans carry a value; anything else reads as empty
// text, 0 or false. Each reader handles the usual kind inline and leaves the rest to a helper.

// A boolean or a number as text; empty for anything else.
[[gnu::noinline]] std::string OtherText(const dom::element& value) {
  switch (value.type()) {
    case dom::element_type::BOOL:
      return value.get_bool().value_unsafe() ? "true" : "false";
    case dom::element_type::INT64:
    case dom::element_type::UINT64:
    case dom::element_type::DOUBLE:
      return NumberText(value);
    default:
      return {};
  }
}

void Text(const Node& node, std::string& out) {
  std::string_view text;
  if (node.present && node.value.get_string().get(text) == simdjson::SUCCESS) {
    // Into the record's own buffer when it fits; a longer text is built once and moved in.
    if (text.size() <= out.capacity()) {
      out.assign(text.data(), text.size());
    } else {
      out = std::string(text);
    }
  } else if (node.present && !node.value.is_null()) {
    out = OtherText(node.value);
  } else {
    out.clear();
  }
}

std::string Text(const Node& node) {
  std::string text;
  Text(node, text);
  return text;
}

[[gnu::noinline]] std::int64_t OtherInt64(const dom::element& value, std::string_view member) {
  switch (value.type()) {
    case dom::element_type::INT64:
      return value.get_int64().value_unsafe();
    case dom::element_type::UINT64:
      // simdjson uses this kind only above the signed range.
      if (tTolerant) return 0;
      ThrowRange(member, Shown(value), "a 64-bit signed integer");
    case dom::element_type::DOUBLE: {
      // Nearest integer, halves to even (the default rounding mode).
      const double rounded = std::nearbyint(value.get_double().value_unsafe());
      if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) {
        if (tTolerant) return 0;
        ThrowRange(member, Shown(value), "a 64-bit signed integer");
      }
      return static_cast<std::int64_t>(rounded);
    }
    case dom::element_type::STRING: {
      std::int64_t result = 0;
      switch (ParseIntegerText(value.get_string().value_unsafe(), result)) {
        case TIntegerText::Ok:
          return result;
        case TIntegerText::OutOfRange:
          if (tTolerant) return 0;
          ThrowRange(member, Shown(value), "a 64-bit signed integer");
        case TIntegerText::NotANumber:
          if (tTolerant) return 0;
          ThrowConvert(member, Shown(value), "an integer");
      }
      return 0;
    }
    case dom::element_type::BOOL:
      return value.get_bool().value_unsafe() ? 1 : 0;
    default:
      return 0;
  }
}

[[gnu::always_inline]] inline std::int64_t Int64(const Node& node, std::string_view member) {
  if (!node.present) return 0;
  const dom::element_type type = node.value.type();
  if (type == dom::element_type::INT64) return node.value.get_int64().value_unsafe();
  if (type == dom::element_type::NULL_VALUE) return 0;
  return OtherInt64(node.value, member);
}

// A count the service may cap as text: it answered "100+" for tweets retweeted more than a
// hundred times. Digits and a "+" read as the digits; anything else as Int64 reads it.
std::int64_t CountAtLeast(const Node& node, std::string_view member) {
  std::string_view text;
  if (node.present && node.value.get_string().get(text) == simdjson::SUCCESS) {
    text = TrimBlanks(text);
    if (text.size() > 1 && text.back() == '+') {
      const std::string_view digits = text.substr(0, text.size() - 1);
      if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        std::int64_t value = 0;
        if (ParseIntegerText(digits, value) == TIntegerText::Ok) return value;
        if (tTolerant) return 0;
        ThrowRange(member, Shown(node.value), "a 64-bit signed integer");
      }
    }
  }
  return Int64(node, member);
}

// Up to 19 decimal digits, the usual id as text, as a signed 64-bit value; false for anything
// else (ParseIntegerText reads the rest).
inline bool IdDigits(std::string_view text, std::int64_t& value) {
  if (text.empty() || text.size() > 19) return false;
  std::uint64_t result = 0;  // 19 digits cannot overflow it
  bool digits = true;
  for (const char c : text) {
    const auto digit = static_cast<unsigned>(c - '0');
    digits &= digit <= 9;
    result = result * 10 + digit;
  }
  if (!digits || result > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return false;
  }
  value = static_cast<std::int64_t>(result);
  return true;
}

// Ids come as a number and, from some servers, also as text ("id_str"). A number below 2^53 is
// exact even if it passed through a float on the server's side; beyond that, or when the number
// is missing or not an integer, the text wins when it holds an integer.
[[gnu::noinline]] std::int64_t IdWithText(const Node& text, const Node& number,
                                          std::string_view member) {
  constexpr std::int64_t kExactInFloat = std::int64_t{1} << 53;
  std::int64_t value = 0;
  if (number.present && number.value.get_int64().get(value) == simdjson::SUCCESS &&
      value > -kExactInFloat && value < kExactInFloat) {
    return value;
  }
  std::string_view digits;
  if (text.value.get_string().get(digits) == simdjson::SUCCESS &&
      (IdDigits(digits, value) || ParseIntegerText(digits, value) == TIntegerText::Ok)) {
    return value;
  }
  return Int64(number, member);
}

[[gnu::always_inline]] inline std::int64_t Id(const Node& text, const Node& number,
                                              std::string_view member) {
  return text.present ? IdWithText(text, number, member) : Int64(number, member);
}

std::int32_t Int32(const Node& node, std::string_view member) {
  const std::int64_t value = Int64(node, member);
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    if (tTolerant) return 0;
    ThrowRange(member, Shown(node.value), "a 32-bit signed integer");
  }
  return static_cast<std::int32_t>(value);
}

double Float(const Node& node, std::string_view member) {
  if (!node.present) return 0;
  const dom::element& value = node.value;
  switch (value.type()) {
    case dom::element_type::INT64:
      return static_cast<double>(value.get_int64().value_unsafe());
    case dom::element_type::UINT64:
      return static_cast<double>(value.get_uint64().value_unsafe());
    case dom::element_type::DOUBLE:
      return value.get_double().value_unsafe();
    case dom::element_type::STRING: {
      std::string_view text = TrimBlanks(value.get_string().value_unsafe());
      if (!text.empty() && text.front() == '+') text.remove_prefix(1);
      double result = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
      if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
          !std::isfinite(result)) {
        if (tTolerant) return 0;
        ThrowConvert(member, Shown(value), "a number");
      }
      return result;
    }
    case dom::element_type::BOOL:
      return value.get_bool().value_unsafe() ? 1 : 0;
    default:
      return 0;
  }
}

[[gnu::noinline]] bool OtherBool(const Node& node, std::string_view member) {
  const dom::element& value = node.value;
  switch (value.type()) {
    case dom::element_type::BOOL:
      return value.get_bool().value_unsafe();
    case dom::element_type::INT64:
    case dom::element_type::UINT64:
    case dom::element_type::DOUBLE:
      return Float(node, member) != 0;
    case dom::element_type::STRING: {
      const std::string_view text = value.get_string().value_unsafe();
      if (text == "true" || text == "1") return true;
      if (text == "false" || text == "0" || text.empty()) return false;
      if (tTolerant) return false;
      ThrowConvert(member, Shown(value), "a boolean");
    }
    default:
      return false;
  }
}

[[gnu::always_inline]] inline bool Bool(const Node& node, std::string_view member) {
  if (!node.present) return false;
  bool value = false;
  if (node.value.get_bool().get(value) == simdjson::SUCCESS) return value;
  if (node.value.is_null()) return false;
  return OtherBool(node, member);
}

std::size_t Count(const Node& node) {
  if (node.IsArray()) return dom::array(node.value).size();
  if (node.IsObject()) return dom::object(node.value).size();
  return 0;
}

// Calls each(element) for the elements 0 .. Count - 1; an object's members count as elements
// that hold nothing.
template <typename Each>
void ForEachElement(const Node& node, Each&& each) {
  if (node.IsArray()) {
    for (const dom::element child : dom::array(node.value)) each(Node{child, true});
  } else {
    for (std::size_t i = Count(node); i > 0; --i) each(Node{});
  }
}

// A date that recurs within a response (an author's) is worth remembering; a tweet's is not.
enum class TDateKind : std::uint8_t { Once, Recurring };

TDateTime Date(const Node& node, std::string_view member, TDateKind kind) {
  std::string_view text;
  if (!node.present || node.value.get_string().get(text) != simdjson::SUCCESS) {
    if (tTolerant) return 0;
    ThrowConvert(member, node.present ? Shown(node.value) : "nothing", "a date");
  }
  try {
    return kind == TDateKind::Recurring ? RememberedLocalDateFor(text, member)
                                        : LocalDateFor(text, member);
  } catch (const ETwitterParseError&) {
    if (tTolerant) return 0;
    throw;
  }
}

[[gnu::noinline]] TColor OtherColor(std::string_view text, std::string_view member) {
  if (tTolerant) return clNone;  // what is not six hexadecimal digits is no colour
  return HexToColorFor(text, member);
}

TColor Color(const Node& node, std::string_view member) {
  std::string_view text;
  if (node.present && node.value.get_string().get(text) == simdjson::SUCCESS) {
    TColor color = 0;
    return ReadHexColor(text, color) ? color : OtherColor(text, member);
  }
  if (node.IsNull()) return clNone;
  const std::string other = Text(node);
  TColor color = 0;
  return ReadHexColor(other, color) ? color : OtherColor(other, member);
}

}  // namespace

// Static readers with the parser's access to the records' fields.
class TTwitterParser::Reader {
 public:
  static std::unique_ptr<TTwitterTweet> TweetNode(const Node& node);
  static std::unique_ptr<TTwitterUser> UserNode(const Node& node);
  static std::unique_ptr<TTwitterTweet> TimelineRecord(const Node& node,
                                                       TTwitterTimelineProblems& problems);

 private:
  // A user inside a tweet may be trimmed to its id; a looked-up user is whole.
  enum class TUserKind : std::uint8_t { Embedded, Whole };
  static void FillUser(const Node& node, TTwitterUser& user, TUserKind kind);
  static std::unique_ptr<TTwitterEntities> Entities(const Node& node);
  static std::unique_ptr<TTwitterURLFactory> URLs(const Node& node);
  static std::unique_ptr<TTwitterHashTagFactory> HashTags(const Node& node);
  static std::unique_ptr<TTwitterMentionsFactory> Mentions(const Node& node);
  template <typename TList, typename TElement, typename TMembers, typename Fill>
  static std::unique_ptr<TList> List(const Node& node, const TMembers& members, Fill&& fill);
  static void Indices(const Node& indices, std::int32_t& start, std::int32_t& end);
  static TTwitterGeoData Geo(const Node& node, bool latitudeFirst, std::string_view member);
  static TTwitterPlaceData Place(const Node& node);
  static TTwitterRect BoundingBox(const Node& node);
};

namespace {

enum TweetMember : std::uint8_t {
  twId,
  twCreatedAt,
  twText,
  twSource,
  twTruncated,
  twReplyStatus,
  twReplyUser,
  twReplyScreenName,
  twFavorited,
  twGeo,
  twCoordinates,
  twUser,
  twRetweeted,
  twRetweetCount,
  twPlace,
  twEntities,
  twIdText,
  twReplyStatusText,
  twReplyUserText,
  twRepeated,
  twRetweetedStatus,
  twCount
};

constexpr TMemberSet<twCount> kTweetMembers({"id",
                                             "created_at",
                                             "text",
                                             "source",
                                             "truncated",
                                             "in_reply_to_status_id",
                                             "in_reply_to_user_id",
                                             "in_reply_to_screen_name",
                                             "favorited",
                                             "geo",
                                             "coordinates",
                                             "user",
                                             "retweeted",
                                             "retweet_count",
                                             "place",
                                             "entities",
                                             "id_str",
                                             "in_reply_to_status_id_str",
                                             "in_reply_to_user_id_str",
                                             "repeated",
                                             "retweeted_status"});

enum UserMember : std::uint8_t {
  usId,
  usName,
  usScreenName,
  usLocation,
  usDescription,
  usProfileImage,
  usUrl,
  usProtected,
  usFollowers,
  usFriends,
  usCreatedAt,
  usFavourites,
  usUtcOffset,
  usTimeZone,
  usNotifications,
  usGeoEnabled,
  usVerified,
  usFollowing,
  usLang,
  usContributors,
  usStatuses,
  usBackgroundColor,
  usTextColor,
  usLinkColor,
  usSidebarFillColor,
  usSidebarBorderColor,
  usBackgroundImage,
  usBackgroundTile,
  usStatus,
  usIdText,
  usCount
};

constexpr TMemberSet<usCount> kUserMembers({"id",
                                            "name",
                                            "screen_name",
                                            "location",
                                            "description",
                                            "profile_image_url",
                                            "url",
                                            "protected",
                                            "followers_count",
                                            "friends_count",
                                            "created_at",
                                            "favourites_count",
                                            "utc_offset",
                                            "time_zone",
                                            "notifications",
                                            "geo_enabled",
                                            "verified",
                                            "following",
                                            "lang",
                                            "contributors_enabled",
                                            "statuses_count",
                                            "profile_background_color",
                                            "profile_text_color",
                                            "profile_link_color",
                                            "profile_sidebar_fill_color",
                                            "profile_sidebar_border_color",
                                            "profile_background_image_url",
                                            "profile_background_tile",
                                            "status",
                                            "id_str"});

enum EntitiesMember : std::uint8_t { enUrls, enHashTags, enMentions, enCount };
constexpr TMemberSet<enCount> kEntitiesMembers({"urls", "hashtags", "user_mentions"});

// The elements of every entity list have their positions first.
enum URLMember : std::uint8_t { urIndices, urUrl, urExpanded, urCount };
constexpr TMemberSet<urCount> kURLMembers({"indices", "url", "expanded_url"});

enum HashTagMember : std::uint8_t { htIndices, htText, htCount };
constexpr TMemberSet<htCount> kHashTagMembers({"indices", "text"});

enum MentionMember : std::uint8_t { mnIndices, mnScreenName, mnName, mnId, mnCount };
constexpr TMemberSet<mnCount> kMentionMembers({"indices", "screen_name", "name", "id"});

enum PlaceMember : std::uint8_t {
  plType,
  plCountryCode,
  plUrl,
  plBoundingBox,
  plFullName,
  plName,
  plCountry,
  plId,
  plCount
};
constexpr TMemberSet<plCount> kPlaceMembers({"place_type", "country_code", "url", "bounding_box",
                                             "full_name", "name", "country", "id"});

}  // namespace

std::unique_ptr<TTwitterTweet> TTwitterParser::Reader::TweetNode(const Node& node) {
  if (node.IsNull()) return nullptr;
  std::array<Node, twCount> m{};
  kTweetMembers.Collect(node, m);
  const auto name = [](TweetMember member) { return kTweetMembers.Name(member); };

  auto tweet = std::make_unique<TTwitterTweet>();
  tweet->FID = Id(m[twIdText], m[twId], name(twId));
  tweet->FCreated = Date(m[twCreatedAt], name(twCreatedAt), TDateKind::Once);
  Text(m[twText], tweet->FMsg);
  Text(m[twSource], tweet->FSource);
  tweet->FIsTruncated = Bool(m[twTruncated], name(twTruncated));
  tweet->FReplyTo_TweetID = Id(m[twReplyStatusText], m[twReplyStatus], name(twReplyStatus));
  tweet->FReplyTo_UserID = Id(m[twReplyUserText], m[twReplyUser], name(twReplyUser));
  Text(m[twReplyScreenName], tweet->FReplyTo_ScreenName);
  tweet->FFavorited = Bool(m[twFavorited], name(twFavorited));
  // The service writes "geo" latitude first and "coordinates" (GeoJSON) longitude first.
  if (!m[twGeo].IsNull()) tweet->FGeo = Geo(m[twGeo], true, name(twGeo));
  if (!m[twCoordinates].IsNull()) {
    tweet->FCoordinates = Geo(m[twCoordinates], false, name(twCoordinates));
  }
  // Anything but an object (a PHP server's [] or false for "none") is no author.
  if (m[twUser].IsObject()) FillUser(m[twUser], tweet->FUser.emplace(), TUserKind::Embedded);
  // StatusNet-style servers call the flag "repeated".
  tweet->FRetweeted = m[twRetweeted].IsNull() ? Bool(m[twRepeated], name(twRepeated))
                                              : Bool(m[twRetweeted], name(twRetweeted));
  tweet->FRetweetCount = CountAtLeast(m[twRetweetCount], name(twRetweetCount));
  if (!m[twPlace].IsNull()) tweet->FPlace = std::make_unique<TTwitterPlaceData>(Place(m[twPlace]));
  tweet->FEntities = Entities(m[twEntities]);
  // Of the original only what tells it apart: its id and its author.
  if (m[twRetweetedStatus].IsObject()) {
    std::array<Node, twCount> original{};
    kTweetMembers.Collect(m[twRetweetedStatus], original);
    auto repeated = std::make_unique<TTwitterRetweetedStatus>();
    repeated->ID = Id(original[twIdText], original[twId], "retweeted_status.id");
    if (original[twUser].IsObject()) {
      std::array<Node, usCount> author{};
      kUserMembers.Collect(original[twUser], author);
      repeated->UserID = Id(author[usIdText], author[usId], "retweeted_status.user.id");
      Text(author[usScreenName], repeated->ScreenName);
    }
    if (repeated->ID != 0) tweet->FRetweetedStatus = std::move(repeated);
  }
  return tweet;
}

// One odd record must not cost the user the others: a record that fails is read again taking
// what cannot be converted as empty, and left out only when it has no time of its own (it is then
// no tweet: an error object, a number, a notice without a date).
std::unique_ptr<TTwitterTweet> TTwitterParser::Reader::TimelineRecord(
    const Node& node, TTwitterTimelineProblems& problems) {
  try {
    return TweetNode(node);
  } catch (const ETwitterParseError& error) {
    if (problems.First.empty()) problems.First = error.what();
  }
  try {
    (void)Date(Member(node, "created_at"), "created_at", TDateKind::Once);
    const TTolerance tolerant;
    auto tweet = TweetNode(node);
    ++problems.Incomplete;
    return tweet;
  } catch (const ETwitterParseError&) {
    ++problems.Skipped;
    return nullptr;
  }
}

std::unique_ptr<TTwitterUser> TTwitterParser::Reader::UserNode(const Node& node) {
  if (node.IsNull()) return nullptr;
  // Without this, [] or 5 would pass for user 0 (and {} fails for want of its date).
  if (!node.IsObject()) ThrowConvert("user", Shown(node.value), "a user object");
  auto user = std::make_unique<TTwitterUser>();
  FillUser(node, *user, TUserKind::Whole);
  return user;
}

void TTwitterParser::Reader::FillUser(const Node& node, TTwitterUser& user, TUserKind kind) {
  std::array<Node, usCount> m{};
  kUserMembers.Collect(node, m);
  const auto name = [](UserMember member) { return kUserMembers.Name(member); };

  user.FID = Id(m[usIdText], m[usId], name(usId));
  Text(m[usName], user.FName);
  Text(m[usScreenName], user.FScreenName);
  Text(m[usLocation], user.FLocation);
  Text(m[usDescription], user.FDescription);
  Text(m[usProfileImage], user.FProfileImage);
  Text(m[usUrl], user.FURL);
  user.FIsProtected = Bool(m[usProtected], name(usProtected));
  user.FFollowers = Int64(m[usFollowers], name(usFollowers));
  user.FFriends = Int64(m[usFriends], name(usFriends));
  // A trimmed user (trim_user) inside a tweet is only its id: no date then, rather than a failed
  // response.
  if (kind == TUserKind::Whole || !m[usCreatedAt].IsNull())
    user.FCreated = Date(m[usCreatedAt], name(usCreatedAt), TDateKind::Recurring);
  user.FFavorites = Int64(m[usFavourites], name(usFavourites));
  user.FUTCOffset = Int32(m[usUtcOffset], name(usUtcOffset));
  Text(m[usTimeZone], user.FTimeZone);
  user.FNotifications = Bool(m[usNotifications], name(usNotifications));
  user.FGeoEnabled = Bool(m[usGeoEnabled], name(usGeoEnabled));
  user.FIsVerified = Bool(m[usVerified], name(usVerified));
  user.FFollowing = Bool(m[usFollowing], name(usFollowing));
  Text(m[usLang], user.FLanguage);
  user.FHasContributors = Bool(m[usContributors], name(usContributors));
  user.FTweetCount = Int64(m[usStatuses], name(usStatuses));
  TTwitterProfileStyle& style = user.FProfileStyle;
  style.ColorBackground = Color(m[usBackgroundColor], name(usBackgroundColor));
  style.ColorText = Color(m[usTextColor], name(usTextColor));
  style.ColorLink = Color(m[usLinkColor], name(usLinkColor));
  style.ColorSidebarFill = Color(m[usSidebarFillColor], name(usSidebarFillColor));
  style.ColorSidebarBorder = Color(m[usSidebarBorderColor], name(usSidebarBorderColor));
  Text(m[usBackgroundImage], style.ImageBackground);
  style.HasBackgroundTitle = Bool(m[usBackgroundTile], name(usBackgroundTile));
  user.FTweetLatest = TweetNode(m[usStatus]);
}

std::unique_ptr<TTwitterEntities> TTwitterParser::Reader::Entities(const Node& node) {
  if (node.IsNull()) return nullptr;
  std::array<Node, enCount> m{};
  kEntitiesMembers.Collect(node, m);
  auto entities = std::make_unique<TTwitterEntities>();
  entities->FURLs = URLs(m[enUrls]);
  entities->FHashTags = HashTags(m[enHashTags]);
  entities->FMentions = Mentions(m[enMentions]);
  return entities;
}

// One working record per list, not cleared between elements: an element without "indices"
// keeps the positions of the element before it.
template <typename TList, typename TElement, typename TMembers, typename Fill>
std::unique_ptr<TList> TTwitterParser::Reader::List(const Node& node, const TMembers& members,
                                                    Fill&& fill) {
  if (node.IsNull()) return nullptr;
  auto list = std::make_unique<TList>();
  TElement working;
  ForEachElement(node, [&](const Node& element) {
    if (!element.IsNull()) {
      std::array<Node, TMembers::kCount> m{};
      members.Collect(element, m);
      Indices(m[0], working.StartPos, working.EndPos);
      fill(m, working);
    }
    list->AddNew(working);
  });
  return list;
}

void TTwitterParser::Reader::Indices(const Node& indices, std::int32_t& start, std::int32_t& end) {
  if (!indices.present) return;
  start = Int32(Element(indices, 0), "indices");
  end = Int32(Element(indices, 1), "indices");
}

std::unique_ptr<TTwitterURLFactory> TTwitterParser::Reader::URLs(const Node& node) {
  return List<TTwitterURLFactory, TTwitterURL>(node, kURLMembers,
                                               [](const auto& m, TTwitterURL& url) {
                                                 Text(m[urUrl], url.URL);
                                                 Text(m[urExpanded], url.URLExpanded);
                                               });
}

std::unique_ptr<TTwitterHashTagFactory> TTwitterParser::Reader::HashTags(const Node& node) {
  return List<TTwitterHashTagFactory, TTwitterHashTag>(
      node, kHashTagMembers, [](const auto& m, TTwitterHashTag& tag) { Text(m[htText], tag.Tag); });
}

std::unique_ptr<TTwitterMentionsFactory> TTwitterParser::Reader::Mentions(const Node& node) {
  return List<TTwitterMentionsFactory, TTwitterMention>(
      node, kMentionMembers, [](const auto& m, TTwitterMention& mention) {
        Text(m[mnScreenName], mention.ScreenName);
        Text(m[mnName], mention.Name);
        mention.ID = Int64(m[mnId], "id");
      });
}

TTwitterGeoData TTwitterParser::Reader::Geo(const Node& node, bool latitudeFirst,
                                            std::string_view member) {
  TTwitterGeoData geo;
  if (node.IsNull()) return geo;
  geo.HasCoordinates = true;
  if (node.IsObject()) {
    // {"type": "Point", "coordinates": [a, b]}
    const Node pair = Member(node, "coordinates");
    const double first = Float(Element(pair, 0), member);
    const double second = Float(Element(pair, 1), member);
    geo.Lat = latitudeFirst ? first : second;
    geo.Long = latitudeFirst ? second : first;
  } else {
    // A bare pair: longitude first.
    geo.Long = Float(Element(node, 0), member);
    geo.Lat = Float(Element(node, 1), member);
  }
  return geo;
}

TTwitterPlaceData TTwitterParser::Reader::Place(const Node& node) {
  TTwitterPlaceData place;
  if (node.IsNull()) return place;
  place.HasPlace = true;
  std::array<Node, plCount> m{};
  kPlaceMembers.Collect(node, m);
  Text(m[plType], place.PlaceType);
  Text(m[plCountryCode], place.CountryCode);
  Text(m[plUrl], place.URL);
  place.BoundingBox = BoundingBox(m[plBoundingBox]);
  Text(m[plFullName], place.FullName);
  Text(m[plName], place.Name);
  Text(m[plCountry], place.Country);
  Text(m[plId], place.ID);
  return place;
}

TTwitterRect TTwitterParser::Reader::BoundingBox(const Node& node) {
  TTwitterRect box;
  if (node.IsNull()) return box;
  // A polygon: ring 0 holds corners of (longitude, latitude).
  const Node ring = Element(Member(node, "coordinates"), 0);
  const Node corner0 = Element(ring, 0);
  const Node corner1 = Element(ring, 1);
  const Node corner2 = Element(ring, 2);
  const Node left = Element(corner0, 0);
  const Node right = Element(corner1, 0);
  const Node bottom = Element(corner2, 1);
  if (!left.present || !right.present || !bottom.present) return box;
  box.Left = Float(left, "bounding_box");
  box.Top = Float(Element(corner0, 1), "bounding_box");
  box.Right = Float(right, "bounding_box");
  box.Bottom = Float(bottom, "bounding_box");
  return box;
}

namespace {

// What a parse works in, made for it and freed with it. The program reads a few answers a
// minute; a parser kept between them would hold about 13 bytes per byte of the last answer for
// nothing. Each parse owning its buffers also lets a timeline callback parse again.
class TParseScope {
 public:
  TParseScope() { RefreshZone(); }
  TParseScope(const TParseScope&) = delete;
  TParseScope& operator=(const TParseScope&) = delete;

  // The root, or absent when the text is not JSON (error then holds why).
  Node Parse(std::string_view text, simdjson::error_code& error) {
    dom::element root;
    error = FJson.parse(text.data(), text.size(), true).get(root);
    if (error != simdjson::SUCCESS) return {};
    return {root, true};
  }

  std::vector<dom::element>& Elements() { return FElements; }

 private:
  dom::parser FJson;
  std::vector<dom::element> FElements;  // a timeline's tweets, to deliver them in reverse
};

[[noreturn]] void ThrowNotJson(simdjson::error_code error) {
  throw ETwitterParseError(std::string("the response is not JSON: ") +
                           simdjson::error_message(error));
}

}  // namespace

TTwitterParser::TTwitterParser() = default;
TTwitterParser::~TTwitterParser() = default;

TTwitterTimelineProblems TTwitterParser::ParseTimeline(
    std::string_view AData, const TTwitterAsyncTimelineEvent& AOnAsyncTimeline,
    TTwitterTimelines ATimeline) {
  TParseScope scope;
  simdjson::error_code error{};
  const Node root = scope.Parse(AData, error);
  if (!root.present) ThrowNotJson(error);
  TTwitterTimelineProblems problems;
  if (root.IsObject()) {
    if (dom::object(root.value).size() == 0) return problems;
    throw ETwitterConvertError("the timeline is an object, not an array of tweets");
  }
  if (!root.IsArray()) return problems;
  // Newest first in the response; deliver oldest first.
  std::vector<dom::element>& elements = scope.Elements();
  elements.clear();
  for (const dom::element element : dom::array(root.value)) elements.push_back(element);
  for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
    const Node node{*it, true};
    auto tweet = Reader::TimelineRecord(node, problems);
    if (!tweet && !node.IsNull()) continue;  // left out, not a null element
    if (AOnAsyncTimeline) AOnAsyncTimeline(ATimeline, std::move(tweet));
  }
  return problems;
}

std::unique_ptr<TTwitterTweet> TTwitterParser::ParseTweet(std::string_view AData) {
  TParseScope scope;
  simdjson::error_code error{};
  const Node root = scope.Parse(AData, error);
  return Reader::TweetNode(root);
}

std::unique_ptr<TTwitterUser> TTwitterParser::ParseUserInfo(std::string_view AData) {
  TParseScope scope;
  simdjson::error_code error{};
  const Node root = scope.Parse(AData, error);
  return Reader::UserNode(root);
}

TTwitterRateLimitData TTwitterParser::ParseRateLimit(std::string_view AData) {
  TParseScope scope;
  simdjson::error_code error{};
  const Node root = scope.Parse(AData, error);
  if (!root.present) ThrowNotJson(error);
  TTwitterRateLimitData data;
  data.HourlyLimit = Int32(Member(root, "hourly_limit"), "hourly_limit");

  const Node reset = Member(root, "reset_time");
  if (!reset.present || !reset.value.is_string()) {
    ThrowConvert("reset_time", reset.present ? Shown(reset.value) : "nothing", "a date");
  }
  const TDateTimeParts parts =
      ParseDateParts(reset.value.get_string().value_unsafe(), "reset_time");
  const TDateTime resetUtc =
      EncodeDateTime(parts.Year, parts.Month, parts.Day, parts.Hour, parts.Minute, parts.Second, 0);
  data.ResetTime = UTCToLocalAsRead(resetUtc);
  // Measured between two instants rather than two wall-clock readings, so that a change of
  // daylight saving in between does not shift it by an hour.
  const double seconds =
      std::nearbyint(static_cast<double>(DateTimeToUnix(resetUtc)) - NowUnixSeconds());
  if (seconds < std::numeric_limits<std::int32_t>::min() ||
      seconds > std::numeric_limits<std::int32_t>::max()) {
    ThrowRange("reset_time", Shown(reset.value), "a 32-bit count of seconds");
  }
  data.ResetInSeconds = static_cast<std::int32_t>(seconds);

  data.RemainingHits = Int32(Member(root, "remaining_hits"), "remaining_hits");
  return data;
}

std::optional<TTwitterFriendIDs> TTwitterParser::ParseFriends(std::string_view AData) {
  TParseScope scope;
  simdjson::error_code error{};
  const Node root = scope.Parse(AData, error);
  if (!root.present) ThrowNotJson(error);
  const Node ids = root.IsArray() ? root : Member(root, "ids");
  if (ids.IsNull()) return std::nullopt;
  TTwitterFriendIDs list;
  list.reserve(Count(ids));
  ForEachElement(ids, [&](const Node& element) { list.push_back(Int32(element, "ids")); });
  return list;
}

}  // namespace quillory
