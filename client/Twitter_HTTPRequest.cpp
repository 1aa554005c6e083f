/*
 * Sends one request to the service over libcurl, each request object sending at most once.
 * TTwitterHTTPConnectionCache holds a curl share handle through which requests share connections,
 * TLS sessions and DNS results. Each TTwitterHTTPRequest builds a TTwitterTransfer from the
 * settings, the proxy, that share and the cancel flag, and adds its fixed headers. Get and Post
 * then run it, with kServiceWording deciding how failures read. A default-constructed request has
 * no transfer: adding a header or running it throws, and its texts are empty.
 */
#include "Twitter_HTTPRequest.h"

#include <curl/curl.h>

namespace quillory {
namespace {

constexpr const char* kUserAgent = "Mozilla/3.0 (compatible; TTwitter)";
constexpr const char* kAccept = "Accept: text/html, */*";
constexpr const char* kContentType = "Content-Type: application/x-www-form-urlencoded";
// Without this curl waits for "100 Continue" before sending a larger form body.
constexpr const char* kNoExpect = "Expect:";

// A call to the service: an error status reads as the service's status text, any other
// failure as libcurl's description of it.
const TTwitterTransferWording kServiceWording{
    .Deadline =
        [](const std::string& AWithin, const std::string& AAddress) {
          return "The service did not answer within " + AWithin + ": " + AAddress;
        },
    .TooLarge =
        [](const std::string& ALimit, const std::string& AAddress) {
          return "The service's answer is larger than " + ALimit + ": " + AAddress;
        },
    .Failed = [](const std::string& AReason, const std::string&) { return AReason; },
    .RedirectRefused = nullptr,  // redirects are answers of their own
    .ErrorStatus = [](int, const std::string& AStatusText,
                      const std::string&) { return AStatusText; },
};

}  // namespace

void TTwitterHTTPConnectionCache::TFree::operator()(void* AShare) const {
  curl_share_cleanup(static_cast<CURLSH*>(AShare));
}

TTwitterHTTPConnectionCache::TTwitterHTTPConnectionCache() {
  StartCurl();
  FShare.reset(curl_share_init());
  // If a share option then fails and the constructor throws, FShare as a member still releases the
  // handle through TFree.
  if (!FShare) throw std::bad_alloc();
  for (curl_lock_data data :
       {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS}) {
    if (curl_share_setopt(FShare.get(), CURLSHOPT_SHARE, data) != CURLSHE_OK) {
      throw ETwitterHTTPConnectionException("The HTTP connection cache could not be set up.");
    }
  }
}

TTwitterHTTPConnectionCache::~TTwitterHTTPConnectionCache() = default;

TTwitterHTTPRequest::TTwitterHTTPRequest() = default;

TTwitterHTTPRequest::TTwitterHTTPRequest(std::string AURL, const TTwitterProxyDetails& AProxy,
                                         const TTwitterHTTPSettings& ASettings,
                                         TTwitterHTTPConnectionCache* ACache,
                                         const std::atomic<bool>* ACancel)
    : FURL(std::move(AURL)) {
  TTwitterTransferOptions options;
  // Copies only the settings part of the options (TLS trust, time-outs) from ASettings; the
  // request-specific fields are set after it.
  static_cast<TTwitterHTTPSettings&>(options) = ASettings;
  options.Cancel = ACancel;
  options.Http11 = true;
  options.Compressed = true;
  options.UserAgent = kUserAgent;
  // Without a cache the transfer shares nothing with other requests.
  options.Share = ACache ? ACache->Handle() : nullptr;
  FTransfer = std::make_unique<TTwitterTransfer>(FURL, options, AProxy);
  // Every request carries the form content type, GETs included.
  for (const char* line : {kAccept, kContentType, kNoExpect}) AddHeader(line);
}

TTwitterHTTPRequest::~TTwitterHTTPRequest() = default;

void TTwitterHTTPRequest::AddHeader(const std::string& ALine) {
  if (!FTransfer) throw ETwitterHTTPConnectionException("No request has been prepared.");
  FTransfer->AddHeader(ALine);
}

std::string TTwitterHTTPRequest::Get() { return Run(); }

std::string TTwitterHTTPRequest::Post(const std::string& ABody) {
  // With no transfer the body is skipped, and Run then throws.
  if (FTransfer) FTransfer->SetPostBody(ABody);
  return Run();
}

const std::string& TTwitterHTTPRequest::ResponseText() const {
  // A static empty string lets a reference be returned when no transfer exists.
  static const std::string kNone;
  return FTransfer ? FTransfer->ResponseText() : kNone;
}

const std::string& TTwitterHTTPRequest::ErrorBody() const {
  static const std::string kNone;
  return FTransfer ? FTransfer->ErrorBody() : kNone;
}

std::string TTwitterHTTPRequest::Run() {
  if (!FTransfer) throw ETwitterHTTPConnectionException("No request has been prepared.");
  if (FSent) throw ETwitterHTTPConnectionException("A request object is sent only once.");
  // FSent is set before running, so a failed or cancelled run cannot be repeated on this object;
  // another try needs a fresh request object.
  FSent = true;
  return FTransfer->Run(kServiceWording);
}

}  // namespace quillory
