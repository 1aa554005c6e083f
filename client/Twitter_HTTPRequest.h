// One HTTP exchange with the service over libcurl: the request settings every request carries,
// the exchange itself, and afterwards the status of the response.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Twitter_Common.h"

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

// No usable answer: connection refused, time-out, stalled transfer, TLS or certificate failure.
// The message is libcurl's description of the failure.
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
  // ACache, when given, must outlive the request object.
  TTwitterHTTPRequest(std::string AURL, const TTwitterProxyDetails& AProxy,
                      const TTwitterHTTPSettings& ASettings,
                      TTwitterHTTPConnectionCache* ACache = nullptr);
  ~TTwitterHTTPRequest();
  TTwitterHTTPRequest(const TTwitterHTTPRequest&) = delete;
  TTwitterHTTPRequest& operator=(const TTwitterHTTPRequest&) = delete;

  // Adds a raw header line "Name: value" to the request.
  void AddHeader(const std::string& ALine);
  // The transfer is aborted once *ACancel turns true; it must outlive the request object.
  void SetCancel(const std::atomic<bool>* ACancel);

  // Send the request and return the response body. Raise ETwitterHTTPProtocolException on an
  // error status and ETwitterHTTPConnectionException when no usable answer arrived.
  std::string Get();
  // ABody is sent exactly as given, as the form content.
  std::string Post(const std::string& ABody);

  const std::string& URL() const { return FURL; }
  // The request goes over TLS (the URL names "https:").
  bool UsesTLS() const { return FURL.find("https:") != std::string::npos; }
  // The numeric code of the last status line received; -1 when none was received.
  int ResponseCode() const { return FResponseCode; }
  // The status text (reason phrase) of the last status line received.
  const std::string& ResponseText() const { return FResponseText; }

 private:
  std::string Perform();
  static std::size_t OnHeader(char* AData, std::size_t ASize, std::size_t ACount, void* AUser);
  static std::size_t OnBody(char* AData, std::size_t ASize, std::size_t ACount, void* AUser);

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
  std::string FBody;
  std::string FErrorBuffer;
  int FResponseCode = -1;
  std::string FResponseText;
  bool FSent = false;
  const std::atomic<bool>* FCancel = nullptr;
};

}  // namespace quillory
