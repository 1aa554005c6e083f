// The shell's texts in the user's language: QTr("English text") through the program's one
// catalogue (platform/messages.h), with .arg() for the values.
#pragma once

#include <QString>

#include "messages.h"

namespace quillory::shell {

inline QString QTr(const char* AMessage) { return QString::fromUtf8(quillory::Tr(AMessage)); }

inline QString QTrN(const char* ASingular, const char* APlural, unsigned long ACount) {
  return QString::fromUtf8(quillory::TrN(ASingular, APlural, ACount));
}

}  // namespace quillory::shell
