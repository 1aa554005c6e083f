#include "link_text.h"

#include <QDesktopServices>
#include <array>

namespace quillory::shell {

namespace {

// The beginnings that make an address, compared without regard to case.
constexpr std::array<QLatin1StringView, 5> kPrefixes{
    QLatin1StringView("http://"), QLatin1StringView("https://"), QLatin1StringView("ftp://"),
    QLatin1StringView("mailto:"), QLatin1StringView("www.")};

qsizetype PrefixAt(const QString& text, qsizetype at) {
  const QStringView rest = QStringView(text).mid(at);
  for (const QLatin1StringView prefix : kPrefixes) {
    if (rest.startsWith(prefix, Qt::CaseInsensitive)) return prefix.size();
  }
  return 0;
}

// An ASCII letter, digit or underscore, "@" or ".": an address does not start in the middle of
// a word, a mail address or a host name. Other scripts may run straight into an address, as
// Japanese text does.
bool JoinsPrevious(const QString& text, qsizetype at) {
  if (at == 0) return false;
  const char16_t before = text.at(at - 1).unicode();
  return (before >= u'a' && before <= u'z') || (before >= u'A' && before <= u'Z') ||
         (before >= u'0' && before <= u'9') || before == u'_' || before == u'@' || before == u'.';
}

// What ends an address: ASCII blanks and line breaks, angle brackets and double quotes.
bool EndsAddress(QChar c) {
  return c == u' ' || (c >= u'\t' && c <= u'\r') || c == u'<' || c == u'>' || c == u'"';
}

// Punctuation that ends a sentence rather than an address.
bool IsTrailingPunctuation(QChar c) { return QStringLiteral(".,;:!?'\")]}").contains(c); }

}  // namespace

QList<LinkRange> FindLinks(const QString& text) {
  QList<LinkRange> links;
  qsizetype at = 0;
  while (at < text.size()) {
    const qsizetype prefix = PrefixAt(text, at);
    qsizetype end = at + prefix;
    while (prefix > 0 && end < text.size() && !EndsAddress(text.at(end))) ++end;
    // A bare beginning ("http://" then a blank) is no address.
    if (prefix == 0 || end == at + prefix || JoinsPrevious(text, at)) {
      ++at;
      continue;
    }
    qsizetype length = end - at;
    while (length > 0 && IsTrailingPunctuation(text.at(at + length - 1))) --length;
    if (LinkTarget(text.mid(at, length)).isValid()) {
      links.append({static_cast<int>(at), static_cast<int>(length)});
    }
    at = end;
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
  if (scheme == QLatin1String("mailto") && url.path().size() > 0) return url;
  return {};
}

bool OpenLink(const QString& linkText) {
  const QUrl url = LinkTarget(linkText);
  if (!url.isValid()) return false;
  return QDesktopServices::openUrl(url);
}

}  // namespace quillory::shell
