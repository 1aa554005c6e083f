/*
 * Reads the sandbox service's JSON start details into a SandboxInfo, filling in defaults for the
 * optional members, and sends single HTTPS requests through libcurl, checked against the CA file
 * it is given. Each request collects the body and lower-cased headers into an HttpReply; a
 * transport failure comes back in the reply instead of being thrown. SandboxAdmin builds
 * form-encoded requests to the service's /admin/ paths with the admin bearer token, throws on any
 * status other than 200, and picks its results from the JSON reply. ScopedFaults clears the
 * service's faults when it is destroyed.
 */
#include "sandbox_client.h"

#include <curl/curl.h>
#include <simdjson.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace quillory::test {

namespace {

// The cast to unsigned char stops bytes above 127 from reaching tolower as negative values.
std::string lowered(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// These deleters let unique_ptr free the easy handle and the header list on every way out of
// httpRequest, throws included.
struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// libcurl passes each body chunk here, with the std::string set as WRITEDATA. Returning size * n
// reports the whole chunk as taken; any other count makes libcurl abort the transfer.
std::size_t onBody(char* data, std::size_t size, std::size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// libcurl calls this once per header line, with the HttpReply set as HEADERDATA.
std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* user) {
  auto* reply = static_cast<HttpReply*>(user);
  std::string line(data, size * n);
  if (line.rfind("HTTP/", 0) == 0) {
    reply->headers.clear();  // a new response (after 100 Continue)
    return size * n;
  }
  const std::size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string value = line.substr(colon + 1);
    const std::size_t b = value.find_first_not_of(" \t");
    const std::size_t e = value.find_last_not_of(" \t\r\n");
    // Trims blanks at both ends along with the CR LF. For " 503\r\n", b=1 and e=3, so the value is
    // "503". A value of only blanks becomes empty.
    value = b == std::string::npos ? std::string() : value.substr(b, e - b + 1);
    reply->headers.emplace_back(lowered(line.substr(0, colon)), value);
  }
  return size * n;
}

// A member that is missing or not a string throws when required, and otherwise gives "". Callers
// therefore cannot tell an absent member from an empty one.
std::string stringMember(simdjson::dom::element root, const char* name, bool required = true) {
  std::string_view v;
  if (root[name].get_string().get(v) != simdjson::SUCCESS) {
    if (required)
      throw std::runtime_error(std::string("sandbox start line lacks \"") + name + "\"");
    return {};
  }
  return std::string(v);
}

std::int64_t intMember(simdjson::dom::element root, const char* name) {
  std::int64_t v = 0;
  if (root[name].get_int64().get(v) != simdjson::SUCCESS) {
    throw std::runtime_error(std::string("sandbox start line lacks \"") + name + "\"");
  }
  return v;
}

}  // namespace

// Returns the first header whose stored name equals lowerName. The name must already be
// lower-case, because onHeader stores names that way.
std::optional<std::string> HttpReply::header(const std::string& lowerName) const {
  for (const auto& [k, v] : headers) {
    if (k == lowerName) return v;
  }
  return std::nullopt;
}

// Required members are read in order, and the first one that is missing throws; the optional ones
// keep the struct's defaults.
SandboxInfo parseSandboxInfo(const std::string& json) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(json).get(root) != simdjson::SUCCESS) {
    throw std::runtime_error("sandbox start line is not JSON");
  }
  SandboxInfo info;
  info.port = static_cast<int>(intMember(root, "port"));
  info.apiHost = stringMember(root, "api_host");
  info.baseUrl = stringMember(root, "base_url", false);
  if (info.baseUrl.empty()) info.baseUrl = "https://" + info.apiHost;
  info.caFile = stringMember(root, "ca_file");
  info.consumerKey = stringMember(root, "consumer_key");
  info.consumerSecret = stringMember(root, "consumer_secret");
  info.user = stringMember(root, "user");
  info.password = stringMember(root, "password");
  info.userId = intMember(root, "user_id");
  info.user2 = stringMember(root, "user2");
  info.password2 = stringMember(root, "password2");
  info.user2Id = intMember(root, "user2_id");
  info.adminToken = stringMember(root, "admin_token");
  bool legacy = false;
  // A legacy_oauth that is missing or not a bool leaves legacyOAuth false.
  if (root["legacy_oauth"].get_bool().get(legacy) == simdjson::SUCCESS) info.legacyOAuth = legacy;
  if (const std::string layout = stringMember(root, "layout", false); !layout.empty()) {
    info.layout = layout;
  }
  info.apiUrl = stringMember(root, "api_url", false);
  if (info.apiUrl.empty()) info.apiUrl = info.baseUrl + "/1/";
  std::int64_t limit = 0;
  if (root["text_limit"].get_int64().get(limit) == simdjson::SUCCESS) {
    info.textLimit = static_cast<int>(limit);
  }
  return info;
}

