// One HTTP exchange with the service over libcurl: the request settings every request carries,
// the exchange itself, and afterwards the status of the response.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Twitter_Common.h"
#include "Twitter_Transfer.h"

struct curl_slist;

namespace quillory {

// Deployment settings applied to every request.
struct TTwitterHTTPSettings {
  // PEM file of the certificate authorities to trust; empty: the system's store.
  std::string CAFile;
  long ConnectTimeoutMs = 9000;
  // A transfer that moves fewer than LowSpeedLimit bytes per second for LowSpeedTime seconds is
  // aborted, so a peer that stalls cannot freeze the program. LowSpeedTime 0 turns this off.
  long LowSpeedLimit = 1;
  long LowSpeedTime = 30;
  // The whole exchange, connecting included; a peer that trickles cannot hold a request longer.
  long TimeoutMs = 60000;
  // The answer's body after decoding; a larger one (or a compressed one that inflates beyond it)
  // is refused as soon as it passes the cap.
  std::size_t MaxBodyBytes = 16u << 20;
};

// The service answered with an error status (400 and above, or a redirect other than 304).
// The message is the response's status text.
class ETwitterHTTPProtocolException : public ETwitterHTTPException {
 public:
  ETwitterHTTPProtocolException(int ACode, const std::string& AStatusText)
      : ETwitterHTTPException(AStatusText), FCode(ACode) {}
  int ErrorCode() const { return FCode; }

 private:
  int FCode;
};

// No usable answer: connection refused, time-out, stalled transfer, TLS or certificate failure,
// an answer over the size cap, a cancelled request. The message is libcurl's description of the
// failure, or says which bound was passed.
class ETwitterHTTPConnectionException : public ETwitterHTTPException {
 public:
  using ETwitterHTTPException::ETwitterHTTPException;
};

// Connections, TLS sessions and resolved names kept between request objects of one transport,
// so a fresh request object does not pay for a new connection and handshake each time.
// Used from one thread at a time.
class TTwitterHTTPConnectionCache {
 public:
  TTwitterHTTPConnectionCache();
  ~TTwitterHTTPConnectionCache();
  TTwitterHTTPConnectionCache(const TTwitterHTTPConnectionCache&) = delete;
  TTwitterHTTPConnectionCache& operator=(const TTwitterHTTPConnectionCache&) = delete;

  void* Handle() const { return FShare.get(); }

 private:
  struct TFree {
    void operator()(void* AShare) const;
  };
  std::unique_ptr<void, TFree> FShare;
};

// The request object: prepared for one URL with the request settings and the proxy, sent once.
// A default-made object stands for "no request yet" (ResponseCode -1).
class TTwitterHTTPRequest {
 public:
  TTwitterHTTPRequest();
  // ACache and ACancel, when given, must outlive the request object. The request is aborted
  // once *ACancel reads true.
  TTwitterHTTPRequest(std::string AURL, const TTwitterProxyDetails& AProxy,
                      const TTwitterHTTPSettings& ASettings,
                      TTwitterHTTPConnectionCache* ACache = nullptr,
                      const std::atomic<bool>* ACancel = nullptr);
  ~TTwitterHTTPRequest();
  TTwitterHTTPRequest(const TTwitterHTTPRequest&) = delete;
  TTwitterHTTPRequest& operator=(const TTwitterHTTPRequest&) = delete;

  // Adds a raw header line "Name: value" to the request.
  void AddHeader(const std::string& ALine);

  // Send the request and return the response body. Raise ETwitterHTTPProtocolException on an
  // error status and ETwitterHTTPConnectionException when no usable answer arrived.
  std::string Get();
  // ABody is sent exactly as given, as the form content.
  std::string Post(const std::string& ABody);

  const std::string& URL() const { return FURL; }
  // The numeric code of the last status line received; -1 when none was received.
  int ResponseCode() const { return FResponseCode; }
  // The status text (reason phrase) of the last status line received.
  const std::string& ResponseText() const { return FResponseText; }
  // The value of the last response's header AName (case-insensitive); empty when absent.
  std::string ResponseHeader(std::string_view AName) const;
  // The last response's Date header in seconds since 1970-01-01 UTC; nullopt when absent or
  // unreadable.
  std::optional<std::int64_t> ResponseDate() const;

 private:
  std::string Perform();
  static std::size_t OnHeader(char* AData, std::size_t ASize, std::size_t ACount, void* AUser);

  struct TFreeEasy {
    void operator()(void* ACurl) const;
  };
  struct TFreeList {
    void operator()(curl_slist* AList) const;
  };

  std::string FURL;
  std::unique_ptr<void, TFreeEasy> FCurl;
  std::unique_ptr<curl_slist, TFreeList> FHeaders;
  std::string FPostBody;
  std::unique_ptr<TTwitterTransfer> FTransfer;
  std::string FErrorBuffer;
  int FResponseCode = -1;
  std::string FResponseText;
  // Header lines of the last response, names in lower case.
  std::vector<std::pair<std::string, std::string>> FResponseHeaders;
  bool FSent = false;
};

}  // namespace quillory
