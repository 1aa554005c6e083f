#include "Twitter_Deployment.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "Twitter.h"
#include "Twitter_HTTP.h"

// Header-only use of SimpleIni: UTF-8 text as it is, no wide-character conversion.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

namespace quillory {

namespace {

std::string Quoted(const std::filesystem::path& AFile) { return "'" + AFile.string() + "'"; }

}  // namespace

TTwitterDeployment LoadDeployment(const std::filesystem::path& AFile) {
  std::error_code ec;
  const auto status = std::filesystem::status(AFile, ec);
  if (ec || !std::filesystem::exists(status)) {
    throw EDeploymentError("The deployment settings file " + Quoted(AFile) + " does not exist.");
  }
  if (!std::filesystem::is_regular_file(status)) {
    throw EDeploymentError("The deployment settings file " + Quoted(AFile) + " is not a file.");
  }
  CSimpleIniA ini;
  ini.SetUnicode(true);
  errno = 0;
  const SI_Error rc = ini.LoadFile(AFile.c_str());
  if (rc < 0) {
    const int error = errno;
    std::string reason = rc == SI_FILE && error != 0 ? std::strerror(error) : "not an ini file";
    throw EDeploymentError("Cannot read the deployment settings file " + Quoted(AFile) + ": " +
                           reason + ".");
  }
  auto value = [&ini](const char* ASection, const char* AKey, const char* ADefault = "") {
    return std::string(ini.GetValue(ASection, AKey, ADefault));
  };
  TTwitterDeployment d;
  d.ApiKey = value("Application", "ApiKey");
  d.ApiSecret = value("Application", "ApiSecret");
  d.ApplicationName = value("Application", "ApplicationName", "TTwitter");
  d.CallbackURL = value("Application", "CallbackURL");
  d.ApiHost = value("Service", "ApiHost");
  d.CAFile = value("Service", "CAFile");
  if (!d.CAFile.empty() && std::filesystem::path(d.CAFile).is_relative()) {
    d.CAFile = (AFile.parent_path() / d.CAFile).lexically_normal().string();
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
        "The deployment settings name no API host (section \"Service\", key \"ApiHost\").");
  }
  try {
    ATwitter.SetApiHost(ADeployment.ApiHost);
  } catch (const std::invalid_argument& e) {
    throw EDeploymentError("The deployment's API host \"" + ADeployment.ApiHost +
                           "\" is not a host name: " + e.what());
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
