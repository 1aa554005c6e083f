#include "plain_text.h"

#include <QMessageBox>
#include <QTextDocument>

namespace quillory::shell {

QString PlainToolTip(const QString& AText) {
  if (AText.isEmpty()) return {};
  // Always markup, so that the escaped text is what is shown.
  return Qt::convertFromPlainText(AText, Qt::WhiteSpaceNormal);
}

void ShowPlainError(QWidget* AParent, const QString& ATitle, const QString& AText) {
  QMessageBox box(QMessageBox::Critical, ATitle, QString(), QMessageBox::Ok, AParent);
  box.setTextFormat(Qt::PlainText);
  box.setText(AText);
  box.exec();
}

}  // namespace quillory::shell
