// New tweets as desktop notifications: the desktop's notification service
// (org.freedesktop.Notifications on the session bus), reached through QtDBus without waiting on
// it. A notification carries the author's name (and the account the tweet came to, where that is
// told) as its summary and the tweet's text as its body (escaped where the server reads markup),
// the author's picture, and, where the server shows actions, favourite, retweet, reply and the
// author's page, acting on that notification's tweet. A tweet that mentions the user is of normal
// urgency, everything else low. Tweets that arrive together are shown as every mention, the newest
// few others and one summary of the rest.
#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <vector>

#include "tweet_card_data.h"

namespace quillory::shell {

class TDesktopNotifications : public QObject {
  Q_OBJECT
 public:
  // At most this many tweets of one arrival get a notification of their own, mentions excepted:
  // each of those always gets one.
  static constexpr int kBurst = 3;
  // Tweets that arrive within this time of each other count as one arrival.
  static constexpr int kGatherMs = 150;

  struct TActions {
    std::function<void(const TTweetCardData&)> Favorite, Retweet, Reply, Open;
  };

  explicit TDesktopNotifications(QObject* AParent = nullptr);
  ~TDesktopNotifications() override;

  // Asks the server what it can do; AAnswered(true) once it has said, false when none answers.
  void Probe(std::function<void(bool)> AAnswered);
  bool Answered() const { return FAnswered; }
  const QStringList& Capabilities() const { return FCapabilities; }

  // Queues a tweet; the arrival it belongs to is shown once no further tweet follows soon.
  void Show(const TTweetCardData& ATweet);
  // Shows what is queued now.
  void Flush();
  // One notification summing up tweets not shown; its "Show" calls AShow.
  void ShowDigest(const QString& AText, std::function<void()> AShow);

  TActions Actions;

 private:
  // ADigestShow: the notification is a digest with this "Show". Of normal urgency only for a
  // tweet that mentions the user.
  void Notify(const QString& ASummary, const QString& ABody, const QImage& APicture,
              const QStringList& AActions, const TTweetCardData* ATweet,
              std::function<void()> ADigestShow = nullptr);

 private slots:
  void ActionInvoked(uint AId, const QString& AKey);
  void Closed(uint AId, uint AReason);

 private:
  QStringList FCapabilities;
  bool FAnswered = false;
  std::vector<TTweetCardData> FQueue;
  QTimer FGather;
  // The tweets of this program's notifications that are still open, by notification id.
  QHash<uint, TTweetCardData> FOpen;
  // The open digests' "Show", by notification id.
  QHash<uint, std::function<void()>> FDigests;
};

// How long a program without a tray waits for the notification service to answer.
inline constexpr int kNotificationWaitMs = 5000;

// Waits up to AWaitMs, while events go on, for the notification service to answer; true if it
// did.
bool WaitForNotificationService(int AWaitMs);

}  // namespace quillory::shell
