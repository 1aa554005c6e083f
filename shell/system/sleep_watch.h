// The machine going to sleep and waking, as logind tells it on the system bus. While awake the
// watch holds a delay inhibitor, so that logind waits (a few seconds at most) until the program
// says it is ready: the poll in flight stopped cleanly. Without logind nothing is told.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

namespace quillory::shell {

class TSleepWatch : public QObject {
  Q_OBJECT
 public:
  explicit TSleepWatch(QObject* AParent = nullptr);

  // Any thread: logind's PrepareForSleep is told to AWatch from now on. Qt asks the bus who owns
  // the name meanwhile, and waits for the answer: never on the interface thread.
  static bool Subscribe(QDBusConnection& ABus, TSleepWatch* AWatch);
  // Interface thread, once subscribed: takes the inhibitor (without waiting).
  void Start(const QDBusConnection& ABus);

  // Releases the inhibitor after Sleeping: the machine may sleep now.
  void ReadyToSleep();
  // The delay inhibitor is held.
  bool Inhibiting() const { return FInhibitor.isValid(); }
  bool Asleep() const { return FAsleep; }

 signals:
  void Sleeping();
  void Woke();

 private slots:
  void PrepareForSleep(bool AStart);

 private:
  void TakeInhibitor();

  QDBusConnection FBus{QString()};
  QDBusUnixFileDescriptor FInhibitor;
  bool FAsleep = false;
  bool FAsking = false;
};

}  // namespace quillory::shell
