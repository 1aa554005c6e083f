/*
 * Finds web and mail addresses in plain text and turns them into URLs. FindLinks scans with a
 * case-insensitive pattern, trims sentence punctuation from the end of each match, and keeps a
 * range only when LinkTarget accepts it. OpenLink applies the same LinkTarget check before passing
 * the URL to the desktop.
 */
#include "link_text.h"

#include <QDesktopServices>
#include <QRegularExpression>

namespace quillory::shell {

namespace {

const QRegularExpression& LinkPattern() {
  static const QRegularExpression pattern(
      QStringLiteral(R"((?<![\w@.])(?:(?:https?|ftp)://|mailto:|www\.)[^\s<>"]+)"),
      QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

// Punctuation that ends a sentence rather than an address.
bool IsTrailingPunctuation(QChar c) { return QStringLiteral(".,;:!?'\")]}").contains(c); }

}  // namespace

QList<LinkRange> FindLinks(const QString& text) {
  QList<LinkRange> links;
  auto it = LinkPattern().globalMatch(text);
  while (it.hasNext()) {
    const auto match = it.next();
    int start = static_cast<int>(match.capturedStart());
    int length = static_cast<int>(match.capturedLength());
    while (length > 0 && IsTrailingPunctuation(text.at(start + length - 1))) --length;
    const QString candidate = text.mid(start, length);
    if (LinkTarget(candidate).isValid()) links.append({start, length});
  }
  return links;
}

QUrl LinkTarget(const QString& linkText) {
  const QString text = linkText.trimmed();
  QString address = text;
  if (text.startsWith(QStringLiteral("www."), Qt::CaseInsensitive)) {
    address = QStringLiteral("http://") + text;
  }
  QUrl url(address, QUrl::StrictMode);
  if (!url.isValid()) return {};
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
      scheme == QLatin1String("ftp")) {
    if (url.host().isEmpty()) return {};
    return url;
  }
  // A mailto address is accepted only when it has a non-empty path.
  if (scheme == QLatin1String("mailto") && url.path().size() > 0) return url;
  return {};
}

bool OpenLink(const QString& linkText) {
  const QUrl url = LinkTarget(linkText);
  if (!url.isValid()) return false;
  return QDesktopServices::openUrl(url);
}

}  // namespace quillory::shell
