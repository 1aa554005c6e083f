// The tray program's options for a run against the sandbox: a deployment file naming it, and the
// registry, keys and settings in a directory of the caller's. The sign-in presenter is left to
// the caller.
#pragma once

#include <filesystem>
#include <fstream>

#include "sandbox_client.h"
#include "uMain.h"

namespace quillory::test {

inline shell::TMainOptions sandboxProgramOptions(const quillory::test::SandboxInfo& info,
                                                 const std::filesystem::path& root) {
  shell::TMainOptions options;
  options.DeploymentFile = root / "deployment.ini";
  std::ofstream(options.DeploymentFile)
      << "[Application]\nApiKey=" << info.consumerKey << "\nApiSecret=" << info.consumerSecret
      << "\nApplicationName=Quillory\nCallbackURL=https://quillory.invalid/callback\n"
      << "[Service]\nApiHost=" << info.apiHost << "\nCAFile=" << info.caFile
      << "\nSiteURL=" << info.baseUrl << "/\n";
  options.RegistryFile = root / "registry.db";
  options.Protection.source = quillory::platform::KeySource::KeyFile;
  options.Protection.keyDirectory = root / "keys";
  options.Settings.IniFile = root / "larkspur.ini";
  options.Settings.AutostartEntry = root / "autostart" / "larkspur.desktop";
  options.Settings.Executable = (root / "larkspur").string();
  return options;
}

}  // namespace quillory::test
