// Text from the service, a file or an error is shown as it is, never read as markup: Qt guesses
// markup in labels, tool tips and message boxes unless told otherwise.
#pragma once

#include <QString>

class QWidget;

namespace quillory::shell {

// A tool tip that shows AText literally, line breaks kept; empty stays empty (no tip).
QString PlainToolTip(const QString& AText);

// A modal error box whose text is shown literally.
void ShowPlainError(QWidget* AParent, const QString& ATitle, const QString& AText);

}  // namespace quillory::shell
