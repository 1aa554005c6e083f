// The deployment settings file: what one installation fixes (the application's consumer
// credentials, the service's host and certificate authorities, the maker's web addresses),
// shared by the command-line front end and the desktop program. An ini file:
//
//   [Application]  ApiKey, ApiSecret, ApplicationName, CallbackURL
//   [Service]      ApiHost, Server, Layout, CAFile, SiteURL
//   [Maker]        Copyright, WebURL, HelpURL, FacebookURL, AccountURL, SupportMail
//   [Server HOST]  Layout, ApiKey, ApiSecret, TextLimit   (any number; HOST as host[:port][/path])
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Twitter_ServerDirectory.h"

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
  // Our own service in its own layout at https://ApiHost/.
  std::string ApiHost;
  // Our own service by address, "https://host[:port][/path]/" (normalized); it goes over
  // ApiHost. Its layout is Layout when given, else asked of the server once.
  std::string Server;
  std::optional<TTwitterServerLayout> Layout;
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
  // [Server HOST]: layouts and OAuth 1 consumers of other servers.
  std::vector<TTwitterServerSettings> Servers;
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
// keys stay empty (ApplicationName: "TTwitter"). A server address, layout or text limit that
// cannot be used raises EDeploymentError naming the section and key.
TTwitterDeployment LoadDeployment(const std::filesystem::path& AFile);

// Gives the client the application details, its own service (Server, else ApiHost), the other
// servers' settings and the CA file. Throws EDeploymentError when the settings name neither.
void ApplyDeployment(const TTwitterDeployment& ADeployment, TTwitter& ATwitter);

}  // namespace quillory
