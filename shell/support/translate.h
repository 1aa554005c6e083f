// Pass-through until the translation system is in: every user-facing text goes through QTr.
#pragma once

#include <QString>

namespace quillory::shell {

inline QString QTr(const char* AMessage) { return QString::fromUtf8(AMessage); }
inline QString QTrN(const char* ASingular, const char* APlural, unsigned long ACount) {
  return QString::fromUtf8(ACount == 1 ? ASingular : APlural);
}

}  // namespace quillory::shell
