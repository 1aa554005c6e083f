/*
 * Downloads a public file without signing. It first checks the address scheme, then fills
 * TTwitterTransferOptions from TTwitterDownloadSettings with redirects on. The transfer runs with
 * the download-specific messages in kDownloadWording.
 */
#include "Twitter_Download.h"

#include <string_view>

#include "Twitter_Text.h"
#include "Twitter_Transfer.h"

namespace quillory {
namespace {

// Message builders the transfer calls for each kind of failure; each gets the address to name in
// the text.
const TTwitterTransferWording kDownloadWording{
    .Deadline =
        [](const std::string& AWithin, const std::string& AAddress) {
          return "The download did not finish within " + AWithin + ": " + AAddress;
        },
    .TooLarge =
        [](const std::string& ALimit, const std::string& AAddress) {
          return "The file at " + AAddress + " is larger than " + ALimit;
        },
    .Failed =
        [](const std::string& AReason, const std::string& AAddress) {
          return "Download of " + AAddress + " failed: " + AReason;
        },
    .RedirectRefused =
        [](bool ASecure, const std::string& AAddress) {
          // ASecure picks the reason: when true the target is not https, otherwise it is not a web
          // address at all.
          return "Download of " + AAddress + " refused: it was redirected to " +
                 (ASecure ? "an address that is not https" : "a non-web address");
        },
    .ErrorStatus =
        [](int ACode, const std::string&, const std::string& AAddress) {
          return "Download of " + AAddress + " failed with status " + std::to_string(ACode);
        },
};

}  // namespace

std::string DownloadFile(const std::string& AURL, const TTwitterDownloadSettings& ASettings,
                         const TTwitterProxyDetails& AProxy) {
  const std::string start = LowerAsciiText(std::string_view(AURL).substr(0, 8));
  if (!start.starts_with("https://") && !start.starts_with("http://")) {
    throw ETwitterHTTPException("Not a web address: " + AddressForMessage(AURL));
  }
  TTwitterTransferOptions options;
  options.CAFile = ASettings.CAFile;
  options.ConnectTimeoutMs = ASettings.ConnectTimeoutMs;
  // A value of 0 turns off the low-speed abort, leaving TimeoutMs as the only bound on a slow
  // transfer.
  options.LowSpeedTime = 0;  // the deadline bounds a picture's slow transfer
  options.TimeoutMs = ASettings.TimeoutMs;
  options.MaxBodyBytes = ASettings.MaxBytes;
  options.Cancel = ASettings.Cancel;
  options.FollowRedirects = true;
  options.MaxRedirects = ASettings.MaxRedirects;
  TTwitterTransfer transfer(AURL, options, AProxy);
  return transfer.Run(kDownloadWording);
}

}  // namespace quillory
