// The shell's translatable texts. (Pass-through until the catalogues are wired in.)
#pragma once

#include <QString>

namespace quillory::shell {

inline QString QTr(const char* AMessage) { return QString::fromUtf8(AMessage); }

inline QString QTrN(const char* ASingular, const char* APlural, unsigned long ACount) {
  return QString::fromUtf8(ACount == 1 ? ASingular : APlural);
}

}  // namespace quillory::shell
