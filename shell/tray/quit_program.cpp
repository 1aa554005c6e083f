#include "quit_program.h"

#include <QCoreApplication>
#include <QTimer>

namespace quillory::shell {

void QuitProgram() {
  QCoreApplication::exit(0);
  // Reaches a main loop that has not started yet; a running one has ended before this fires.
  QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
}

}  // namespace quillory::shell
