/*
 * Sends new tweets to the desktop notification server over the session D-Bus. Show queues a card
 * and restarts a single-shot timer, so tweets that arrive close together go out in one Flush.
 * Flush gives each mention and a limited number of the newest other tweets a notification of their
 * own, and counts the rest in one. Notify posts asynchronously and, once the server returns an id,
 * remembers the tweet or digest callback under it. ActionInvoked looks up that id, and
 * NotificationClosed forgets it. The capabilities from Probe decide whether actions and escaped
 * markup are sent.
 */
#include "notifications.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEventLoop>
#include <QImage>
#include <algorithm>

#include "icons.h"
#include "translate.h"

namespace quillory::shell {

namespace {
const char kService[] = "org.freedesktop.Notifications";
const char kPath[] = "/org/freedesktop/Notifications";
const char kInterface[] = "org.freedesktop.Notifications";
// The side of the square the author's picture is scaled to fit, in pixels.
constexpr int kPictureSize = 48;
// Open notifications remembered for their actions; beyond this many, one is forgotten for each
// new one.
constexpr qsizetype kRemembered = 200;
// The "urgency" hint's values (a byte).
constexpr uchar kLowUrgency = 0;
// Mentions get normal urgency; other tweets, the count and digests get low.
constexpr uchar kNormalUrgency = 1;

// The "image-data" hint: (iiibiiay) width, height, rowstride, alpha, bits per sample, channels
// and the RGBA bytes.
struct TImageData {
  // Any format; the marshaller converts it before writing.
  QImage Image;
};

QDBusArgument& operator<<(QDBusArgument& AOut, const TImageData& AData) {
  // Converted so that the 8 bits per sample and 4 channels written below match the bytes. The
  // rowstride comes from the converted image, so any padding at the end of each line is described
  // correctly.
  const QImage image = AData.Image.convertToFormat(QImage::Format_RGBA8888);
  AOut.beginStructure();
  AOut << image.width() << image.height() << static_cast<int>(image.bytesPerLine()) << true << 8
       << 4
       << QByteArray(reinterpret_cast<const char*>(image.constBits()),
                     static_cast<qsizetype>(image.sizeInBytes()));
  AOut.endStructure();
  return AOut;
}

// qDBusRegisterMetaType needs a reader as well; these hints are only sent, so it reads nothing.
const QDBusArgument& operator>>(const QDBusArgument& AIn, TImageData&) { return AIn; }

QImage AuthorPicture(const TTweetCardData& ATweet) {
  QImage picture;
  // A failed load, like an empty path, leaves the image null and falls back to the built-in
  // avatar.
  if (!ATweet.Picture.isEmpty()) picture.load(ATweet.Picture);
  if (picture.isNull()) picture = BuiltInPicture(QStringLiteral("avatar.png")).toImage();
  // Aspect ratio is kept: a 96×64 picture becomes 48×32.
  return picture.scaled(kPictureSize, kPictureSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The author, and the account the tweet came to where there are several.
QString Summary(const TTweetCardData& ATweet) {
  const QString author = QString::fromStdString(ATweet.Name);
  // Without an account label the title is the author's name alone.
  if (ATweet.To.isEmpty()) return author;
  // TRANSLATORS: a notification's title: the author, then the account the tweet came to
  // ("to @alice at social.example").
  return QTr("%1 (%2)").arg(author, ATweet.To);
}

QDBusMessage Call(const char* AMethod) {
  return QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                        QString::fromLatin1(kInterface),
                                        QString::fromLatin1(AMethod));
}
}  // namespace

}  // namespace quillory::shell

Q_DECLARE_METATYPE(quillory::shell::TImageData)

namespace quillory::shell {

TDesktopNotifications::TDesktopNotifications(QObject* AParent) : QObject(AParent) {
  // Must be registered before any TImageData is put in a QVariant for the bus.
  qDBusRegisterMetaType<TImageData>();
  // Each Show restarts this timer, so a burst is flushed kGatherMs after its last tweet.
  FGather.setSingleShot(true);
  FGather.setInterval(kGatherMs);
  connect(&FGather, &QTimer::timeout, this, &TDesktopNotifications::Flush);
  QDBusConnection bus = QDBusConnection::sessionBus();
  // These signals also come for other programs' notifications; the slots only act on remembered
  // ids.
  bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
              QString::fromLatin1(kInterface), QStringLiteral("ActionInvoked"), this,
              SLOT(ActionInvoked(uint, QString)));
  bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
              QString::fromLatin1(kInterface), QStringLiteral("NotificationClosed"), this,
              SLOT(Closed(uint, uint)));
}

