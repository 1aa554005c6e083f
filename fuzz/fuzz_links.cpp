// Link detection in tweet texts: every range found lies inside the text, ranges do not overlap,
// and each found link resolves to an openable address or to none, without fault.

#include "fuzz_check.h"
#include "link_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  int end = 0;
  for (const quillory::shell::LinkRange& link : quillory::shell::FindLinks(text)) {
    Require(link.start >= end && link.length > 0 && link.start + link.length <= text.size(),
            "link ranges lie inside the text, in order, without overlap");
    end = link.start + link.length;
    Require(quillory::shell::LinkTarget(text.mid(link.start, link.length)).isValid(),
            "every link found opens an address");
  }
  (void)quillory::shell::LinkTarget(text);
  return 0;
}
