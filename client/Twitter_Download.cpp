#include "Twitter_Download.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>

namespace quillory {

namespace {

struct CurlFree {
  void operator()(CURL* ACurl) const { curl_easy_cleanup(ACurl); }
};

struct Sink {
  std::string Body;
  std::size_t MaxBytes = 0;
  bool TooLarge = false;
};

std::size_t OnBody(char* AData, std::size_t ASize, std::size_t ACount, void* AUser) {
  auto* sink = static_cast<Sink*>(AUser);
  const std::size_t bytes = ASize * ACount;
  if (sink->Body.size() + bytes > sink->MaxBytes) {
    sink->TooLarge = true;
    return 0;  // aborts the transfer
  }
  sink->Body.append(AData, bytes);
  return bytes;
}

int OnProgress(void* AUser, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(AUser);
  return cancel->load() ? 1 : 0;
}

bool IsWebAddress(const std::string& AURL) {
  const auto starts = [&](const char* prefix) {
    const std::string p(prefix);
    if (AURL.size() < p.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(AURL[i])) != p[i]) return false;
    }
    return true;
  };
  return starts("http://") || starts("https://");
}

}  // namespace

std::string DownloadFile(const std::string& AURL, const TTwitterDownloadSettings& ASettings,
                         const TTwitterProxyDetails& AProxy) {
  if (!IsWebAddress(AURL)) throw ETwitterHTTPException("Not a web address: " + AURL);
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) throw ETwitterHTTPException("Cannot start a download of " + AURL);
  CURL* c = curl.get();
  Sink sink;
  sink.MaxBytes = ASettings.MaxBytes;
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_URL, AURL.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(ASettings.MaxRedirects));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, ASettings.ConnectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, ASettings.TimeoutMs);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(ASettings.MaxBytes));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ASettings.CAFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ASettings.CAFile.c_str());
  if (!AProxy.Server().empty()) {
    curl_easy_setopt(c, CURLOPT_PROXY, AProxy.Server().c_str());
    if (AProxy.Port() > 0) curl_easy_setopt(c, CURLOPT_PROXYPORT, static_cast<long>(AProxy.Port()));
    if (AProxy.BasicAuthentication()) {
      curl_easy_setopt(c, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
      curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, AProxy.Username().c_str());
      curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, AProxy.Password().c_str());
    }
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  if (ASettings.Cancel) {
    if (ASettings.Cancel->load()) throw ETwitterHTTPException("The download was cancelled");
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(ASettings.Cancel));
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }

  const CURLcode result = curl_easy_perform(c);
  if (sink.TooLarge || result == CURLE_FILESIZE_EXCEEDED) {
    throw ETwitterHTTPException("The file at " + AURL + " is larger than " +
                                std::to_string(ASettings.MaxBytes) + " bytes");
  }
  if (result != CURLE_OK) {
    throw ETwitterHTTPException("Download of " + AURL + " failed: " +
                                (error[0] ? std::string(error) : curl_easy_strerror(result)));
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status >= 300) {
    throw ETwitterHTTPException("Download of " + AURL + " failed with status " +
                                std::to_string(status));
  }
  return std::move(sink.Body);
}

}  // namespace quillory
