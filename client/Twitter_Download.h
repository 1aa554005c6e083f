// A plain download of a public file, such as an author's picture: an unsigned GET that follows
// redirects (web addresses only, never from https down to http), refuses bodies above a size
// limit, verifies certificates and uses the configured proxy only.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "Twitter_Common.h"

namespace quillory {

struct TTwitterDownloadSettings {
  // PEM file of the certificate authorities to trust; empty: the system's store.
  std::string CAFile;
  long ConnectTimeoutMs = 9000;
  // The whole transfer; a picture is small.
  long TimeoutMs = 30000;
  std::size_t MaxBytes = 2 * 1024 * 1024;
  int MaxRedirects = 5;
  // When set, the download is aborted once it reads true (it may be set from another thread).
  const std::atomic<bool>* Cancel = nullptr;
};

// The body of AURL (http or https). Raises ETwitterHTTPException naming the address (without
// its query) when the address is not a web address; ETwitterHTTPProtocolException for an error
// status; ETwitterHTTPConnectionException when the transfer fails or passes TimeoutMs, a
// redirect leaves https, the body is larger than MaxBytes, or Cancel ended it ("The request was
// cancelled").
std::string DownloadFile(const std::string& AURL, const TTwitterDownloadSettings& ASettings,
                         const TTwitterProxyDetails& AProxy);

}  // namespace quillory
