// One libcurl transfer of the client, set up in one place: certificates always verified, only
// the configured proxy, the bounds of the transfer (an overall deadline, a cap on the decoded
// body, cancellation from another thread), and the one place that turns the way a transfer ended
// into the error its caller sees.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Twitter_Common.h"

struct curl_slist;

namespace quillory {

// The server answered with an error status (400 and above, or a redirect other than 304);
// ErrorCode is the status. The message is the status text for a request to the service, a
// sentence naming the address for a download.
class ETwitterHTTPProtocolException : public ETwitterHTTPException {
 public:
  ETwitterHTTPProtocolException(int ACode, const std::string& AMessage)
      : ETwitterHTTPException(AMessage), FCode(ACode) {}
  // A request to the service: AAnswer says what the answer meant.
  ETwitterHTTPProtocolException(int ACode, const std::string& AMessage, TTwitterAnswer AAnswer)
      : ETwitterHTTPException(AMessage, std::move(AAnswer)), FCode(ACode) {}
  int ErrorCode() const { return FCode; }

 private:
  int FCode;
};

// No usable answer: connection refused, time-out, stalled transfer, TLS or certificate failure,
// an answer over the size cap, a refused redirect, a cancelled request.
class ETwitterHTTPConnectionException : public ETwitterHTTPException {
 public:
  using ETwitterHTTPException::ETwitterHTTPException;
};

// Starts libcurl once per process; raises ETwitterHTTPException when it cannot.
void StartCurl();

// AURL as failure messages show it: without user information, query or fragment, which may hold
// secrets.
std::string AddressForMessage(const std::string& AURL);
// "60 s", "2500 ms"; "16 MiB", "300 KiB", "1000 bytes".
std::string DurationText(long AMilliseconds);
std::string SizeText(std::size_t ABytes);

// Deployment settings applied to every request to the service.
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

// How one transfer is set up: the deployment's settings (a download sets its own bounds), and
// what differs between kinds of transfer.
struct TTwitterTransferOptions : TTwitterHTTPSettings {
  // When set, the transfer is aborted once it reads true (it may be set from another thread).
  const std::atomic<bool>* Cancel = nullptr;
  // Without, a redirect is an answer like any other. With, up to MaxRedirects hops are
  // followed, and a transfer that starts on https stays on https.
  bool FollowRedirects = false;
  int MaxRedirects = 0;
  // Pinning HTTP/1.1 keeps the status text that error reports carry.
  bool Http11 = false;
  // Offer compressed answers (decoded before the body cap counts them).
  bool Compressed = false;
  std::string UserAgent;
  // A libcurl share handle whose connections, TLS sessions and names the transfer may reuse.
  void* Share = nullptr;
};

// The texts one kind of transfer fails with; AAddress is the address as messages show it.
struct TTwitterTransferWording {
  std::string (*Deadline)(const std::string& AWithin, const std::string& AAddress);
  std::string (*TooLarge)(const std::string& ALimit, const std::string& AAddress);
  // Any other failure; AReason is libcurl's description of it.
  std::string (*Failed)(const std::string& AReason, const std::string& AAddress);
  // A redirect to an address of a scheme the transfer may not follow (needed only by transfers
  // that follow redirects).
  std::string (*RedirectRefused)(bool ASecure, const std::string& AAddress);
  // An error status (400 and above, or a redirect other than 304).
  std::string (*ErrorStatus)(int ACode, const std::string& AStatusText,
                             const std::string& AAddress);
};

// One transfer of AURL (http or https), run once.
class TTwitterTransfer {
 public:
  TTwitterTransfer(std::string AURL, const TTwitterTransferOptions& AOptions,
                   const TTwitterProxyDetails& AProxy);
  ~TTwitterTransfer();
  TTwitterTransfer(const TTwitterTransfer&) = delete;
  TTwitterTransfer& operator=(const TTwitterTransfer&) = delete;

  // Adds a raw request header line "Name: value"; a line break in it is refused.
  void AddHeader(const std::string& ALine);
  // Makes the transfer a POST of ABody, sent exactly as given.
  void SetPostBody(std::string ABody);

  // Runs the transfer and returns the body of the answer. Any other outcome raises the error
  // the caller sees, worded by AWording: ETwitterHTTPProtocolException for an error status,
  // ETwitterHTTPConnectionException for everything else ("The request was cancelled" when
  // the cancel flag ended it).
  std::string Run(const TTwitterTransferWording& AWording);

  // The code of the last status line received; -1 when none was received.
  int ResponseCode() const { return FResponseCode; }
  // The status text (reason phrase) of the last status line received.
  const std::string& ResponseText() const { return FResponseText; }
  // The value of the last response's header AName (case-insensitive); empty when absent.
  std::string ResponseHeader(std::string_view AName) const;
  // The body of an answer with an error status (Run raised), up to the size cap; the server's
  // words about the error are in it.
  const std::string& ErrorBody() const { return FBody; }
  // The last response's Date header in seconds since 1970-01-01 UTC; nullopt when absent or
  // unreadable.
  std::optional<std::int64_t> ResponseDate() const;

 private:
  struct TCallbacks;
  friend struct TCallbacks;
  struct TFreeEasy {
    void operator()(void* ACurl) const;
  };
  struct TFreeList {
    void operator()(curl_slist* AList) const;
  };
  enum class TStop { None, Deadline, TooLarge, Cancelled };
  TStop StopOf(int ACurlCode) const;

  std::string FURL;
  bool FSecure;
  bool FFollowsRedirects;
  long FTimeoutMs;
  std::size_t FMaxBodyBytes;
  const std::atomic<bool>* FCancel;
  std::unique_ptr<void, TFreeEasy> FCurl;
  std::unique_ptr<curl_slist, TFreeList> FHeaders;
  std::string FPostBody;
  std::string FErrorBuffer;
  std::string FBody;
  int FResponseCode = -1;
  std::string FResponseText;
  // Header lines of the last response, names in lower case.
  std::vector<std::pair<std::string, std::string>> FResponseHeaders;
  bool FTooLarge = false;
  bool FCancelled = false;
  std::chrono::steady_clock::duration FElapsed{};
};

}  // namespace quillory
