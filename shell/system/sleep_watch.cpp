/*
 * Holds a logind delay inhibitor while awake and turns PrepareForSleep into the Sleeping and Woke
 * signals. Start asks for the inhibitor without waiting. ReadyToSleep drops it once the program
 * has stopped, which lets the sleep go ahead, and waking asks for a new one. FAsking keeps a
 * second request from starting while one is still pending.
 */
#include "sleep_watch.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "translate.h"

namespace quillory::shell {
namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");

}  // namespace

TSleepWatch::TSleepWatch(QObject* AParent) : QObject(AParent) {}

bool TSleepWatch::Subscribe(QDBusConnection& ABus, TSleepWatch* AWatch) {
  return ABus.connect(kService, kPath, kInterface, QStringLiteral("PrepareForSleep"), AWatch,
                      SLOT(PrepareForSleep(bool)));
}

void TSleepWatch::Start(const QDBusConnection& ABus) {
  FBus = ABus;
  TakeInhibitor();
}

void TSleepWatch::TakeInhibitor() {
  // At most one request is in flight, and none while a descriptor is held, so repeated wakes never
  // stack inhibitors.
  if (FAsking || FInhibitor.isValid()) return;
  FAsking = true;
  QDBusMessage ask =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
  ask << QStringLiteral("sleep") << QCoreApplication::applicationName()
      << QTr("Stopping a poll before the computer sleeps") << QStringLiteral("delay");
  auto* pending = new QDBusPendingCallWatcher(FBus.asyncCall(ask), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* AW) {
    AW->deleteLater();
    FAsking = false;
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *AW;
    // Asleep meanwhile: the next wake takes it again. No logind: no inhibitor, nothing waits.
    if (reply.isError() || FAsleep) return;
    FInhibitor = reply.value();
  });
}

void TSleepWatch::PrepareForSleep(bool AStart) {
  // A repeated value changes nothing, so Sleeping and Woke always alternate.
  if (AStart == FAsleep) return;
  FAsleep = AStart;
  if (FAsleep) {
    emit Sleeping();
  } else {
    // The new inhibitor is requested before Woke is emitted, so the request is already pending
    // when handlers run.
    TakeInhibitor();
    emit Woke();
  }
}

void TSleepWatch::ReadyToSleep() {
  // Closing the descriptor tells logind.
  if (FAsleep) FInhibitor = QDBusUnixFileDescriptor();
}

}  // namespace quillory::shell
