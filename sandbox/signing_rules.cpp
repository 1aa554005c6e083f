#include "signing_rules.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace sandbox {

std::string oauthEncode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string signatureBaseString(std::string_view method, std::string_view baseUri,
                                const Pairs& params) {
  std::vector<std::pair<std::string, std::string>> encoded;
  encoded.reserve(params.size());
  for (const auto& [name, value] : params) {
    if (name == "oauth_signature" || name == "realm") continue;
    encoded.emplace_back(oauthEncode(name), oauthEncode(value));
  }
  // RFC 5849 3.4.1.3.2: by encoded name, then encoded value, in octet order.
  std::sort(encoded.begin(), encoded.end());
  std::string normalised;
  for (const auto& [name, value] : encoded) {
    if (!normalised.empty()) normalised += '&';
    normalised += name;
    normalised += '=';
    normalised += value;
  }
  std::string base(method);
  base += '&';
  base += oauthEncode(baseUri);
  base += '&';
  base += oauthEncode(normalised);
  return base;
}

std::string hmacSha1Signature(std::string_view baseString, std::string_view consumerSecret,
                              std::string_view tokenSecret) {
  const std::string key = oauthEncode(consumerSecret) + "&" + oauthEncode(tokenSecret);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLen = 0;
  if (HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(baseString.data()), baseString.size(), digest,
           &digestLen) == nullptr) {
    throw std::runtime_error("HMAC-SHA1 failed");
  }
  unsigned char b64[64];
  const int n = EVP_EncodeBlock(b64, digest, static_cast<int>(digestLen));
  return std::string(reinterpret_cast<const char*>(b64), static_cast<std::size_t>(n));
}

}  // namespace sandbox