// Reads the whole file as one string; an unreadable file throws before any parsing.
SandboxInfo loadSandbox(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the sandbox details at " + path);
  std::stringstream text;
  text << in.rdbuf();
  return parseSandboxInfo(text.str());
}

// The whole name is upper-cased after it is put together, so "statusnet" reads
// QUILLORY_SANDBOX_STATUSNET_JSON. An unset or empty variable throws.
SandboxInfo loadSandboxLayout(const std::string& layout) {
  std::string variable = "QUILLORY_SANDBOX_" + layout + "_JSON";
  for (char& c : variable) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const char* path = std::getenv(variable.c_str());
  if (path == nullptr || *path == '\0') {
    throw std::runtime_error(variable +
                             " is not set: run this test through ctest (fixture "
                             "\"sandbox_" +
                             layout + "\")");
  }
  return loadSandbox(std::string(path));
}

SandboxInfo loadSandbox() {
  const char* path = std::getenv("QUILLORY_SANDBOX_JSON");
  if (path == nullptr || *path == '\0') {
    throw std::runtime_error(
        "QUILLORY_SANDBOX_JSON is not set: run this test through ctest (fixture \"sandbox\")");
  }
  return loadSandbox(std::string(path));
}

HttpReply httpRequest(const HttpRequest& request, const std::string& caFile) {
  HttpReply reply;
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) throw std::runtime_error("curl_easy_init failed");
  // Empty until the first append, so a request with no headers sets no CURLOPT_HTTPHEADER.
  std::unique_ptr<curl_slist, SlistFree> headers;
  for (const auto& h : request.headers) {
    curl_slist* next = curl_slist_append(headers.get(), h.c_str());
    if (next == nullptr) throw std::runtime_error("curl_slist_append failed");
    // curl_slist_append returns the same head for a list that is not empty. Calling reset without
    // release first would free the list that next still points into.
    headers.release();
    headers.reset(next);
  }
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
  // Checks both the peer's certificate and the host name against the one CA file given.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps libcurl from using signals for its timeouts.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, request.timeoutMs);
  // Aborts the transfer when it runs below 1 byte per second for lowSpeedSeconds.
  if (request.lowSpeedSeconds > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, request.lowSpeedSeconds);
  }
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // POST sends the body with its exact size. Any other method than GET is sent as a custom verb,
  // and this code gives it no body.
  if (request.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
  } else if (request.method != "GET") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &reply);
  // The buffer starts zeroed, so an empty string means libcurl wrote no message and
  // curl_easy_strerror is used instead.
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  const CURLcode rc = curl_easy_perform(c);
  reply.curlCode = static_cast<int>(rc);
  if (rc != CURLE_OK) reply.error = *error ? error : curl_easy_strerror(rc);
  // The status is read even after a failure and stays 0 when no status line arrived.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

// Every admin request carries the admin bearer token and a form content type. Any status other
// than 200 throws, quoting the libcurl message or else the status and body.
HttpReply SandboxAdmin::call(const std::string& method, const std::string& path,
                             const std::string& body) {
  HttpRequest r;
  r.method = method;
  r.url = info_.baseUrl + path;
  r.body = body;
  r.headers = {"Authorization: Bearer " + info_.adminToken,
               "Content-Type: application/x-www-form-urlencoded"};
  HttpReply reply = httpRequest(r, info_.caFile);
  if (reply.status != 200) {
    throw std::runtime_error(
        "sandbox admin " + path + " failed: " +
        (reply.error.empty() ? std::to_string(reply.status) + " " + reply.body : reply.error));
  }
  return reply;
}

// The new fault's id is taken from the "id" member of the reply.
int SandboxAdmin::injectFault(const std::string& spec) {
  const HttpReply reply = call("POST", "/admin/faults", spec);
  simdjson::dom::parser parser;
  std::int64_t id = 0;
  if (parser.parse(reply.body)["id"].get_int64().get(id) != simdjson::SUCCESS) {
    throw std::runtime_error("sandbox admin: no fault id in " + reply.body);
  }
  return static_cast<int>(id);
}

void SandboxAdmin::clearFaults() { call("POST", "/admin/faults/clear", ""); }

void SandboxAdmin::reset() { call("POST", "/admin/reset", ""); }

