// What every libcurl transfer of the client shares: one-time library start, the configured
// proxy, and the bounds of one transfer (an overall deadline, a cap on the decoded body, and
// cancellation from another thread).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

#include "Twitter_Common.h"

namespace quillory {

// Starts libcurl once per process; raises ETwitterHTTPException when it cannot.
void StartCurl();

// Applies AProxy to the curl handle ACurl. Only the configured proxy is used, never one named
// by the environment (http_proxy, NO_PROXY and the like).
void ApplyProxy(void* ACurl, const TTwitterProxyDetails& AProxy);

// AURL as failure messages show it: without user information, query or fragment, which may hold
// secrets.
std::string AddressForMessage(const std::string& AURL);
// "60 s", "2500 ms"; "16 MiB", "300 KiB", "1000 bytes".
std::string DurationText(long AMilliseconds);
std::string SizeText(std::size_t ABytes);

// The bounds of one transfer and the body it collects. Install it on the handle, then run the
// transfer through Perform; the object must outlive the transfer.
class TTwitterTransfer {
 public:
  enum class TStop { None, Deadline, TooLarge, Cancelled };

  // ATimeoutMs 0: no deadline. ACancel, when given, aborts the transfer once it reads true.
  TTwitterTransfer(long ATimeoutMs, std::size_t AMaxBodyBytes, const std::atomic<bool>* ACancel);

  // Sets the body sink, the progress check and the deadline of ACurl.
  void Install(void* ACurl);
  // curl_easy_perform, unless the cancel flag is already set. Returns the CURLcode.
  int Perform(void* ACurl);
  // Which of the bounds ended a transfer that returned ACurlCode; None when none of them did.
  TStop StopOf(int ACurlCode) const;

  std::string& Body() { return FBody; }
  long TimeoutMs() const { return FTimeoutMs; }
  std::size_t MaxBodyBytes() const { return FMaxBodyBytes; }

 private:
  struct TCallbacks;
  friend struct TCallbacks;

  long FTimeoutMs;
  std::size_t FMaxBodyBytes;
  const std::atomic<bool>* FCancel;
  std::string FBody;
  bool FTooLarge = false;
  bool FCancelled = false;
  std::chrono::steady_clock::duration FElapsed{};
};

}  // namespace quillory
