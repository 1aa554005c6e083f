// Qt's own texts (message box buttons, the colour picker, context menus) in the language the
// program's messages are shown in.
#pragma once

class QCoreApplication;

namespace quillory {

// Installs Qt's catalogues for MessagesLanguage() into AApp; nothing when the messages stay
// English or Qt has no catalogue for the language.
void InstallQtTranslations(QCoreApplication& AApp);

}  // namespace quillory
