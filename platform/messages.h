// The program's messages in the user's language, through GNU gettext (text domain "quillory").
// Messages are written in English in the code and marked Tr("...") / TrN("...", "...", n); the
// English text is shown wherever no catalogue for the user's language exists.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace quillory {

// The message in the user's language; the returned text lives as long as the program.
const char* Tr(const char* AMessage);
// The singular or plural form for ACount in the user's language.
const char* TrN(const char* ASingular, const char* APlural, unsigned long ACount);

// ATemplate with %1 ... %9 replaced by the values in order, as a translated message needs them:
// Subst(Tr("Following @%1."), {name}). Values are inserted as they are, never read as templates.
std::string Subst(std::string_view ATemplate, std::initializer_list<std::string_view> AValues);

// Takes the user's locale from the environment (LC_ALL, LC_MESSAGES, LANG; LANGUAGE for the
// messages). Programs call it once at start, before any thread is started.
void UseUserLocale();

// The directory holding <lang>/LC_MESSAGES/quillory.mo: the build tree's when the program runs
// from it, else <prefix>/share/locale beside the executable's <prefix>/bin.
std::string LocaleDir();

// The language the messages are shown in ("de", "pt_BR"), or "" when they stay English.
std::string MessagesLanguage();

}  // namespace quillory
