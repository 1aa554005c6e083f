// Link detection in tweet texts: every range found lies inside the text, ranges do not overlap,
// and each found link resolves to an openable address or to none, without fault.
#include <cstdio>
#include <cstdlib>

#include "link_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  int end = 0;
  for (const quillory::shell::LinkRange& link : quillory::shell::FindLinks(text)) {
    if (link.start < end || link.length <= 0 || link.start + link.length > text.size()) {
      std::fprintf(stderr, "link range %d+%d outside the text or overlapping\n", link.start,
                   link.length);
      std::abort();
    }
    end = link.start + link.length;
    if (!quillory::shell::LinkTarget(text.mid(link.start, link.length)).isValid()) {
      std::fprintf(stderr, "a link was found that opens nothing\n");
      std::abort();
    }
  }
  (void)quillory::shell::LinkTarget(text);
  return 0;
}