TDesktopNotifications::~TDesktopNotifications() = default;

void TDesktopNotifications::Probe(std::function<void(bool)> AAnswered) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Without a session bus the answer is given at once, before Probe returns.
  if (!bus.isConnected()) {
    AAnswered(false);
    return;
  }
  auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(Call("GetCapabilities")), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this,
          [this, AAnswered = std::move(AAnswered)](QDBusPendingCallWatcher* ACall) {
            const QDBusPendingReply<QStringList> reply = *ACall;
            // A failed call leaves FCapabilities as they were; with none, Flush sends no actions
            // and plain text.
            FAnswered = reply.isValid();
            if (FAnswered) FCapabilities = reply.value();
            ACall->deleteLater();
            AAnswered(FAnswered);
          });
}

void TDesktopNotifications::Show(const TTweetCardData& ATweet) {
  // A copy goes into the queue, so the caller may drop its own.
  FQueue.push_back(ATweet);
  FGather.start();
}

void TDesktopNotifications::Flush() {
  // ShowDigest also calls Flush directly while the timer may still be running.
  FGather.stop();
  std::vector<TTweetCardData> tweets;
  tweets.swap(FQueue);
  const bool markup = FCapabilities.contains(QStringLiteral("body-markup"));
  QStringList actions;
  if (FCapabilities.contains(QStringLiteral("actions"))) {
    actions = {
        QStringLiteral("favorite"), QTr("Favorite"), QStringLiteral("retweet"), QTr("Retweet"),
        QStringLiteral("reply"),    QTr("Reply"),    QStringLiteral("open"),    QTr("Open")};
  }
  // Every mention, and the newest others while the few places last; older ones beyond them are
  // only counted. The newest last, as the cards stack them.
  const auto mentions = static_cast<std::size_t>(std::count_if(
      tweets.begin(), tweets.end(), [](const auto& ATweet) { return ATweet.Mention; }));
  // Example with kBurst 3 and six tweets, one of them a mention: places is 2, so the mention and
  // the two newest other tweets are shown, and the three left are counted. With as many mentions
  // as kBurst or more, places is 0.
  std::size_t places = kBurst > mentions ? kBurst - mentions : 0;
  std::vector<bool> own(tweets.size());
  // Walks from the back, the newest end, so the places go to the newest tweets.
  for (std::size_t i = tweets.size(); i-- > 0;) {
    if (tweets[i].Mention) {
      own[i] = true;
    } else if (places > 0) {
      own[i] = true;
      --places;
    }
  }
  const auto more = static_cast<std::size_t>(std::count(own.begin(), own.end(), false));
  if (more > 0) {
    const QString text = QTrN("%1 more new tweet", "%1 more new tweets", more).arg(more);
    // No tweet is passed: the count has no actions to remember and gets low urgency. It is sent
    // before the tweets, so they stack above it.
    Notify(QStringLiteral("Quillory"), text, QImage(), {}, nullptr);
  }
  for (std::size_t i = 0; i < tweets.size(); ++i) {
    if (!own[i]) continue;
    const TTweetCardData& tweet = tweets[i];
    // The service's text is never read as markup.
    const QString text = QString::fromStdString(tweet.Msg);
    // With markup, escaping makes "&" or "<" in a tweet show as written.
    Notify(Summary(tweet), markup ? text.toHtmlEscaped() : text, AuthorPicture(tweet), actions,
           &tweet);
  }
}

