#include "Twitter_HTTPRequest.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace quillory {
namespace {

constexpr const char* kUserAgent = "Mozilla/3.0 (compatible; TTwitter)";
constexpr const char* kAccept = "Accept: text/html, */*";
constexpr const char* kContentType = "Content-Type: application/x-www-form-urlencoded";
// Without this curl waits for "100 Continue" before sending a larger form body.
constexpr const char* kNoExpect = "Expect:";

void Check(CURLcode ACode) {
  if (ACode != CURLE_OK) throw ETwitterHTTPConnectionException(curl_easy_strerror(ACode));
}

template <typename T>
void SetOpt(CURL* ACurl, CURLoption AOption, T AValue) {
  Check(curl_easy_setopt(ACurl, AOption, AValue));
}

// A status is a failure when it is 400 or above, or a redirect other than "not modified".
bool IsErrorStatus(long ACode) { return ACode >= 400 || (ACode >= 300 && ACode != 304); }

}  // namespace

void TTwitterHTTPConnectionCache::TFree::operator()(void* AShare) const {
  curl_share_cleanup(static_cast<CURLSH*>(AShare));
}

TTwitterHTTPConnectionCache::TTwitterHTTPConnectionCache() {
  StartCurl();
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
                                         TTwitterHTTPConnectionCache* ACache,
                                         const std::atomic<bool>* ACancel)
    : FURL(std::move(AURL)),
      FTransfer(
          std::make_unique<TTwitterTransfer>(ASettings.TimeoutMs, ASettings.MaxBodyBytes, ACancel)),
      FErrorBuffer(CURL_ERROR_SIZE + 1, '\0') {
  StartCurl();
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

  ApplyProxy(curl, AProxy);

  if (ACache) SetOpt(curl, CURLOPT_SHARE, static_cast<CURLSH*>(ACache->Handle()));

  SetOpt(curl, CURLOPT_HEADERFUNCTION, &TTwitterHTTPRequest::OnHeader);
  SetOpt(curl, CURLOPT_HEADERDATA, this);
  FTransfer->Install(curl);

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
  const auto result = static_cast<CURLcode>(FTransfer->Perform(curl));
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  FResponseCode = code > 0 ? static_cast<int>(code) : -1;
  if (FResponseCode == -1) FResponseText.clear();

  switch (FTransfer->StopOf(result)) {
    case TTwitterTransfer::TStop::Cancelled:
      throw ETwitterHTTPConnectionException("The request was cancelled");
    case TTwitterTransfer::TStop::Deadline:
      throw ETwitterHTTPConnectionException("The service did not answer within " +
                                            DurationText(FTransfer->TimeoutMs()) + ": " +
                                            AddressForMessage(FURL));
    case TTwitterTransfer::TStop::TooLarge:
      throw ETwitterHTTPConnectionException("The service's answer is larger than " +
                                            SizeText(FTransfer->MaxBodyBytes()) + ": " +
                                            AddressForMessage(FURL));
    case TTwitterTransfer::TStop::None:
      break;
  }
  if (result != CURLE_OK) {
    const char* message = FErrorBuffer.c_str();
    throw ETwitterHTTPConnectionException(*message ? message : curl_easy_strerror(result));
  }
  if (IsErrorStatus(code)) throw ETwitterHTTPProtocolException(FResponseCode, FResponseText);
  return std::move(FTransfer->Body());
}

std::string TTwitterHTTPRequest::ResponseHeader(std::string_view AName) const {
  for (const auto& [name, value] : FResponseHeaders) {
    if (name.size() == AName.size() &&
        std::equal(name.begin(), name.end(), AName.begin(), [](char a, char b) {
          return a == std::tolower(static_cast<unsigned char>(b));
        })) {
      return value;
    }
  }
  return {};
}

std::optional<std::int64_t> TTwitterHTTPRequest::ResponseDate() const {
  const std::string date = ResponseHeader("Date");
  if (date.empty()) return std::nullopt;
  const time_t seconds = curl_getdate(date.c_str(), nullptr);
  if (seconds < 0) return std::nullopt;
  return static_cast<std::int64_t>(seconds);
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
      self->FTransfer->Body().clear();
      self->FResponseHeaders.clear();
    } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      std::string name(line.substr(0, colon));
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
      while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) {
        value.remove_suffix(1);
      }
      self->FResponseHeaders.emplace_back(std::move(name), value);
    }
  } catch (...) {
    return 0;  // aborts the transfer; curl reports it
  }
  return length;
}

}  // namespace quillory
