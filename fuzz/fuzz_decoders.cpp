// The decoders of texts from the network: RFC 3986 and form decoding, the reading of form
// parameters and Authorization headers, and the token-answer splitter. Arbitrary input must be
// read without fault, and what the library encodes must decode to what it was.
#include <string>

#include "Twitter_OAuth.h"
#include "Twitter_StringComposer.h"
#include "fuzz_check.h"

using namespace quillory;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  (void)TOAuthUtil::urlDecodeRFC3986(text);
  (void)FormDecode(text);
  (void)TOAuthRequest::ParseFormParameters(text);
  (void)TOAuthRequest::ParseAuthHeader(text);
  (void)TOAuthRequest::NormalizeURL(text);

  TTwitterStringSplitter splitter;
  splitter.ParseURLParams(text);
  Require(splitter.Count() == static_cast<std::int32_t>(splitter.Params().size()), "count");
  for (const TTwitterParameterPair& pair : splitter.Params()) {
    Require(splitter.IndexOfKey(pair.Key) >= 0, "key");
  }
  (void)splitter.OrderURL(text);

  Require(TOAuthUtil::urlDecodeRFC3986(TOAuthUtil::urlEncodeRFC3986(text)) == text, "RFC 3986");
  Require(FormDecode(FormEncode(text)) == text, "form");

  // A token answer as the service writes it, its secret any text.
  const std::string half = text.substr(0, text.size() / 2);
  const std::string rest = text.substr(text.size() / 2);
  splitter.ParseURLParams("oauth_token=" + FormEncode(half) +
                          "&oauth_token_secret=" + FormEncode(rest) + "&user_id=12");
  Require(splitter.ValueOf("oauth_token") == half, "token");
  Require(splitter.ValueOf("oauth_token_secret") == rest, "secret");
  Require(splitter.ValueOf("user_id") == "12", "user id");
  return 0;
}
