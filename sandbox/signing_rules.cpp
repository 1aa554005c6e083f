// The signing rules are the client library's own, so the service accepts exactly what the
// client signs.
#include "signing_rules.h"

#include "Twitter_OAuth.h"

namespace sandbox {

// Delegates to the client library, so the service encodes parameters byte for byte as the client
// did.
std::string oauthEncode(std::string_view text) {
  return quillory::TOAuthUtil::urlEncodeRFC3986(text);
}

std::string signatureBaseString(std::string_view method, std::string_view baseUri,
                                const Pairs& params) {
  quillory::TOAuthParameters list;
  list.reserve(params.size());
  // Parameters keep their received order and duplicates; the library builds the normalised string
  // from this list.
  for (const auto& [name, value] : params) {
    // realm belongs only to the Authorization header and is dropped before the list goes to the
    // library.
    if (name == "realm") continue;
    list.push_back({name, value});
  }
  return quillory::TOAuthRequest::SignatureBaseString(method, baseUri, list);
}

std::string hmacSha1Signature(std::string_view baseString, std::string_view consumerSecret,
                              std::string_view tokenSecret) {
  // The consumer and token keys stay empty because HMAC-SHA1 keys only on the two secrets.
  const quillory::TOAuthConsumer consumer({}, std::string(consumerSecret));
  const quillory::TOAuthToken token({}, std::string(tokenSecret));
  return quillory::TOAuthSignatureMethod_HMAC_SHA1().Sign(baseString, consumer, &token);
}

bool signatureMatches(std::string_view baseString, std::string_view consumerSecret,
                      std::string_view tokenSecret, std::string_view signature) {
  const quillory::TOAuthConsumer consumer({}, std::string(consumerSecret));
  const quillory::TOAuthToken token({}, std::string(tokenSecret));
  // Uses the same signature method as hmacSha1Signature, so a request passes exactly when its
  // signature is the one the client library would make.
  return quillory::TOAuthSignatureMethod_HMAC_SHA1().check_signature(baseString, consumer, &token,
                                                                     signature);
}

}  // namespace sandbox