// For example, count=3 with user "anna" sends "count=3&user=anna"; the user goes in as given.
int SandboxAdmin::makeTweets(int count, const std::string& user) {
  std::string body = "count=" + std::to_string(count);
  if (!user.empty()) body += "&user=" + user;
  return madeTweets(body);
}

namespace {

// Percent-encodes through libcurl, and curl_free releases the result. A null result is reported as
// bad_alloc.
std::string encode(const std::string& value) {
  std::unique_ptr<char, decltype(&curl_free)> encoded(
      curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size())), &curl_free);
  if (!encoded) throw std::bad_alloc();
  return std::string(encoded.get());
}

}  // namespace

// Returns the password that the reply's "password" member reports, not the argument.
std::string SandboxAdmin::addAccount(const std::string& screenName, const std::string& password) {
  const HttpReply reply =
      call("POST", "/admin/users",
           "screen_name=" + encode(screenName) + "&password=" + encode(password));
  simdjson::dom::parser parser;
  std::string_view given;
  if (parser.parse(reply.body)["password"].get_string().get(given) != simdjson::SUCCESS) {
    throw std::runtime_error("sandbox admin: unexpected answer " + reply.body);
  }
  return std::string(given);
}

// Always asks for a single tweet, with all three values encoded.
int SandboxAdmin::makeTweetBy(const std::string& user, const std::string& author,
                              const std::string& text) {
  return madeTweets("count=1&user=" + encode(user) + "&author=" + encode(author) +
                    "&text=" + encode(text));
}

int SandboxAdmin::makeTweetsSaying(int count, const std::string& user, const std::string& text) {
  return madeTweets("count=" + std::to_string(count) + "&user=" + encode(user) +
                    "&text=" + encode(text));
}

// The shared tail of makeTweets, makeTweetBy and makeTweetsSaying, which returns the reply's
// "made" count.
int SandboxAdmin::madeTweets(const std::string& body) {
  const HttpReply reply = call("POST", "/admin/tweets", body);
  simdjson::dom::parser parser;
  std::int64_t made = 0;
  if (parser.parse(reply.body)["made"].get_int64().get(made) != simdjson::SUCCESS) {
    throw std::runtime_error("sandbox admin: unexpected answer " + reply.body);
  }
  return static_cast<int>(made);
}

// std::to_string writes six decimals, so a rate of 0.5 is sent as "0.500000".
void SandboxAdmin::setTweetsPerMinute(double rate) {
  call("POST", "/admin/activity", "tweets_per_minute=" + std::to_string(rate));
}

void SandboxAdmin::setLegacyOAuth(bool on) {
  call("POST", "/admin/config", std::string("legacy_oauth=") + (on ? "1" : "0"));
}

void SandboxAdmin::setHourlyLimit(int limit) {
  call("POST", "/admin/config", "hourly_limit=" + std::to_string(limit));
}

void SandboxAdmin::setRateWindow(int seconds) {
  call("POST", "/admin/config", "rate_window=" + std::to_string(seconds));
}

std::string SandboxAdmin::state() { return call("GET", "/admin/state", "").body; }

// Scans the callers array of the state and returns the "received" of the first entry whose
// "caller" matches. Entries that lack either member are skipped, and 0 means no entry matched.
std::int64_t SandboxAdmin::received(const std::string& caller) {
  const std::string text = state();
  simdjson::dom::parser parser;
  simdjson::dom::array callers;
  if (parser.parse(text)["callers"].get_array().get(callers) != simdjson::SUCCESS) {
    throw std::runtime_error("sandbox admin: unexpected state " + text);
  }
  for (const simdjson::dom::element entry : callers) {
    std::string_view name;
    std::int64_t count = 0;
    if (entry["caller"].get_string().get(name) == simdjson::SUCCESS && name == caller &&
        entry["received"].get_int64().get(count) == simdjson::SUCCESS) {
      return count;
    }
  }
  return 0;
}

// Returns the "profile_image_url" of the reply.
std::string SandboxAdmin::changePicture(const std::string& screenName) {
  const HttpReply reply = call("POST", "/admin/picture", "screen_name=" + screenName);
  simdjson::dom::parser parser;
  std::string_view url;
  if (parser.parse(reply.body)["profile_image_url"].get_string().get(url) != simdjson::SUCCESS) {
    throw std::runtime_error("sandbox admin: unexpected answer " + reply.body);
  }
  return std::string(url);
}

// Swallows any exception, since a throw from a destructor during stack unwinding would end the
// program.
ScopedFaults::~ScopedFaults() {
  try {
    admin_.clearFaults();
  } catch (...) {
    // The service is gone; nothing is left to clear.
  }
}

}  // namespace quillory::test
