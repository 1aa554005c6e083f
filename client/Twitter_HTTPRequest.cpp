#include "Twitter_HTTPRequest.h"

#include <curl/curl.h>

#include <mutex>
#include <string_view>

namespace quillory {
namespace {

constexpr const char* kUserAgent = "Mozilla/3.0 (compatible; TTwitter)";
constexpr const char* kAccept = "Accept: text/html, */*";
constexpr const char* kContentType = "Content-Type: application/x-www-form-urlencoded";
// Without this curl waits for "100 Continue" before sending a larger form body.
constexpr const char* kNoExpect = "Expect:";
constexpr const char* kCancelled = "The request was cancelled";

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      throw ETwitterHTTPConnectionException("The HTTP library could not be initialised.");
    }
  });
}

void Check(CURLcode ACode) {
  if (ACode != CURLE_OK) throw ETwitterHTTPConnectionException(curl_easy_strerror(ACode));
}

template <typename T>
void SetOpt(CURL* ACurl, CURLoption AOption, T AValue) {
  Check(curl_easy_setopt(ACurl, AOption, AValue));
}

// A status is a failure when it is 400 or above, or a redirect other than "not modified".
int OnProgress(void* ACancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(ACancel)->load() ? 1 : 0;
}

bool IsErrorStatus(long ACode) { return ACode >= 400 || (ACode >= 300 && ACode != 304); }

}  // namespace

void TTwitterHTTPConnectionCache::TFree::operator()(void* AShare) const {
  curl_share_cleanup(static_cast<CURLSH*>(AShare));
}

TTwitterHTTPConnectionCache::TTwitterHTTPConnectionCache() {
  GlobalInit();
  FShare.reset(curl_share_init());
  if (!FShare) throw std::bad_alloc();
  for (curl_lock_data data :
       {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS}) {
    if (curl_share_setopt(FShare.get(), CURLSHOPT_SHARE, data) != CURLSHE_OK) {
      throw ETwitterHTTPConnectionException("The HTTP connection cache could not be set up.");
    }
  }
}

TTwitterHTTPConnectionCache::~TTwitterHTTPConnectionCache() = default;

void TTwitterHTTPRequest::TFreeEasy::operator()(void* ACurl) const {
  curl_easy_cleanup(static_cast<CURL*>(ACurl));
}

void TTwitterHTTPRequest::TFreeList::operator()(curl_slist* AList) const {
  curl_slist_free_all(AList);
}

TTwitterHTTPRequest::TTwitterHTTPRequest() = default;

TTwitterHTTPRequest::TTwitterHTTPRequest(std::string AURL, const TTwitterProxyDetails& AProxy,
                                         const TTwitterHTTPSettings& ASettings,
                                         TTwitterHTTPConnectionCache* ACache)
    : FURL(std::move(AURL)), FErrorBuffer(CURL_ERROR_SIZE + 1, '\0') {
  GlobalInit();
  FCurl.reset(curl_easy_init());
  if (!FCurl) throw std::bad_alloc();
  CURL* curl = FCurl.get();

  SetOpt(curl, CURLOPT_URL, FURL.c_str());
  SetOpt(curl, CURLOPT_ERRORBUFFER, FErrorBuffer.data());
  SetOpt(curl, CURLOPT_NOSIGNAL, 1L);
  SetOpt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // HTTP/1.1 keeps the status text that error reports carry.
  SetOpt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  SetOpt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  SetOpt(curl, CURLOPT_CONNECTTIMEOUT_MS, ASettings.ConnectTimeoutMs);
  SetOpt(curl, CURLOPT_LOW_SPEED_LIMIT, ASettings.LowSpeedLimit);
  SetOpt(curl, CURLOPT_LOW_SPEED_TIME, ASettings.LowSpeedTime);
  SetOpt(curl, CURLOPT_ACCEPT_ENCODING, "");
  SetOpt(curl, CURLOPT_USERAGENT, kUserAgent);

  SetOpt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  SetOpt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ASettings.CAFile.empty()) SetOpt(curl, CURLOPT_CAINFO, ASettings.CAFile.c_str());

  // Only the configured proxy is used, never one from the environment.
  SetOpt(curl, CURLOPT_PROXY, AProxy.Server().c_str());
  if (!AProxy.Server().empty()) {
    if (AProxy.Port() > 0) SetOpt(curl, CURLOPT_PROXYPORT, static_cast<long>(AProxy.Port()));
    if (!AProxy.Username().empty() || !AProxy.Password().empty()) {
      SetOpt(curl, CURLOPT_PROXYUSERNAME, AProxy.Username().c_str());
      SetOpt(curl, CURLOPT_PROXYPASSWORD, AProxy.Password().c_str());
      // Basic credentials go with the first request; otherwise they answer the proxy's challenge.
      SetOpt(curl, CURLOPT_PROXYAUTH, AProxy.BasicAuthentication() ? CURLAUTH_BASIC : CURLAUTH_ANY);
    }
    SetOpt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  }

  if (ACache) SetOpt(curl, CURLOPT_SHARE, static_cast<CURLSH*>(ACache->Handle()));

  SetOpt(curl, CURLOPT_HEADERFUNCTION, &TTwitterHTTPRequest::OnHeader);
  SetOpt(curl, CURLOPT_HEADERDATA, this);
  SetOpt(curl, CURLOPT_WRITEFUNCTION, &TTwitterHTTPRequest::OnBody);
  SetOpt(curl, CURLOPT_WRITEDATA, this);

  for (const char* line : {kAccept, kContentType, kNoExpect}) AddHeader(line);
}

