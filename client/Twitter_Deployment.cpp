#include "Twitter_Deployment.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "Translate.h"
#include "Twitter.h"
#include "Twitter_HTTP.h"
#include "XdgDirs.h"

// Header-only use of SimpleIni: UTF-8 text as it is, no wide-character conversion.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

namespace quillory {

namespace {

std::string Quoted(const std::filesystem::path& AFile) {
  std::string quoted(1, '\'');
  quoted += AFile.string();
  quoted += '\'';
  return quoted;
}

constexpr char kFileName[] = "deployment.ini";

}  // namespace

std::vector<std::filesystem::path> DeploymentSearchPath(
    const std::filesystem::path& AExecutableDir) {
  std::vector<std::filesystem::path> places;
  if (!AExecutableDir.empty()) places.push_back(AExecutableDir / kFileName);
  places.push_back(platform::ConfigHome() / "quillory" / kFileName);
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
    looked += (looked.empty() ? "" : ", ") + Quoted(place);
  }
  throw EDeploymentError(Subst(Tr("No deployment settings file; looked at %1."), {looked}));
}

TTwitterDeployment LoadDeployment(const std::filesystem::path& AFile) {
  const std::filesystem::path file =
      AFile.empty() ? FindDeploymentFile(platform::ExecutableDir()) : AFile;
  std::error_code ec;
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
  ini.SetUnicode(true);
  errno = 0;
  const SI_Error rc = ini.LoadFile(file.c_str());
  if (rc < 0) {
    const int error = errno;
    const std::string reason =
        rc == SI_FILE && error != 0 ? std::strerror(error) : Tr("not an ini file");
    throw EDeploymentError(
        Subst(Tr("Cannot read the deployment settings file %1: %2."), {Quoted(file), reason}));
  }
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
  return d;
}

void ApplyDeployment(const TTwitterDeployment& ADeployment, TTwitter& ATwitter) {
  if (ADeployment.ApiHost.empty()) {
    throw EDeploymentError(
        Tr("The deployment settings name no API host (section \"Service\", key \"ApiHost\")."));
  }
  try {
    ATwitter.SetApiHost(ADeployment.ApiHost);
  } catch (const std::invalid_argument& e) {
    throw EDeploymentError(Subst(Tr("The deployment's API host \"%1\" is not a host name: %2"),
                                 {ADeployment.ApiHost, e.what()}));
  }
  TTwitterApplicationDetails& app = ATwitter.ApplicationDetails();
  app.SetApiKey(ADeployment.ApiKey);
  app.SetApiSecret(ADeployment.ApiSecret);
  app.SetApplicationName(ADeployment.ApplicationName);
  app.SetCallbackURL(ADeployment.CallbackURL);
  TTwitterHTTPSettings settings = ATwitter.HTTP().Settings();
  settings.CAFile = ADeployment.CAFile;
  ATwitter.HTTP().SetSettings(std::move(settings));
}

}  // namespace quillory
