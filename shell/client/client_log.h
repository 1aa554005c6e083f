// The tray program's logging categories, and the client library's log routed into them. Written
// to standard error; quiet by default except warnings, every level with --verbose or with
// QT_LOGGING_RULES (e.g. "quillory.*.debug=true"), which has the last word.
#pragma once

#include <QLoggingCategory>

namespace quillory::shell {

// quillory.client: the client thread: sign-in, polls, actions, and every failure of them.
Q_DECLARE_LOGGING_CATEGORY(lcClient)
// quillory.tray: the tray's state: the error mark, pauses for the service's limit, suspend.
Q_DECLARE_LOGGING_CATEGORY(lcTray)
// quillory.http: the library's exchanges with the server (address without query, outcome).
Q_DECLARE_LOGGING_CATEGORY(lcHttp)
// quillory.signin: the library's sign-in and sign-out.
Q_DECLARE_LOGGING_CATEGORY(lcSignIn)

// Routes the client library's log into the categories above; idempotent. Called before the
// client thread starts.
void RouteClientLog();
// Every level of every category of the program (--verbose).
void LogVerbosely();

}  // namespace quillory::shell
