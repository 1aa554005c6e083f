// One HTTP exchange with the service over libcurl: the request settings every request carries,
// the exchange itself, and afterwards the status of the response.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "Twitter_Common.h"
#include "Twitter_Transfer.h"

namespace quillory {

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
  int ResponseCode() const { return FTransfer ? FTransfer->ResponseCode() : -1; }
  // The status text (reason phrase) of the last status line received.
  const std::string& ResponseText() const;
  // The value of the last response's header AName (case-insensitive); empty when absent.
  std::string ResponseHeader(std::string_view AName) const {
    return FTransfer ? FTransfer->ResponseHeader(AName) : std::string();
  }
  // The body of the last answer when it had an error status; empty otherwise.
  const std::string& ErrorBody() const;
  // The last response's Date header in seconds since 1970-01-01 UTC; nullopt when absent or
  // unreadable.
  std::optional<std::int64_t> ResponseDate() const {
    return FTransfer ? FTransfer->ResponseDate() : std::nullopt;
  }

 private:
  std::string Run();

  std::string FURL;
  std::unique_ptr<TTwitterTransfer> FTransfer;
  bool FSent = false;
};

}  // namespace quillory
