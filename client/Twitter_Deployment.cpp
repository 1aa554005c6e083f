/*
 * Finds the ini deployment settings, reads them into a TTwitterDeployment and hands them to a
 * TTwitter client. FindDeploymentFile walks DeploymentSearchPath and returns the first place where
 * anything exists. LoadDeployment checks that place is a regular file, parses it with SimpleIni
 * and copies the fixed keys, most with empty defaults. It then resolves a relative CAFile against
 * the file's directory and collects every "Server HOST" section in file order. Address and layout
 * texts pass through AddressValue and LayoutValue, which turn rejections into EDeploymentError
 * through BadValue. ApplyDeployment installs the own service, then the per-server settings, the
 * application details and the CA file.
 */
#include "Twitter_Deployment.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

#include "Twitter.h"
#include "Twitter_HTTP.h"
#include "messages.h"
#include "xdg_dirs.h"

// Header-only use of SimpleIni: UTF-8 text as it is, no wide-character conversion.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

namespace quillory {

namespace {

// Wraps a path in single quotes so an empty path or one with spaces stays visible in a message;
// nothing inside is escaped.
std::string Quoted(const std::filesystem::path& AFile) {
  std::string quoted(1, '\'');
  quoted += AFile.string();
  quoted += '\'';
  return quoted;
}

constexpr char kFileName[] = "deployment.ini";
// The trailing space is part of the prefix: a section named "Server " followed by HOST yields HOST
// as the address text, while a section named just "Server" does not match.
constexpr std::string_view kServerSection = "Server ";

// Throws with file, section and key named; being noreturn lets AddressValue end inside its catch
// without a return.
[[noreturn]] void BadValue(const std::filesystem::path& AFile, const std::string& ASection,
                           const char* AKey, const std::string& AReason) {
  throw EDeploymentError(
      Subst(Tr("The deployment settings file %1: section \"%2\", key \"%3\": %4"),
            {Quoted(AFile), ASection, AKey, AReason}));
}

// An empty Layout key gives nullopt, meaning no layout is set. Any other text must be one
// LayoutFromName accepts, or EDeploymentError follows.
std::optional<TTwitterServerLayout> LayoutValue(const std::filesystem::path& AFile,
                                                const std::string& ASection,
                                                const std::string& AText) {
  if (AText.empty()) return std::nullopt;
  const auto layout = LayoutFromName(AText);
  if (!layout) {
    BadValue(AFile, ASection, "Layout",
             Subst(Tr("\"%1\" is none of design, statusnet, friendica."), {AText}));
  }
  return layout;
}

// Normalizes the address text and rethrows the server code's ETwitterServerException as
// EDeploymentError, so the message also names file, section and key.
std::string AddressValue(const std::filesystem::path& AFile, const std::string& ASection,
                         const char* AKey, const std::string& AText) {
  try {
    return NormalizeServerAddress(AText);
  } catch (const ETwitterServerException& e) {
    BadValue(AFile, ASection, AKey, e.what());
  }
}

}  // namespace

std::vector<std::filesystem::path> DeploymentSearchPath(
    const std::filesystem::path& AExecutableDir) {
  std::vector<std::filesystem::path> places;
  // An empty directory drops this place rather than adding a bare "deployment.ini", which would be
  // looked up relative to the working directory.
  if (!AExecutableDir.empty()) places.push_back(AExecutableDir / kFileName);
  places.push_back(platform::ConfigHome() / "quillory" / kFileName);
  // System directories come after the user's, so a user's copy is found before one placed
  // system-wide.
  for (const auto& dir : platform::ConfigDirs()) places.push_back(dir / "quillory" / kFileName);
  return places;
}

std::filesystem::path FindDeploymentFile(const std::filesystem::path& AExecutableDir) {
  const auto places = DeploymentSearchPath(AExecutableDir);
  std::string looked;
  for (const auto& place : places) {
    std::error_code ec;
    // An unreadable file is still the one meant; reading it reports why it fails.
    if (std::filesystem::exists(std::filesystem::symlink_status(place, ec))) return place;
    // Builds the comma-separated list, in search order, that the final error shows.
    looked += (looked.empty() ? "" : ", ") + Quoted(place);
  }
  throw EDeploymentError(Subst(Tr("No deployment settings file; looked at %1."), {looked}));
}

TTwitterDeployment LoadDeployment(const std::filesystem::path& AFile) {
  // An explicit path skips the search entirely, and with it the "something exists" test.
  const std::filesystem::path file =
      AFile.empty() ? FindDeploymentFile(platform::ExecutableDir()) : AFile;
  std::error_code ec;
  // status follows links, so a dangling link returned by the search is reported here as missing;
  // an error from status reads the same way.
  const auto status = std::filesystem::status(file, ec);
  if (ec || !std::filesystem::exists(status)) {
    throw EDeploymentError(
        Subst(Tr("The deployment settings file %1 does not exist."), {Quoted(file)}));
  }
  if (!std::filesystem::is_regular_file(status)) {
    throw EDeploymentError(
        Subst(Tr("The deployment settings file %1 is not a file."), {Quoted(file)}));
  }
  CSimpleIniA ini;
  // Marks the data as UTF-8, matching SI_NO_CONVERSION above.
  ini.SetUnicode(true);
  // errno is cleared so that a value left from earlier calls is not shown as the reason. Only
  // SI_FILE with errno set yields strerror; every other failure reads "not an ini file".
  errno = 0;
  const SI_Error rc = ini.LoadFile(file.c_str());
  if (rc < 0) {
    const int error = errno;
    const std::string reason =
        rc == SI_FILE && error != 0 ? std::strerror(error) : Tr("not an ini file");
    throw EDeploymentError(
        Subst(Tr("Cannot read the deployment settings file %1: %2."), {Quoted(file), reason}));
  }
  // Every key goes through here. A missing key gives ADefault, which is empty unless given, and
  // GetValue's pointer is copied into a std::string at once.
  auto value = [&ini](const char* ASection, const char* AKey, const char* ADefault = "") {
    return std::string(ini.GetValue(ASection, AKey, ADefault));
  };
  TTwitterDeployment d;
  d.File = file;
  d.ApiKey = value("Application", "ApiKey");
  d.ApiSecret = value("Application", "ApiSecret");
  d.ApplicationName = value("Application", "ApplicationName", "TTwitter");
  d.CallbackURL = value("Application", "CallbackURL");
  d.ApiHost = value("Service", "ApiHost");
  d.CAFile = value("Service", "CAFile");
  // A relative CAFile is anchored at the settings file's directory: "certs/ca.pem" beside
  // "/etc/xdg/quillory/deployment.ini" becomes "/etc/xdg/quillory/certs/ca.pem", with any "../"
  // collapsed.
  if (!d.CAFile.empty() && std::filesystem::path(d.CAFile).is_relative()) {
    d.CAFile = (file.parent_path() / d.CAFile).lexically_normal().string();
  }
  d.SiteURL = value("Service", "SiteURL");
  d.Copyright = value("Maker", "Copyright");
  d.WebURL = value("Maker", "WebURL");
  d.HelpURL = value("Maker", "HelpURL");
  d.FacebookURL = value("Maker", "FacebookURL");
  d.AccountURL = value("Maker", "AccountURL");
  d.SupportMail = value("Maker", "SupportMail");
  // Only a non-empty Server is normalized. Leaving it empty makes ApplyDeployment fall back to
  // ApiHost.
  if (const std::string server = value("Service", "Server"); !server.empty()) {
    d.Server = AddressValue(file, "Service", "Server", server);
  }
  d.Layout = LayoutValue(file, "Service", value("Service", "Layout"));

  CSimpleIniA::TNamesDepend sections;
  ini.GetAllSections(sections);
  // Sorting by load order makes d.Servers follow the order in which the sections appear in the
  // file.
  sections.sort(CSimpleIniA::Entry::LoadOrder());
  for (const auto& entry : sections) {
    const std::string section = entry.pItem;
    // rfind from position 0 is a prefix test: sections not starting with "Server " are skipped.
    if (section.rfind(kServerSection, 0) != 0) continue;
    TTwitterServerSettings settings;
    // The host comes from the section name, so errors about it are reported under the key
    // "Server".
    settings.BaseURL = AddressValue(file, section, "Server", section.substr(kServerSection.size()));
    settings.Layout = LayoutValue(file, section, value(section.c_str(), "Layout"));
    settings.Credentials.Key = value(section.c_str(), "ApiKey");
    settings.Credentials.Secret = value(section.c_str(), "ApiSecret");
    if (const std::string limit = value(section.c_str(), "TextLimit"); !limit.empty()) {
      // from_chars takes no leading plus or spaces and reports out-of-range values. With the whole
      // text consumed and a result above zero required, "140" passes, while "140 chars", "-5", "0"
      // and overflow all raise EDeploymentError.
      const auto [end, error] =
          std::from_chars(limit.data(), limit.data() + limit.size(), settings.TextLimit);
      if (error != std::errc() || end != limit.data() + limit.size() || settings.TextLimit <= 0) {
        BadValue(file, section, "TextLimit",
                 Subst(Tr("\"%1\" is not a positive whole number."), {limit}));
      }
    }
    d.Servers.push_back(std::move(settings));
  }
  return d;
}

// Server wins over ApiHost. The per-server settings, application details and CA file are applied
// whichever one was used.
void ApplyDeployment(const TTwitterDeployment& ADeployment, TTwitter& ATwitter) {
  if (!ADeployment.Server.empty()) {
    // The own server gets the normalized address and the optional layout; the last two fields are
    // set empty and zero.
    ATwitter.SetOwnServer({ADeployment.Server, ADeployment.Layout, {}, 0});
  } else if (ADeployment.ApiHost.empty()) {
    throw EDeploymentError(
        Tr("The deployment settings name no API host (section \"Service\", key \"ApiHost\")."));
  } else {
    try {
      ATwitter.SetApiHost(ADeployment.ApiHost);
    } catch (const std::invalid_argument& e) {
      throw EDeploymentError(Subst(Tr("The deployment's API host \"%1\" is not a host name: %2"),
                                   {ADeployment.ApiHost, e.what()}));
    }
  }
  ATwitter.SetServerSettings(ADeployment.Servers);
  TTwitterApplicationDetails& app = ATwitter.ApplicationDetails();
  app.SetApiKey(ADeployment.ApiKey);
  app.SetApiSecret(ADeployment.ApiSecret);
  app.SetApplicationName(ADeployment.ApplicationName);
  app.SetCallbackURL(ADeployment.CallbackURL);
  // The HTTP settings are copied, changed and set back whole, so their other fields keep their
  // values.
  TTwitterHTTPSettings settings = ATwitter.HTTP().Settings();
  settings.CAFile = ADeployment.CAFile;
  ATwitter.HTTP().SetSettings(std::move(settings));
}

}  // namespace quillory
