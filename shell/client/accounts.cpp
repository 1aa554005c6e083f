/*
 * Builds the tray's account records from their stored text and the captions shown for them.
 * FromText starts with the whole text as both identity and screen name, then takes the screen name
 * and host from TTwitterAccount::Parse; a text that fails to parse keeps those defaults.
 */
#include "accounts.h"

#include <exception>

#include "Twitter_Server.h"
#include "translate.h"

namespace quillory::shell {

TAccount TAccount::FromText(const std::string& AText, bool AActive) {
  TAccount account{AText, AActive, AText, {}};
  try {
    const TTwitterAccount parsed = TTwitterAccount::Parse(AText);
    account.ScreenName = parsed.Name;
    // An empty parsed server leaves Host empty, which the captions read as the deployment's own
    // service.
    if (!parsed.Server.empty()) account.Host = ServerHostId(parsed.Server);
  } catch (const std::exception&) {
    // Listed as stored, so that it can still be removed.
  }
  return account;
}

QString AccountCaption(const TAccount& AAccount) {
  const QString name = QString::fromStdString(AAccount.ScreenName);
  if (AAccount.Host.empty()) return name;
  return QTr("%1 at %2").arg(name, QString::fromStdString(AAccount.Host));
}

QString ToAccountCaption(const TAccount& AAccount) {
  const QString name = QString::fromStdString(AAccount.ScreenName);
  if (AAccount.Host.empty()) return QTr("to @%1").arg(name);
  return QTr("to @%1 at %2").arg(name, QString::fromStdString(AAccount.Host));
}

}  // namespace quillory::shell
