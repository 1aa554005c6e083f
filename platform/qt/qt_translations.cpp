/*
 * Loads Qt's qtbase and qtwebengine catalogues from Qt's translations directory for the language
 * MessagesLanguage reports, so Qt's own texts match the program's. A translator that loads is
 * parented to the application and installed; one that fails to load is deleted, and nothing
 * happens when the messages stay English.
 */
#include "qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "messages.h"

namespace quillory {

void InstallQtTranslations(QCoreApplication& AApp) {
  const std::string language = MessagesLanguage();
  if (language.empty()) return;
  const QLocale locale(QString::fromStdString(language));
  const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  for (const char* catalogue : {"qtbase", "qtwebengine"}) {
    auto* translator = new QTranslator(&AApp);
    if (translator->load(locale, QString::fromLatin1(catalogue), QStringLiteral("_"), dir)) {
      QCoreApplication::installTranslator(translator);
    } else {
      delete translator;
    }
  }
}

}  // namespace quillory
