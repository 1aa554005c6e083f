/*
 * Defines the program's four logging categories, each showing warnings by default, and installs
 * one sink for the client library's log. The sink maps the library's area to a category (HTTP,
 * sign-in, otherwise client) and its level to the matching Qt macro; lcTray receives nothing from
 * the library.
 */
#include "client_log.h"

#include "Twitter_Log.h"

namespace quillory::shell {

Q_LOGGING_CATEGORY(lcClient, "quillory.client", QtWarningMsg)
Q_LOGGING_CATEGORY(lcTray, "quillory.tray", QtWarningMsg)
Q_LOGGING_CATEGORY(lcHttp, "quillory.http", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSignIn, "quillory.signin", QtWarningMsg)

void RouteClientLog() {
  SetLogSink([](TLogLevel ALevel, std::string_view AArea, std::string_view AMessage) {
    const QLoggingCategory& category = AArea == kLogHTTP     ? lcHttp()
                                       : AArea == kLogSignIn ? lcSignIn()
                                                             : lcClient();
    // The message is converted with its explicit length, since a string_view need not end in a
    // terminator.
    const QString text =
        QString::fromUtf8(AMessage.data(), static_cast<qsizetype>(AMessage.size()));
    switch (ALevel) {
      case TLogLevel::Debug:
        qCDebug(category).noquote() << text;
        break;
      case TLogLevel::Info:
        qCInfo(category).noquote() << text;
        break;
      case TLogLevel::Warning:
        qCWarning(category).noquote() << text;
        break;
    }
  });
}

void LogVerbosely() { QLoggingCategory::setFilterRules(QStringLiteral("quillory.*=true")); }

}  // namespace quillory::shell
