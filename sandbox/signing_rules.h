// The OAuth 1.0 signing rules the service checks requests against: normalised parameters,
// signature base string, HMAC-SHA1 signature, taken from the client library in this one place.
#pragma once

#include <string>
#include <string_view>

#include "text.h"

namespace sandbox {

// RFC 3986 percent-encoding of UTF-8 octets (unreserved characters stay).
std::string oauthEncode(std::string_view text);

// The base string: METHOD&enc(base URI)&enc(normalised parameters). `params` holds every
// decoded parameter of the request (protocol, query, form body); "oauth_signature" and
// "realm" are left out here.
std::string signatureBaseString(std::string_view method, std::string_view baseUri,
                                const Pairs& params);

// Base64 of HMAC-SHA1 over `baseString` with the key enc(consumer secret)&enc(token secret).
std::string hmacSha1Signature(std::string_view baseString, std::string_view consumerSecret,
                              std::string_view tokenSecret);
// Whether `signature` (Base64) is that signature; compared in constant time.
bool signatureMatches(std::string_view baseString, std::string_view consumerSecret,
                      std::string_view tokenSecret, std::string_view signature);

}  // namespace sandbox
