#include "notifications.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEventLoop>
#include <QImage>

#include "icons.h"
#include "translate.h"

namespace quillory::shell {

namespace {
const char kService[] = "org.freedesktop.Notifications";
const char kPath[] = "/org/freedesktop/Notifications";
const char kInterface[] = "org.freedesktop.Notifications";
constexpr int kPictureSize = 48;
// Open notifications remembered for their actions; beyond this many, one is forgotten for each
// new one.
constexpr qsizetype kRemembered = 200;

// The "image-data" hint: (iiibiiay) width, height, rowstride, alpha, bits per sample, channels
// and the RGBA bytes.
struct TImageData {
  QImage Image;
};

QDBusArgument& operator<<(QDBusArgument& AOut, const TImageData& AData) {
  const QImage image = AData.Image.convertToFormat(QImage::Format_RGBA8888);
  AOut.beginStructure();
  AOut << image.width() << image.height() << static_cast<int>(image.bytesPerLine()) << true << 8
       << 4
       << QByteArray(reinterpret_cast<const char*>(image.constBits()),
                     static_cast<qsizetype>(image.sizeInBytes()));
  AOut.endStructure();
  return AOut;
}

const QDBusArgument& operator>>(const QDBusArgument& AIn, TImageData&) { return AIn; }

QImage AuthorPicture(const TTweetCardData& ATweet) {
  QImage picture;
  if (!ATweet.Picture.isEmpty()) picture.load(ATweet.Picture);
  if (picture.isNull()) picture = BuiltInPicture(QStringLiteral("avatar.png")).toImage();
  return picture.scaled(kPictureSize, kPictureSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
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
  qDBusRegisterMetaType<TImageData>();
  FGather.setSingleShot(true);
  FGather.setInterval(kGatherMs);
  connect(&FGather, &QTimer::timeout, this, &TDesktopNotifications::Flush);
  QDBusConnection bus = QDBusConnection::sessionBus();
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
  if (!bus.isConnected()) {
    AAnswered(false);
    return;
  }
  auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(Call("GetCapabilities")), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this,
          [this, AAnswered = std::move(AAnswered)](QDBusPendingCallWatcher* ACall) {
            const QDBusPendingReply<QStringList> reply = *ACall;
            FAnswered = reply.isValid();
            if (FAnswered) FCapabilities = reply.value();
            ACall->deleteLater();
            AAnswered(FAnswered);
          });
}

void TDesktopNotifications::Show(const TTweetCardData& ATweet) {
  FQueue.push_back(ATweet);
  FGather.start();
}

void TDesktopNotifications::Flush() {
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
  // The newest last, as the cards stack them; older ones beyond the few are only counted.
  const std::size_t shown = std::min<std::size_t>(tweets.size(), kBurst);
  const std::size_t more = tweets.size() - shown;
  if (more > 0) {
    const QString text = QTrN("%1 more new tweet", "%1 more new tweets", more).arg(more);
    Notify(QStringLiteral("Quillory"), text, QImage(), {}, nullptr);
  }
  for (std::size_t i = tweets.size() - shown; i < tweets.size(); ++i) {
    const TTweetCardData& tweet = tweets[i];
    // The service's text is never read as markup.
    const QString text = QString::fromStdString(tweet.Msg);
    Notify(QString::fromStdString(tweet.Name), markup ? text.toHtmlEscaped() : text,
           AuthorPicture(tweet), actions, &tweet);
  }
}

void TDesktopNotifications::Notify(const QString& ASummary, const QString& ABody,
                                   const QImage& APicture, const QStringList& AActions,
                                   const TTweetCardData* ATweet) {
  QVariantMap hints;
  if (!APicture.isNull())
    hints.insert(QStringLiteral("image-data"), QVariant::fromValue(TImageData{APicture}));
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("larkspur"));
  QDBusMessage call = Call("Notify");
  call << QStringLiteral("Quillory") << 0u << QStringLiteral("larkspur") << ASummary << ABody
       << AActions << hints << -1;
  auto* pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
  std::optional<TTweetCardData> tweet;
  if (ATweet) tweet = *ATweet;
  connect(pending, &QDBusPendingCallWatcher::finished, this,
          [this, tweet](QDBusPendingCallWatcher* ACall) {
            const QDBusPendingReply<uint> reply = *ACall;
            ACall->deleteLater();
            if (!reply.isValid() || !tweet) return;
            if (FOpen.size() >= kRemembered) FOpen.erase(FOpen.begin());
            FOpen.insert(reply.value(), *tweet);
          });
}

void TDesktopNotifications::ActionInvoked(uint AId, const QString& AKey) {
  // Other programs' notifications send the same signal.
  const auto found = FOpen.constFind(AId);
  if (found == FOpen.constEnd()) return;
  const TTweetCardData tweet = *found;
  const std::function<void(const TTweetCardData&)>* action =
      AKey == QLatin1String("favorite")  ? &Actions.Favorite
      : AKey == QLatin1String("retweet") ? &Actions.Retweet
      : AKey == QLatin1String("reply")   ? &Actions.Reply
      : AKey == QLatin1String("open")    ? &Actions.Open
                                         : nullptr;
  if (action && *action) (*action)(tweet);
}

void TDesktopNotifications::Closed(uint AId, uint) { FOpen.remove(AId); }

bool WaitForNotificationService(int AWaitMs) {
  TDesktopNotifications probe;
  QEventLoop loop;
  QTimer::singleShot(AWaitMs, &loop, &QEventLoop::quit);
  bool answered = false;
  bool done = false;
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
