#include "Twitter_Transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "Twitter_Text.h"
#include "messages.h"

namespace quillory {

namespace {

template <typename T>
void SetOpt(CURL* ACurl, CURLoption AOption, T AValue) {
  const CURLcode code = curl_easy_setopt(ACurl, AOption, AValue);
  if (code != CURLE_OK) throw ETwitterHTTPConnectionException(curl_easy_strerror(code));
}

// Only the configured proxy is used, never one named by the environment (http_proxy, NO_PROXY
// and the like).
void ApplyProxy(CURL* curl, const TTwitterProxyDetails& AProxy) {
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

// A status is a failure when it is 400 or above, or a redirect other than "not modified".
bool IsErrorStatus(long ACode) { return ACode >= 400 || (ACode >= 300 && ACode != 304); }

}  // namespace

void StartCurl() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      throw ETwitterHTTPException("The HTTP library could not be initialised.");
    }
  });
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

  // Every response header line of every response (interim ones and redirects included) passes
  // here, the status line first.
  static std::size_t OnHeader(char* AData, std::size_t ASize, std::size_t ACount, void* AUser) {
    auto* self = static_cast<TTwitterTransfer*>(AUser);
    const std::size_t length = ASize * ACount;
    std::string_view line(AData, length);
    try {
      // A status line starts a new response (after an interim one); keep its text.
      if (line.starts_with("HTTP/")) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
          line.remove_suffix(1);
        }
        std::size_t space = line.find(' ');
        space = space == std::string_view::npos ? space : line.find(' ', space + 1);
        self->FResponseText =
            space == std::string_view::npos ? std::string() : std::string(line.substr(space + 1));
        self->FBody.clear();
        self->FResponseHeaders.clear();
      } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
        std::string name(line.substr(0, colon));
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        self->FResponseHeaders.emplace_back(std::move(name),
                                            std::string(TrimBlanks(line.substr(colon + 1))));
      }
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

void TTwitterTransfer::TFreeEasy::operator()(void* ACurl) const {
  curl_easy_cleanup(static_cast<CURL*>(ACurl));
}

void TTwitterTransfer::TFreeList::operator()(curl_slist* AList) const {
  curl_slist_free_all(AList);
}

TTwitterTransfer::TTwitterTransfer(std::string AURL, const TTwitterTransferOptions& AOptions,
                                   const TTwitterProxyDetails& AProxy)
    : FURL(std::move(AURL)),
      FSecure(LowerAsciiText(std::string_view(FURL).substr(0, 8)).starts_with("https://")),
      FFollowsRedirects(AOptions.FollowRedirects),
      FTimeoutMs(AOptions.TimeoutMs),
      FMaxBodyBytes(AOptions.MaxBodyBytes),
      FCancel(AOptions.Cancel),
      FErrorBuffer(CURL_ERROR_SIZE + 1, '\0') {
  StartCurl();
  FCurl.reset(curl_easy_init());
  if (!FCurl) throw std::bad_alloc();
  CURL* curl = FCurl.get();

  SetOpt(curl, CURLOPT_URL, FURL.c_str());
  SetOpt(curl, CURLOPT_ERRORBUFFER, FErrorBuffer.data());
  SetOpt(curl, CURLOPT_NOSIGNAL, 1L);
  SetOpt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  if (FFollowsRedirects) {
    // Every hop of an https transfer stays on https.
    SetOpt(curl, CURLOPT_REDIR_PROTOCOLS_STR, FSecure ? "https" : "http,https");
    SetOpt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    SetOpt(curl, CURLOPT_MAXREDIRS, static_cast<long>(AOptions.MaxRedirects));
  } else {
    SetOpt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  }
  if (AOptions.Http11) SetOpt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  if (AOptions.Compressed) SetOpt(curl, CURLOPT_ACCEPT_ENCODING, "");
  if (!AOptions.UserAgent.empty()) SetOpt(curl, CURLOPT_USERAGENT, AOptions.UserAgent.c_str());

  SetOpt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  SetOpt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!AOptions.CAFile.empty()) SetOpt(curl, CURLOPT_CAINFO, AOptions.CAFile.c_str());
  ApplyProxy(curl, AProxy);
  if (AOptions.Share) SetOpt(curl, CURLOPT_SHARE, static_cast<CURLSH*>(AOptions.Share));

  SetOpt(curl, CURLOPT_CONNECTTIMEOUT_MS, AOptions.ConnectTimeoutMs);
  SetOpt(curl, CURLOPT_LOW_SPEED_LIMIT, AOptions.LowSpeedLimit);
  SetOpt(curl, CURLOPT_LOW_SPEED_TIME, AOptions.LowSpeedTime);
  SetOpt(curl, CURLOPT_TIMEOUT_MS, FTimeoutMs);
  // A declared size above the cap is refused before anything of the body arrives.
  SetOpt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(FMaxBodyBytes));

  SetOpt(curl, CURLOPT_HEADERFUNCTION, &TCallbacks::OnHeader);
  SetOpt(curl, CURLOPT_HEADERDATA, this);
  SetOpt(curl, CURLOPT_WRITEFUNCTION, &TCallbacks::OnBody);
  SetOpt(curl, CURLOPT_WRITEDATA, this);
  // The progress check also runs while connecting and while nothing arrives (about once a
  // second), so a cancel cuts off every phase.
  SetOpt(curl, CURLOPT_XFERINFOFUNCTION, &TCallbacks::OnProgress);
  SetOpt(curl, CURLOPT_XFERINFODATA, this);
  SetOpt(curl, CURLOPT_NOPROGRESS, 0L);
}

