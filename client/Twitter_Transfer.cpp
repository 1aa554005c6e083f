#include "Twitter_Transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace quillory {

namespace {

template <typename T>
void SetOpt(CURL* ACurl, CURLoption AOption, T AValue) {
  const CURLcode code = curl_easy_setopt(ACurl, AOption, AValue);
  if (code != CURLE_OK) throw ETwitterHTTPException(curl_easy_strerror(code));
}

}  // namespace

void StartCurl() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      throw ETwitterHTTPException("The HTTP library could not be initialised.");
    }
  });
}

void ApplyProxy(void* ACurl, const TTwitterProxyDetails& AProxy) {
  CURL* curl = static_cast<CURL*>(ACurl);
  // An empty proxy turns off the environment's; an empty exception list keeps NO_PROXY out.
  SetOpt(curl, CURLOPT_PROXY, AProxy.Server().c_str());
  SetOpt(curl, CURLOPT_NOPROXY, "");
  if (AProxy.Server().empty()) return;
  if (AProxy.Port() > 0) SetOpt(curl, CURLOPT_PROXYPORT, static_cast<long>(AProxy.Port()));
  if (!AProxy.Username().empty() || !AProxy.Password().empty()) {
    SetOpt(curl, CURLOPT_PROXYUSERNAME, AProxy.Username().c_str());
    SetOpt(curl, CURLOPT_PROXYPASSWORD, AProxy.Password().c_str());
    // Basic credentials go with the first request; otherwise they answer the proxy's challenge.
    SetOpt(curl, CURLOPT_PROXYAUTH, AProxy.BasicAuthentication() ? CURLAUTH_BASIC : CURLAUTH_ANY);
  }
  SetOpt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

std::string AddressForMessage(const std::string& AURL) {
  std::string address = AURL.substr(0, AURL.find_first_of("?#"));
  const std::size_t scheme = address.find("://");
  const std::size_t authority = scheme == std::string::npos ? 0 : scheme + 3;
  const std::size_t path = address.find('/', authority);
  const std::size_t at = address.rfind('@', path == std::string::npos ? address.size() : path);
  if (at != std::string::npos && at >= authority) address.erase(authority, at + 1 - authority);
  return address;
}

std::string DurationText(long AMilliseconds) {
  return AMilliseconds % 1000 == 0 ? std::to_string(AMilliseconds / 1000) + " s"
                                   : std::to_string(AMilliseconds) + " ms";
}

std::string SizeText(std::size_t ABytes) {
  if (ABytes > 0 && ABytes % (1024 * 1024) == 0) return std::to_string(ABytes >> 20) + " MiB";
  if (ABytes > 0 && ABytes % 1024 == 0) return std::to_string(ABytes >> 10) + " KiB";
  return std::to_string(ABytes) + " bytes";
}

// libcurl's callbacks, with its exact types.
struct TTwitterTransfer::TCallbacks {
  static std::size_t OnBody(char* AData, std::size_t ASize, std::size_t ACount, void* AUser) {
    auto* self = static_cast<TTwitterTransfer*>(AUser);
    const std::size_t length = ASize * ACount;
    // Counted after decoding: curl hands over inflated data in small pieces, so an answer that
    // inflates without end stops here at once.
    if (length > self->FMaxBodyBytes - std::min(self->FMaxBodyBytes, self->FBody.size())) {
      self->FTooLarge = true;
      return 0;  // aborts the transfer
    }
    try {
      self->FBody.append(AData, length);
    } catch (...) {
      return 0;  // aborts the transfer; curl reports it
    }
    return length;
  }

  static int OnProgress(void* AUser, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* self = static_cast<TTwitterTransfer*>(AUser);
    if (self->FCancel && self->FCancel->load()) {
      self->FCancelled = true;
      return 1;  // aborts the transfer
    }
    return 0;
  }
};

TTwitterTransfer::TTwitterTransfer(long ATimeoutMs, std::size_t AMaxBodyBytes,
                                   const std::atomic<bool>* ACancel)
    : FTimeoutMs(ATimeoutMs), FMaxBodyBytes(AMaxBodyBytes), FCancel(ACancel) {}

void TTwitterTransfer::Install(void* ACurl) {
  CURL* curl = static_cast<CURL*>(ACurl);
  SetOpt(curl, CURLOPT_TIMEOUT_MS, FTimeoutMs);
  SetOpt(curl, CURLOPT_WRITEFUNCTION, &TCallbacks::OnBody);
  SetOpt(curl, CURLOPT_WRITEDATA, this);
  // The progress check also runs while connecting and while nothing arrives (about once a
  // second), so a cancel cuts off every phase.
  SetOpt(curl, CURLOPT_XFERINFOFUNCTION, &TCallbacks::OnProgress);
  SetOpt(curl, CURLOPT_XFERINFODATA, this);
  SetOpt(curl, CURLOPT_NOPROGRESS, 0L);
}

int TTwitterTransfer::Perform(void* ACurl) {
  if (FCancel && FCancel->load()) {
    FCancelled = true;
    return CURLE_ABORTED_BY_CALLBACK;
  }
  const auto start = std::chrono::steady_clock::now();
  const CURLcode code = curl_easy_perform(static_cast<CURL*>(ACurl));
  FElapsed = std::chrono::steady_clock::now() - start;
  return code;
}

TTwitterTransfer::TStop TTwitterTransfer::StopOf(int ACurlCode) const {
  if (ACurlCode == CURLE_OK) return TStop::None;
  if (FCancelled) return TStop::Cancelled;
  if (FTooLarge || ACurlCode == CURLE_FILESIZE_EXCEEDED) return TStop::TooLarge;
  // The connect and low-speed limits time out too; only the overall one ends this late.
  if (ACurlCode == CURLE_OPERATION_TIMEDOUT && FTimeoutMs > 0 &&
      FElapsed >= std::chrono::milliseconds(FTimeoutMs)) {
    return TStop::Deadline;
  }
  return TStop::None;
}

}  // namespace quillory
