// Links in a text: which ranges are addresses, and which of them may be opened. Only web, ftp
// and mail addresses count; "www." addresses open as http. Anything else is plain text.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace quillory::shell {

struct LinkRange {
  int start = 0;  // in UTF-16 code units of the text
  int length = 0;
};

QList<LinkRange> FindLinks(const QString& text);

// The address a link text opens, or an invalid QUrl when the text is no openable link.
QUrl LinkTarget(const QString& linkText);

// Opens an openable link with the desktop's default handler; other text is ignored.
bool OpenLink(const QString& linkText);

}  // namespace quillory::shell
