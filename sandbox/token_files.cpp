// What outlives a restart, as a program keeps its token: the access tokens (OAuth 1, per
// consumer key), and the registered applications and bearer tokens (OAuth 2). Files readable
// by their owner only, in the state directory, written whole or not at all.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "server.h"
#include "text.h"

namespace sandbox {

namespace {

std::string accessTokenFile(const Options& options) { return options.stateDir + "/access-tokens"; }
std::string oauth2File(const Options& options) { return options.stateDir + "/oauth2-grants"; }

// The tab-separated fields of each line of a file.
std::vector<std::vector<std::string>> readLines(const std::string& path) {
  std::vector<std::vector<std::string>> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::size_t pos = 0;
    for (std::size_t tab; (tab = line.find('\t', pos)) != std::string::npos; pos = tab + 1) {
      f.push_back(line.substr(pos, tab - pos));
    }
    f.push_back(line.substr(pos));
    lines.push_back(std::move(f));
  }
  return lines;
}

// A field that cannot break its line.
std::string oneField(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

void writePrivateFile(const Options& options, const std::string& path, const std::string& text) {
  const std::string temp = path + ".tmp";
  ::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = fd >= 0 && ::fsync(fd) == 0 && ok;
  if (fd >= 0) ::close(fd);
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    std::fprintf(stderr, "quillory-sandbox: cannot save the tokens in %s\n",
                 options.stateDir.c_str());
  }
}

}  // namespace

void Service::loadAccessTokens() {
  auto account = [this](const std::string& text) -> std::optional<std::int64_t> {
    const auto id = parseInt64(text);
    const User* user = id ? store.userById(*id) : nullptr;
    if (user == nullptr || !user->isAccount) return std::nullopt;
    return id;
  };
  // consumer key, token, secret, user id
  for (const auto& f : readLines(accessTokenFile(options))) {
    if (f.size() != 4 || !verifier.knowsConsumer(f[0])) continue;
    if (const auto id = account(f[3])) store.accessTokens[f[1]] = AccessToken{f[2], *id, f[0]};
  }
  if (!layout.oauth2) return;
  // "app", client id, secret, scopes, redirect addresses, name;
  // "bearer", token, client id, user id, scope, created
  for (const auto& f : readLines(oauth2File(options))) {
    if (f.size() == 6 && f[0] == "app") store.apps[f[1]] = App{f[2], f[5], f[4], f[3]};
    if (f.size() != 6 || f[0] != "bearer" || store.apps.count(f[2]) == 0) continue;
    if (const auto id = account(f[3])) {
      store.bearerTokens[f[1]] = BearerToken{*id, f[2], f[4], parseInt64(f[5]).value_or(0)};
    }
  }
}

void Service::saveAccessTokens() {
  const std::string path = accessTokenFile(options);
  std::string text;
  // Tokens of other consumer keys stay in the file.
  for (const auto& f : readLines(path)) {
    if (verifier.knowsConsumer(f[0])) continue;
    for (std::size_t i = 0; i < f.size(); ++i) text += (i ? "\t" : "") + f[i];
    text += "\n";
  }
  for (const auto& [token, at] : store.accessTokens) {
    text +=
        at.consumerKey + "\t" + token + "\t" + at.secret + "\t" + std::to_string(at.userId) + "\n";
  }
  writePrivateFile(options, path, text);
}

void Service::saveOAuth2() {
  std::string text;
  for (const auto& [id, app] : store.apps) {
    text += "app\t" + id + "\t" + app.secret + "\t" + oneField(app.scopes) + "\t" +
            oneField(app.redirectUri) + "\t" + oneField(app.name) + "\n";
  }
  for (const auto& [token, bearer] : store.bearerTokens) {
    text += "bearer\t" + token + "\t" + bearer.clientId + "\t" + std::to_string(bearer.userId) +
            "\t" + bearer.scope + "\t" + std::to_string(bearer.created) + "\n";
  }
  writePrivateFile(options, oauth2File(options), text);
}

}  // namespace sandbox
