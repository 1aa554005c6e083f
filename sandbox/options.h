// Command-line options of quillory-sandbox.
#pragma once

#include <string>
#include <vector>

namespace sandbox {

struct Options {
  std::string stateDir;
  int port = 0;                // 0: any free port
  std::string consumerKey;     // random when empty
  std::string consumerSecret;  // random when empty
  std::string user = "demo";
  std::string password;  // random when empty
  std::string user2 = "demo2";
  std::string password2;                  // random when empty
  std::string adminToken;                 // random when empty
  std::string certFile, keyFile, caFile;  // own certificate instead of the throw-away one
  bool legacyOAuth = false;               // also accept sign-ins without callback and verifier
  int timestampWindow = 300;
  int hourlyLimit = 150;
  int rateWindow = 3600;       // seconds an allowance lasts (tests shorten it)
  double tweetsPerMinute = 4;  // simulated activity; 0 switches it off
  int historyTweets = 40;
  std::vector<std::string> faults;  // fault specifications, as the admin resource takes them
  std::string layout = "design";    // which kind of server to play (see layout.h)
  int textLimit = 0;                // 0: the layout's
};

// Parses argv; throws std::invalid_argument with a message on a bad or missing option.
Options parseOptions(int argc, char** argv);
std::string usage();

}  // namespace sandbox
