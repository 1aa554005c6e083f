// Signs requests made of arbitrary credentials, query and body, then reads them back as the
// service does (header, query and form body decoded, base string rebuilt) and verifies them: a
// signature the library makes must verify, and every value must arrive as it was given.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "Twitter_OAuth.h"
#include "fuzz_check.h"

namespace {

using namespace quillory;

std::string ValueIn(const TOAuthParameters& params, std::string_view name) {
  for (const TOAuthParameter& p : params) {
    if (p.Name == name) return p.Value;
  }
  return "<absent>";
}

// What the service reads: the URL's query (up to a fragment), the header and the form body.
TOAuthParameters Received(const std::string& url, const std::string& header,
                          const std::string& body) {
  std::string_view query;
  if (const auto q = url.find('?'); q != std::string::npos) {
    query = std::string_view(url).substr(q + 1);
    query = query.substr(0, query.find('#'));
  }
  TOAuthParameters params = TOAuthRequest::ParseFormParameters(query);
  for (TOAuthParameter& p : TOAuthRequest::ParseAuthHeader(header)) params.push_back(std::move(p));
  for (TOAuthParameter& p : TOAuthRequest::ParseFormParameters(body))
    params.push_back(std::move(p));
  return params;
}

void Verify(const char* method, const std::string& url, const std::string& header,
            const std::string& body, const TOAuthConsumer& consumer, const TOAuthToken& token) {
  const TOAuthParameters sent = TOAuthRequest::ParseAuthHeader(header);
  Require(ValueIn(sent, "oauth_consumer_key") == consumer.Key(), "consumer key");
  Require(ValueIn(sent, "oauth_token") == token.Key(), "token");
  const TOAuthParameters received = Received(url, header, body);
  const std::string base = TOAuthRequest::SignatureBaseString(method, url, received);
  const TOAuthSignatureMethod_HMAC_SHA1 hmac;
  Require(hmac.check_signature(base, consumer, &token, ValueIn(sent, "oauth_signature")),
          "signature");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const TOAuthConsumer consumer(in.ConsumeRandomLengthString(64), in.ConsumeRandomLengthString(64));
  const TOAuthToken token(in.ConsumeRandomLengthString(64), in.ConsumeRandomLengthString(64));
  const std::string url = "https://api.example.test/1/x.json?" + in.ConsumeRandomLengthString(200);
  const TOAuthSource source = TOAuthSource::Fixed(1318622958, "0123456789ABCDEF");

  // A signed GET: the query is signed as the service decodes it.
  TOAuthRequest get(url, source);
  get.FromConsumerAndToken(consumer, &token, url);
  get.Sign_Request(TOAuthSignatureMethod_HMAC_SHA1(), consumer, &token);
  Verify("GET", url, get.genGetAuthHeader(), "", consumer, token);

  // A POST of body entries; each value must reach the service unchanged.
  TOAuthStringList entries;
  std::vector<std::pair<std::string, std::string>> given;
  while (in.remaining_bytes() > 0 && entries.size() < 8) {
    std::string name = in.ConsumeRandomLengthString(16);
    std::erase(name, '=');
    std::string value = in.ConsumeRandomLengthString(64);
    entries.push_back(name + "=" + value);
    given.emplace_back(std::move(name), std::move(value));
  }
  const std::string post_url = "https://api.example.test/1/statuses/update.json";
  TOAuthRequest post(post_url, source);
  const std::string header = post.genAuthHeader(consumer, token, &entries, post_url);
  const std::string body = TOAuthRequest::encodeParams(entries, "&", false, true);
  Verify("POST", post_url, header, body, consumer, token);
  const TOAuthParameters decoded = TOAuthRequest::ParseFormParameters(body);
  Require(decoded.size() == given.size(), "body size");
  for (const auto& [name, value] : given) {
    bool found = false;
    for (const TOAuthParameter& p : decoded) found = found || (p.Name == name && p.Value == value);
    Require(found, "body value");
  }
  return 0;
}
