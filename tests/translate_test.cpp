// The program's messages in the user's language: the language taken from the environment as
// gettext reads it, the German catalogue of the build tree, English where there is no catalogue.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "Twitter.h"
#include "Twitter_HTTPAnswer.h"
#include "messages.h"
#include "scoped_env.h"

namespace quillory {
namespace {

using Env = std::map<std::string, std::optional<std::string>>;

// The environment with every language variable unset, then AValues.
Env LanguageEnv(const Env& AValues) {
  Env env{{"LANGUAGE", std::nullopt},
          {"LC_ALL", std::nullopt},
          {"LC_MESSAGES", std::nullopt},
          {"LANG", std::nullopt}};
  for (const auto& [name, value] : AValues) env[name] = value;
  return env;
}

struct TLanguageCase {
  const char* Name;
  Env Values;
  bool German;
};

const TLanguageCase kLanguageCases[] = {
    {"LANG", {{"LANG", "de_DE.UTF-8"}}, true},
    {"LC_MESSAGES over LANG", {{"LANG", "C.UTF-8"}, {"LC_MESSAGES", "de_DE.UTF-8"}}, true},
    {"LC_ALL over LANG", {{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "C.UTF-8"}}, false},
    {"LANGUAGE over LANG", {{"LANG", "C.UTF-8"}, {"LANGUAGE", "de"}}, true},
    {"LANGUAGE list", {{"LANG", "C.UTF-8"}, {"LANGUAGE", "xx:de"}}, true},
    {"no catalogue", {{"LANG", "C.UTF-8"}, {"LANGUAGE", "fr"}}, false},
    {"C", {{"LANG", "C"}}, false},
    {"nothing set", {}, false},
};

std::string Output(const std::string& ACommand) {
  std::string out;
  FILE* pipe = ::popen(ACommand.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

TEST(Translate, LanguageFromTheEnvironment) {
  for (const TLanguageCase& c : kLanguageCases) {
    SCOPED_TRACE(c.Name);
    test::ScopedEnv env(LanguageEnv(c.Values));
    UseUserLocale();
    EXPECT_EQ(MessagesLanguage(), c.German ? "de" : "");
    EXPECT_EQ(TTwitter::StatusCodeMessage(503),
              c.German ? "Dienst nicht verfügbar: Die Server von Twitter sind überlastet!"
                       : "Service Unavailable: Twitter's servers are too busy!");
    EXPECT_STREQ(Tr("Missing the API Key value."),
                 c.German ? "Der API-Schlüssel fehlt." : "Missing the API Key value.");
    // A server's refusal: the program's words translated, the server's as they came.
    TTwitterAnswer refused;
    refused.Outcome = TTwitterOutcome::Refused;
    refused.Status = 403;
    refused.StatusText = "Forbidden";
    refused.Words = "Status is a duplicate.";
    EXPECT_EQ(DescribeAnswer(refused),
              std::string(c.German ? "Der Server hat die Anfrage abgelehnt: "
                                   : "The server refused the request: ") +
                  "Status is a duplicate. (403 Forbidden)");

    // The command-line program takes the same language from the same environment.
    const std::string help = Output(TTWITTER_PATH " --help");
    EXPECT_EQ(help.rfind(c.German ? "Aufruf: ttwitter " : "Usage: ttwitter ", 0), 0u) << help;
    const std::string usage = Output(TTWITTER_PATH " post 2>&1");
    EXPECT_NE(usage.find(c.German ? "Argument fehlt: ttwitter post TEXT"
                                  : "Missing argument: ttwitter post TEXT"),
              std::string::npos)
        << usage;
  }
  std::setlocale(LC_ALL, "C");
}

TEST(Translate, SubstPlacesValuesInOrder) {
  EXPECT_EQ(Subst("%2 follows %1.", {"a", "b"}), "b follows a.");
  EXPECT_EQ(Subst("%1 %1", {"x"}), "x x");
  // Values are inserted as they stand, a missing value leaves its mark.
  EXPECT_EQ(Subst("%1 and %2", {"%2"}), "%2 and %2");
  EXPECT_EQ(Subst("100%", {"x"}), "100%");
}

}  // namespace
}  // namespace quillory
