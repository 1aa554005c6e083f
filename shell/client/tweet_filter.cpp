#include "tweet_filter.h"

#include <QTextBoundaryFinder>
#include <algorithm>

#include "Twitter_Data.h"
#include "Twitter_Timelines.h"

namespace quillory::shell {
namespace {

bool IsWordChar(QChar AChar) { return AChar.isLetterOrNumber() || AChar.isMark(); }

// Word boundaries are Unicode's (UAX #29, as Qt finds them): in Latin, Greek or Cyrillic text at
// blanks and punctuation, so "Bahn" is no word of "Bahnhof"; Han and Hiragana have one between
// every two characters and Katakana runs stay whole, so, without a dictionary, a muted "東京" is
// found in "東京タワー" (and in "東京都"): the best rule for text without spaces. A word that
// ends at a joint without a boundary ("Bahn's") still counts where the character beyond is no
// letter, digit or mark.
bool WholeAt(const QString& AText, QTextBoundaryFinder& AFinder, qsizetype AStart, qsizetype AEnd) {
  const auto edge = [&](qsizetype APos, qsizetype AOutside) {
    if (APos == 0 || APos == AText.size()) return true;
    if (!IsWordChar(AText[AOutside])) return true;
    AFinder.setPosition(APos);
    return AFinder.isAtBoundary();
  };
  return edge(AStart, AStart - 1) && edge(AEnd, AEnd);
}

// A screen name as compared: folded, without a leading "@".
QString FoldedName(const std::string& AName) {
  QString name = QString::fromStdString(AName).trimmed();
  if (name.startsWith(QLatin1Char('@'))) name.remove(0, 1);
  return TWordMatcher::Folded(name);
}

// The host of "host[:port][/path]", folded.
QString FoldedHost(const QString& AHost) {
  qsizetype end = AHost.size();
  for (const QChar stop : {QLatin1Char(':'), QLatin1Char('/')}) {
    const qsizetype at = AHost.indexOf(stop);
    if (at >= 0) end = std::min(end, at);
  }
  return AHost.left(end).toCaseFolded();
}

bool IsNameChar(QChar AChar) { return AChar.isLetterOrNumber() || AChar == QLatin1Char('_'); }

bool IsHostChar(QChar AChar) {
  return AChar.isLetterOrNumber() || AChar == QLatin1Char('.') || AChar == QLatin1Char('-');
}

}  // namespace

QString TWordMatcher::Folded(const QString& AText) {
  return AText.simplified()
      .normalized(QString::NormalizationForm_C)
      .toCaseFolded()
      .replace(QChar(0x00DF), QLatin1String("ss"));
}

TWordMatcher::TWordMatcher(const std::vector<std::string>& APhrases) {
  for (const std::string& phrase : APhrases) {
    QString folded = Folded(QString::fromStdString(phrase));
    if (!folded.isEmpty() && std::find(FPhrases.begin(), FPhrases.end(), folded) == FPhrases.end())
      FPhrases.push_back(std::move(folded));
  }
}

bool TWordMatcher::Matches(const std::string& AText) const {
  if (FPhrases.empty()) return false;
  const QString text = Folded(QString::fromStdString(AText));
  QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
  for (const QString& phrase : FPhrases) {
    for (qsizetype at = text.indexOf(phrase); at >= 0; at = text.indexOf(phrase, at + 1)) {
      if (WholeAt(text, finder, at, at + phrase.size())) return true;
    }
  }
  return false;
}

TTweetFilter::TTweetFilter(const TTweetFilters& AFilters)
    : FWords(AFilters.Settings.MutedWords),
      FHideRepeats(AFilters.Settings.HideRepeats),
      FHideRepliesToStrangers(AFilters.Settings.HideRepliesToStrangers) {
  for (const std::string& person : AFilters.Settings.MutedPeople) {
    if (QString name = FoldedName(person); !name.isEmpty()) FPeople.push_back(std::move(name));
  }
  for (const TMentionedAccount& account : AFilters.Accounts) {
    const QString name = FoldedName(account.ScreenName);
    if (name.isEmpty()) continue;
    FAccounts.push_back(
        {name.toStdString(), FoldedHost(QString::fromStdString(account.Host)).toStdString()});
  }
}

bool TTweetFilter::Muted(const quillory::TTwitterTweet& ATweet) const {
  const auto mutedName = [this](const std::string& AName) {
    if (AName.empty()) return false;
    const QString name = FoldedName(AName);
    return std::find(FPeople.begin(), FPeople.end(), name) != FPeople.end();
  };
  if (const quillory::TTwitterUser* author = ATweet.User();
      author && mutedName(author->ScreenName()))
    return true;
  if (const quillory::TTwitterRetweetedStatus* original = ATweet.RetweetedStatus();
      original && mutedName(original->ScreenName))
    return true;
  return FWords.Matches(ATweet.Msg());
}

bool TTweetFilter::Mentions(const quillory::TTwitterTweet& ATweet) const {
  if (FAccounts.empty()) return false;
  // A repeat names its original's author; that is credit, not a mention.
  QString credited;
  if (const quillory::TTwitterRetweetedStatus* original = ATweet.RetweetedStatus())
    credited = FoldedName(original->ScreenName);
  const auto polled = [&](const QString& AName, const QString* AHost) {
    if (AName.isEmpty() || AName == credited) return false;
    const std::string name = AName.toStdString();
    return std::any_of(FAccounts.begin(), FAccounts.end(), [&](const TMentionedAccount& AAccount) {
      if (AAccount.ScreenName != name) return false;
      return !AHost || AAccount.Host == AHost->toStdString();
    });
  };
  if (const quillory::TTwitterEntities* entities = ATweet.Entities()) {
    if (const quillory::TTwitterMentionsFactory* mentions = entities->Mentions()) {
      for (const quillory::TTwitterMention& mention : *mentions) {
        if (polled(FoldedName(mention.ScreenName), nullptr)) return true;
      }
    }
  }
  const QString text = QString::fromStdString(ATweet.Msg());
  for (qsizetype at = text.indexOf(QLatin1Char('@')); at >= 0;
       at = text.indexOf(QLatin1Char('@'), at + 1)) {
    // "@name" begins a word: not the middle of an address such as "a@b.example".
    if (at > 0 && (IsNameChar(text[at - 1]) || text[at - 1] == QLatin1Char('@'))) continue;
    qsizetype end = at + 1;
    while (end < text.size() && IsNameChar(text[end])) ++end;
    const QString name = TWordMatcher::Folded(text.mid(at + 1, end - at - 1));
    if (end < text.size() && text[end] == QLatin1Char('@')) {
      qsizetype hostEnd = end + 1;
      while (hostEnd < text.size() && IsHostChar(text[hostEnd])) ++hostEnd;
      // A sentence's full stop after the host is not part of it.
      while (hostEnd > end + 1 && text[hostEnd - 1] == QLatin1Char('.')) --hostEnd;
      const QString host = text.mid(end + 1, hostEnd - end - 1).toCaseFolded();
      if (!host.isEmpty()) {
        if (polled(name, &host)) return true;
        at = hostEnd - 1;
        continue;
      }
    }
    if (polled(name, nullptr)) return true;
  }
  return false;
}

TTweetVerdict TTweetFilter::Judge(const quillory::TTwitterTweet& ATweet,
                                  const TFilterContext& AContext) const {
  TTweetVerdict verdict;
  verdict.Mention = Mentions(ATweet);
  // Asked for by name or word, and already seen: hidden, mention or not.
  if (Muted(ATweet) || AContext.RepeatOfSeen) {
    verdict.Hidden = true;
    return verdict;
  }
  if (verdict.Mention) return verdict;
  if (FHideRepeats && ATweet.RetweetedStatus()) {
    verdict.Hidden = true;
  } else if (FHideRepliesToStrangers && AContext.Followed) {
    const std::int64_t to = ATweet.ReplyTo_UserID();
    verdict.Hidden = to != 0 && to != AContext.OwnID && !AContext.Followed->contains(to);
  }
  return verdict;
}

bool RepeatOfSeen(const quillory::TTwitterTweet& ATweet,
                  const quillory::TTwitterTimeline& ATimeline) {
  const quillory::TTwitterRetweetedStatus* original = ATweet.RetweetedStatus();
  if (!original) return false;
  if (ATimeline.FindTweet(original->ID)) return true;
  for (std::int32_t i = 0; i < ATimeline.TweetCount(); ++i) {
    const quillory::TTwitterTweet* other = ATimeline.Tweets(i);
    if (!other || other->ID() >= ATweet.ID()) continue;
    const quillory::TTwitterRetweetedStatus* repeated = other->RetweetedStatus();
    if (repeated && repeated->ID == original->ID) return true;
  }
  return false;
}

}  // namespace quillory::shell