TTwitterTransfer::~TTwitterTransfer() = default;

void TTwitterTransfer::AddHeader(const std::string& ALine) {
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

void TTwitterTransfer::SetPostBody(std::string ABody) {
  FPostBody = std::move(ABody);
  SetOpt(FCurl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(FPostBody.size()));
  SetOpt(FCurl.get(), CURLOPT_POSTFIELDS, FPostBody.data());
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

std::string TTwitterTransfer::Run(const TTwitterTransferWording& AWording) {
  CURL* curl = FCurl.get();
  SetOpt(curl, CURLOPT_HTTPHEADER, FHeaders.get());
  FErrorBuffer[0] = '\0';
  CURLcode result = CURLE_ABORTED_BY_CALLBACK;
  if (FCancel && FCancel->load()) {
    FCancelled = true;
  } else {
    const auto start = std::chrono::steady_clock::now();
    result = curl_easy_perform(curl);
    FElapsed = std::chrono::steady_clock::now() - start;
  }
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  FResponseCode = code > 0 ? static_cast<int>(code) : -1;
  if (FResponseCode == -1) FResponseText.clear();

  const std::string address = AddressForMessage(FURL);
  switch (StopOf(result)) {
    case TStop::Cancelled:
      throw ETwitterHTTPConnectionException(Tr("The request was cancelled"));
    case TStop::Deadline:
      throw ETwitterHTTPConnectionException(AWording.Deadline(DurationText(FTimeoutMs), address));
    case TStop::TooLarge:
      throw ETwitterHTTPConnectionException(AWording.TooLarge(SizeText(FMaxBodyBytes), address));
    case TStop::None:
      break;
  }
  if (result == CURLE_UNSUPPORTED_PROTOCOL && FFollowsRedirects) {
    // The address itself was checked to be a web address, so a redirect led elsewhere.
    throw ETwitterHTTPConnectionException(AWording.RedirectRefused(FSecure, address));
  }
  if (result != CURLE_OK) {
    const std::string reason = FErrorBuffer[0] ? FErrorBuffer.c_str() : curl_easy_strerror(result);
    throw ETwitterHTTPConnectionException(AWording.Failed(reason, address));
  }
  if (IsErrorStatus(code)) {
    throw ETwitterHTTPProtocolException(
        FResponseCode, AWording.ErrorStatus(FResponseCode, FResponseText, address));
  }
  std::string body = std::move(FBody);
  FBody.clear();  // ErrorBody is empty after a success
  return body;
}

std::string TTwitterTransfer::ResponseHeader(std::string_view AName) const {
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

std::optional<std::int64_t> TTwitterTransfer::ResponseDate() const {
  const std::string date = ResponseHeader("Date");
  if (date.empty()) return std::nullopt;
  const time_t seconds = curl_getdate(date.c_str(), nullptr);
  if (seconds < 0) return std::nullopt;
  return static_cast<std::int64_t>(seconds);
}

}  // namespace quillory
