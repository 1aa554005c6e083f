/*
 * Finds links, hashtags and mentions in a UTF-8 status in one pass over its code points.
 * codePoints decodes the text into code points paired with their byte offsets, so every span found
 * can be given both as code-point indices and as byte offsets. A candidate counts only at the
 * start of the text or after a non-word character, and once an entity is taken the scan resumes
 * after it.
 */
#include "entities.h"

#include "text.h"

namespace sandbox {

namespace {

bool isWordChar(std::uint32_t cp) {
  // ASCII letters, digits and underscore, plus code points U+00C0 to U+1FFF except the
  // multiplication and division signs.
  return (cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') ||
         cp == '_' || (cp >= 0xC0 && cp < 0x2000 && cp != 0xD7 && cp != 0xF7);
}

struct CodePoint {
  std::uint32_t cp;
  std::size_t byte;  // offset in the UTF-8 text
};

std::vector<CodePoint> codePoints(std::string_view text) {
  std::vector<CodePoint> out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    // The loop relies on nextCodePoint moving i past the character it decodes.
    out.push_back({nextCodePoint(text, i), at});
  }
  return out;
}

}  // namespace

Entities scanEntities(std::string_view text) {
  const std::vector<CodePoint> cps = codePoints(text);
  auto span = [&](std::size_t from, std::size_t to) {
    // An entity running to the end of the text ends at byte text.size(), since there is no
    // following code point to take the offset from.
    return EntitySpan{from, to, cps[from].byte, to < cps.size() ? cps[to].byte : text.size()};
  };
  Entities found;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const bool boundary = i == 0 || !isWordChar(cps[i - 1].cp);
    if (cps[i].cp == 'h' && boundary) {
      const std::string_view rest = text.substr(cps[i].byte);
      // rfind with position 0 is a starts-with test for either scheme.
      if (rest.rfind("http://", 0) == 0 || rest.rfind("https://", 0) == 0) {
        std::size_t j = i;
        while (j < cps.size() && cps[j].cp > ' ' && cps[j].cp < 0x80) ++j;
        // Trailing punctuation ends a sentence, not the link.
        while (j > i && (cps[j - 1].cp == '.' || cps[j - 1].cp == ',' || cps[j - 1].cp == '!' ||
                         cps[j - 1].cp == '?' || cps[j - 1].cp == ')')) {
          // The scheme's ':' and '/' are never trimmed, so j stays above i.
          --j;
        }
        found.urls.push_back(span(i, j));
        i = j - 1;
        continue;
      }
    }
    if ((cps[i].cp == '#' || cps[i].cp == '@') && boundary) {
      const bool isTag = cps[i].cp == '#';
      std::size_t j = i + 1;
      while (j < cps.size() && (isTag ? isWordChar(cps[j].cp) : isScreenNameChar(cps[j].cp))) ++j;
      // A lone '#' or '@' is no entity; a mention longer than 20 characters is dropped and
      // scanning goes on at the next code point.
      if (j > i + 1 && (isTag || j - i - 1 <= 20)) {
        (isTag ? found.tags : found.mentions).push_back(span(i, j));
        i = j - 1;
      }
    }
  }
  return found;
}

}  // namespace sandbox
