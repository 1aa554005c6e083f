/*
 * Binds the gettext text domain lazily and once, from whichever of Tr, TrN, UseUserLocale or
 * MessagesLanguage runs first, to the directory LocaleDir picks. LocaleDir prefers the build tree
 * when the executable lies inside it, then a QUILLORY_LOCALE_IN_PREFIX directory one or two levels
 * above the executable, then the fixed installed path. Subst fills %1 to %9 placeholders, and
 * MessagesLanguage reads the loaded catalogue's header to report its language.
 */
#include "messages.h"

#include <libintl.h>

#include <clocale>
#include <filesystem>
#include <mutex>

#include "xdg_dirs.h"

#ifndef QUILLORY_BUILD_DIR
#define QUILLORY_BUILD_DIR ""
#endif
#ifndef QUILLORY_LOCALE_IN_PREFIX
#define QUILLORY_LOCALE_IN_PREFIX "share/locale"
#endif
#ifndef QUILLORY_INSTALLED_LOCALE
#define QUILLORY_INSTALLED_LOCALE "/usr/local/share/locale"
#endif

namespace quillory {

namespace {

constexpr const char* kDomain = "quillory";

// A purely lexical test, with no symlink resolution. Child /b/bin under parent /b gives "bin" and
// so true; /x gives "../x" and so false; an equal path gives "." and so true. An empty parent, the
// default when no build directory is defined, never matches.
bool Inside(const std::filesystem::path& AChild, const std::filesystem::path& AParent) {
  if (AParent.empty()) return false;
  const auto rel = AChild.lexically_normal().lexically_relative(AParent.lexically_normal());
  return !rel.empty() && *rel.begin() != "..";
}

void Bind() {
  static std::once_flag once;
  // call_once makes concurrent first calls bind exactly once, so LocaleDir is computed only once.
  // The UTF-8 codeset makes translations come back in UTF-8 whatever the locale's charset.
  std::call_once(once, [] {
    bindtextdomain(kDomain, LocaleDir().c_str());
    bind_textdomain_codeset(kDomain, "UTF-8");
  });
}

}  // namespace

std::string LocaleDir() {
  const std::filesystem::path exe = platform::ExecutableDir();
  const std::filesystem::path build(QUILLORY_BUILD_DIR);
  if (Inside(exe, build)) return (build / "locale").string();
  // Programs sit in <prefix>/bin or <prefix>/libexec/quillory; a moved installation keeps its
  // catalogues beside them.
  for (const char* up : {"..", "../.."}) {
    // With the executable in /opt/q/bin, ".." gives /opt/q/share/locale; with it in
    // /opt/q/libexec/quillory, "../.." reaches the same directory.
    const auto dir = (exe / up / QUILLORY_LOCALE_IN_PREFIX).lexically_normal();
    std::error_code ec;
    // An empty executable directory is skipped, because the path would otherwise be resolved
    // against the working directory. A failing stat counts as "not a directory".
    if (!exe.empty() && std::filesystem::is_directory(dir, ec)) return dir.string();
  }
  return QUILLORY_INSTALLED_LOCALE;
}

const char* Tr(const char* AMessage) {
  Bind();
  // Without a catalogue or entry, dgettext hands back AMessage itself.
  return dgettext(kDomain, AMessage);
}

const char* TrN(const char* ASingular, const char* APlural, unsigned long ACount) {
  Bind();
  // The catalogue's plural rule picks the form; without a catalogue, gettext gives ASingular for a
  // count of 1 and APlural otherwise.
  return dngettext(kDomain, ASingular, APlural, ACount);
}

std::string Subst(std::string_view ATemplate, std::initializer_list<std::string_view> AValues) {
  std::string out;
  out.reserve(ATemplate.size());
  // Subst("%1 follows %2", {"a", "b"}) gives "a follows b". "%3" with two values, "%0" and "%%"
  // are copied literally. Inserted values go straight to out and are never rescanned.
  for (std::size_t i = 0; i < ATemplate.size(); ++i) {
    const char c = ATemplate[i];
    if (c == '%' && i + 1 < ATemplate.size() && ATemplate[i + 1] >= '1' &&
        ATemplate[i + 1] <= '9') {
      const auto index = static_cast<std::size_t>(ATemplate[i + 1] - '1');
      if (index < AValues.size()) {
        out += *(AValues.begin() + index);
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

void UseUserLocale() {
  // An empty locale name makes setlocale read the environment; Bind is a no-op if binding already
  // happened.
  std::setlocale(LC_ALL, "");
  Bind();
}

std::string MessagesLanguage() {
  // The catalogue's own header names its language; no catalogue, no header.
  Bind();
  // With a catalogue loaded, the empty msgid maps to its header entry; without one, the empty
  // string itself comes back.
  const char* header = dgettext(kDomain, "");
  if (header == nullptr || *header == '\0') return {};
  const std::string text(header);
  const std::string key = "Language: ";
  const auto at = text.find(key);
  if (at == std::string::npos) return {};
  const auto end = text.find('\n', at);
  // "Language: de\n" gives "de". When no newline follows, end is npos, and substr clamps the
  // length to the rest of the header.
  return text.substr(at + key.size(), end - at - key.size());
}

}  // namespace quillory