TTwitterHTTPRequest::~TTwitterHTTPRequest() = default;

void TTwitterHTTPRequest::AddHeader(const std::string& ALine) {
  // A line break would let a value smuggle in further headers.
  if (ALine.find_first_of("\r\n") != std::string::npos) {
    throw std::invalid_argument("A request header cannot contain a line break.");
  }
  // On failure curl leaves the list as it was.
  curl_slist* list = curl_slist_append(FHeaders.get(), ALine.c_str());
  if (!list) throw std::bad_alloc();
  FHeaders.release();
  FHeaders.reset(list);
}

void TTwitterHTTPRequest::SetCancel(const std::atomic<bool>* ACancel) {
  FCancel = ACancel;
  if (!FCurl || !FCancel) return;
  SetOpt(FCurl.get(), CURLOPT_XFERINFOFUNCTION, &OnProgress);
  SetOpt(FCurl.get(), CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(FCancel));
  SetOpt(FCurl.get(), CURLOPT_NOPROGRESS, 0L);
}

std::string TTwitterHTTPRequest::Get() {
  if (FCurl) SetOpt(FCurl.get(), CURLOPT_HTTPGET, 1L);
  return Perform();
}

std::string TTwitterHTTPRequest::Post(const std::string& ABody) {
  FPostBody = ABody;
  if (FCurl) {
    SetOpt(FCurl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(FPostBody.size()));
    SetOpt(FCurl.get(), CURLOPT_POSTFIELDS, FPostBody.data());
  }
  return Perform();
}

std::string TTwitterHTTPRequest::Perform() {
  if (!FCurl) throw ETwitterHTTPConnectionException("No request has been prepared.");
  if (FSent) throw ETwitterHTTPConnectionException("A request object is sent only once.");
  FSent = true;
  CURL* curl = FCurl.get();
  SetOpt(curl, CURLOPT_HTTPHEADER, FHeaders.get());

  FErrorBuffer[0] = '\0';
  if (FCancel && FCancel->load()) throw ETwitterHTTPConnectionException(kCancelled);
  const CURLcode result = curl_easy_perform(curl);
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  FResponseCode = code > 0 ? static_cast<int>(code) : -1;
  if (FResponseCode == -1) FResponseText.clear();

  if (result == CURLE_ABORTED_BY_CALLBACK && FCancel && FCancel->load()) {
    throw ETwitterHTTPConnectionException(kCancelled);
  }
  if (result != CURLE_OK) {
    const char* message = FErrorBuffer.c_str();
    throw ETwitterHTTPConnectionException(*message ? message : curl_easy_strerror(result));
  }
  if (IsErrorStatus(code)) throw ETwitterHTTPProtocolException(FResponseCode, FResponseText);
  return std::move(FBody);
}

std::size_t TTwitterHTTPRequest::OnHeader(char* AData, std::size_t ASize, std::size_t ACount,
                                          void* AUser) {
  auto* self = static_cast<TTwitterHTTPRequest*>(AUser);
  const std::size_t length = ASize * ACount;
  std::string_view line(AData, length);
  try {
    // A status line starts a new response (after an interim one); keep its text.
    if (line.starts_with("HTTP/")) {
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
      std::size_t space = line.find(' ');
      space = space == std::string_view::npos ? space : line.find(' ', space + 1);
      self->FResponseText =
          space == std::string_view::npos ? std::string() : std::string(line.substr(space + 1));
      self->FBody.clear();
    }
  } catch (...) {
    return 0;  // aborts the transfer; curl reports it
  }
  return length;
}

std::size_t TTwitterHTTPRequest::OnBody(char* AData, std::size_t ASize, std::size_t ACount,
                                        void* AUser) {
  auto* self = static_cast<TTwitterHTTPRequest*>(AUser);
  const std::size_t length = ASize * ACount;
  try {
    self->FBody.append(AData, length);
  } catch (...) {
    return 0;  // aborts the transfer; curl reports it
  }
  return length;
}

}  // namespace quillory
