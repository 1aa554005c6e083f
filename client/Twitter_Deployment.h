// The deployment settings file: what one installation fixes (the application's consumer
// credentials, the service's host and certificate authorities, the maker's web addresses),
// shared by the command-line front end and the desktop program. An ini file:
//
//   [Application]  ApiKey, ApiSecret, ApplicationName, CallbackURL
//   [Service]      ApiHost, CAFile, SiteURL
//   [Maker]        Copyright, WebURL, HelpURL, FacebookURL, AccountURL, SupportMail
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillory {

class TTwitter;

struct TTwitterDeployment {
  std::filesystem::path File;  // where these settings were read
  // [Application]
  std::string ApiKey;
  std::string ApiSecret;
  std::string ApplicationName;
  std::string CallbackURL;
  // [Service]
  std::string ApiHost;
  // PEM file of the certificate authorities to trust; empty: the system's store. A relative
  // path is taken from the settings file's directory.
  std::string CAFile;
  std::string SiteURL;
  // [Maker]
  std::string Copyright;  // the line naming the maker, shown in the about box
  std::string WebURL;
  std::string HelpURL;
  std::string FacebookURL;
  std::string AccountURL;
  std::string SupportMail;
};

// The file is missing, unreadable or not an ini file. The message names the file.
class EDeploymentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the file is looked for, in order: "deployment.ini" beside the executable (the build
// tree, a portable copy), then "quillory/deployment.ini" in $XDG_CONFIG_HOME and in each of
// $XDG_CONFIG_DIRS (/etc/xdg, where a packager or administrator puts it). An empty
// AExecutableDir leaves out the first place.
std::vector<std::filesystem::path> DeploymentSearchPath(
    const std::filesystem::path& AExecutableDir);

// The first place of DeploymentSearchPath where something exists; throws EDeploymentError naming
// every place looked at when there is none.
std::filesystem::path FindDeploymentFile(const std::filesystem::path& AExecutableDir);

// Reads the file; an empty AFile means FindDeploymentFile for the running executable. Missing
// keys stay empty (ApplicationName: "TTwitter").
TTwitterDeployment LoadDeployment(const std::filesystem::path& AFile);

// Gives the client the application details, API host and CA file. Throws EDeploymentError when
// the settings name no API host.
void ApplyDeployment(const TTwitterDeployment& ADeployment, TTwitter& ATwitter);

}  // namespace quillory
