#include "Twitter_Download.h"

#include <curl/curl.h>

#include <memory>
#include <string_view>

#include "Twitter_HTTPRequest.h"
#include "Twitter_Text.h"
#include "Twitter_Transfer.h"

namespace quillory {

namespace {

struct CurlFree {
  void operator()(CURL* ACurl) const { curl_easy_cleanup(ACurl); }
};

}  // namespace

std::string DownloadFile(const std::string& AURL, const TTwitterDownloadSettings& ASettings,
                         const TTwitterProxyDetails& AProxy) {
  const std::string address = AddressForMessage(AURL);
  const std::string start = LowerAsciiText(std::string_view(AURL).substr(0, 8));
  const bool secure = start.starts_with("https://");
  if (!secure && !start.starts_with("http://")) {
    throw ETwitterHTTPException("Not a web address: " + address);
  }
  StartCurl();
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) throw ETwitterHTTPException("Cannot start a download of " + address);
  CURL* c = curl.get();
  TTwitterTransfer transfer(ASettings.TimeoutMs, ASettings.MaxBytes, ASettings.Cancel);
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_URL, AURL.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Every hop of an https download stays on https.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(ASettings.MaxRedirects));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, ASettings.ConnectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(ASettings.MaxBytes));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ASettings.CAFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ASettings.CAFile.c_str());
  ApplyProxy(c, AProxy);
  transfer.Install(c);

  const auto result = static_cast<CURLcode>(transfer.Perform(c));
  switch (transfer.StopOf(result)) {
    case TTwitterTransfer::TStop::Cancelled:
      throw ETwitterHTTPConnectionException("The request was cancelled");
    case TTwitterTransfer::TStop::Deadline:
      throw ETwitterHTTPException("The download did not finish within " +
                                  DurationText(ASettings.TimeoutMs) + ": " + address);
    case TTwitterTransfer::TStop::TooLarge:
      throw ETwitterHTTPException("The file at " + address + " is larger than " +
                                  SizeText(ASettings.MaxBytes));
    case TTwitterTransfer::TStop::None:
      break;
  }
  if (result == CURLE_UNSUPPORTED_PROTOCOL) {
    // The address itself is a web address, so a redirect led elsewhere.
    throw ETwitterHTTPException("Download of " + address + " refused: it was redirected to " +
                                (secure ? "an address that is not https" : "a non-web address"));
  }
  if (result != CURLE_OK) {
    throw ETwitterHTTPException("Download of " + address + " failed: " +
                                (error[0] ? std::string(error) : curl_easy_strerror(result)));
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status >= 300) {
    throw ETwitterHTTPException("Download of " + address + " failed with status " +
                                std::to_string(status));
  }
  return std::move(transfer.Body());
}

}  // namespace quillory