void TDesktopNotifications::Notify(const QString& ASummary, const QString& ABody,
                                   const QImage& APicture, const QStringList& AActions,
                                   const TTweetCardData* ATweet,
                                   std::function<void()> ADigestShow) {
  QVariantMap hints;
  if (!APicture.isNull())
    hints.insert(QStringLiteral("image-data"), QVariant::fromValue(TImageData{APicture}));
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("larkspur"));
  // Servers that know no urgency ignore it; the hint is a byte on the bus.
  hints.insert(
      QStringLiteral("urgency"),
      QVariant::fromValue<uchar>(ATweet && ATweet->Mention ? kNormalUrgency : kLowUrgency));
  QDBusMessage call = Call("Notify");
  // By the notification specification: app name, 0 to replace no earlier notification, icon,
  // summary, body, actions, hints, and -1 for the server's default timeout.
  call << QStringLiteral("Quillory") << 0u << QStringLiteral("larkspur") << ASummary << ABody
       << AActions << hints << -1;
  auto* pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
  // Copied because the caller's card, an element of Flush's local vector, is gone before the reply
  // arrives.
  std::optional<TTweetCardData> tweet;
  if (ATweet) tweet = *ATweet;
  connect(pending, &QDBusPendingCallWatcher::finished, this,
          [this, tweet, show = std::move(ADigestShow)](QDBusPendingCallWatcher* ACall) {
            const QDBusPendingReply<uint> reply = *ACall;
            ACall->deleteLater();
            if (!reply.isValid()) return;
            if (show) {
              // Drops the first entry in the map's order to keep at most kRemembered.
              if (FDigests.size() >= kRemembered) FDigests.erase(FDigests.begin());
              FDigests.insert(reply.value(), show);
            }
            if (!tweet) return;
            if (FOpen.size() >= kRemembered) FOpen.erase(FOpen.begin());
            FOpen.insert(reply.value(), *tweet);
          });
}

void TDesktopNotifications::ShowDigest(const QString& AText, std::function<void()> AShow) {
  // The tweets before it first, so that the digest is the newest notification.
  Flush();
  QStringList actions;
  if (FCapabilities.contains(QStringLiteral("actions"))) {
    actions = {QStringLiteral("show"), QTr("Show")};
  }
  const bool markup = FCapabilities.contains(QStringLiteral("body-markup"));
  Notify(QStringLiteral("Quillory"), markup ? AText.toHtmlEscaped() : AText, QImage(), actions,
         nullptr, std::move(AShow));
}

void TDesktopNotifications::ActionInvoked(uint AId, const QString& AKey) {
  // Other programs' notifications send the same signal.
  if (const auto digest = FDigests.constFind(AId); digest != FDigests.constEnd()) {
    // Any other key on a digest is ignored.
    if (AKey == QLatin1String("show")) (*digest)();
    return;
  }
  const auto found = FOpen.constFind(AId);
  if (found == FOpen.constEnd()) return;
  // A copy, so the action never holds a reference into FOpen.
  const TTweetCardData tweet = *found;
  const std::function<void(const TTweetCardData&)>* action =
      AKey == QLatin1String("favorite")  ? &Actions.Favorite
      : AKey == QLatin1String("retweet") ? &Actions.Retweet
      : AKey == QLatin1String("reply")   ? &Actions.Reply
      : AKey == QLatin1String("open")    ? &Actions.Open
                                         : nullptr;
  // An unknown key, such as a plain click's "default", or an unset action does nothing.
  if (action && *action) (*action)(tweet);
}

void TDesktopNotifications::Closed(uint AId, uint) {
  // Removing an id that either map lacks does nothing.
  FOpen.remove(AId);
  FDigests.remove(AId);
}

bool WaitForNotificationService(int AWaitMs) {
  // A temporary instance; its watcher is its child and is destroyed with it on return.
  TDesktopNotifications probe;
  QEventLoop loop;
  // On timeout the loop quits with answered still false.
  QTimer::singleShot(AWaitMs, &loop, &QEventLoop::quit);
  bool answered = false;
  bool done = false;
  // A reply after the timeout finds the probe and its watcher destroyed, so this never writes to
  // the finished function's locals.
  probe.Probe([&](bool AOk) {
    answered = AOk;
    done = true;
    loop.quit();
  });
  // Without a bus the answer comes at once, before the loop would run.
  if (!done) loop.exec();
  return answered;
}

}  // namespace quillory::shell
