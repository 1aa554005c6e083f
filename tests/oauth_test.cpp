/*
 * Pins the OAuth 1.0 signing code to fixed expectations: RFC 3986 and form encoding and decoding,
 * parameter sorting and quoting, URL splitting and normalisation, published signature vectors, and
 * header parsing. Most tests fix the timestamp and nonce through TOAuthSource::Fixed, so base
 * strings and signatures can be compared exactly. A GET is signed in the order SetHTTPURL,
 * FromConsumerAndToken, Sign_Request, then genGetAuthHeader, while a POST builds its header and
 * base string in one genAuthHeader call. Several tests rebuild the base string the way a receiving
 * server does, from the decoded query, header and form body, and require it to equal the client's.
 * The last test hands signed requests to oauthlib through a Python script.
 */
#include "Twitter_OAuth.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <regex>
#include <set>
#include <type_traits>

#include "Twitter_StringComposer.h"

namespace quillory {
namespace {

using Enc = TOAuthUtil;

// --- encoding ---

TEST(Encoding, UrlEncodeRFC3986) {
  // Letters, digits and -._~ pass through; every other byte in these cases becomes % with two
  // uppercase hex digits. So a space gives %20 rather than +, and a multibyte character is escaped
  // byte by byte, as é gives %C3%A9. The last case is built with an explicit length so its zero
  // byte reaches the encoder.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"abcABC123", "abcABC123"},
      {"-._~", "-._~"},
      {"%", "%25"},
      {"+", "%2B"},
      {"*", "%2A"},
      {"=", "%3D"},
      {"&=*", "%26%3D%2A"},
      {"a b", "a%20b"},
      {"\n", "%0A"},
      {"\x7F", "%7F"},
      {"\xC2\x80", "%C2%80"},
      {"\xE3\x80\x81", "%E3%80%81"},
      {"é", "%C3%A9"},
      {"€", "%E2%82%AC"},
      {"☃", "%E2%98%83"},
      {"Ladies + Gentlemen", "Ladies%20%2B%20Gentlemen"},
      {"An encoded string!", "An%20encoded%20string%21"},
      {"Dogs, Cats & Mice", "Dogs%2C%20Cats%20%26%20Mice"},
      {std::string("a\0b", 3), "a%00b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Enc::urlEncodeRFC3986(in), out) << out;
}

TEST(Encoding, UrlDecodeRFC3986) {
  // Hex digits may be either case, "+" stays a plus, and %u or %U takes four hex digits and writes
  // UTF-8. Two %u escapes can combine into one four-byte sequence, while one standing alone gives
  // the same three bytes whether it comes first or second.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"%41%62", "Ab"},
      {"%C3%A9", "é"},
      {"%c3%a9", "é"},
      {"a+b", "a+b"},
      {"%u00e9", "é"},
      {"%U20AC", "€"},
      {"%uD83D%uDE00", "\xF0\x9F\x98\x80"},
      {"%uD83Dx", "\xEF\xBF\xBDx"},
      {"%uDE00", "\xEF\xBF\xBD"},
      // A malformed escape loses its "%".
      {"a%zzb", "azzb"},
      {"%", ""},
      {"50%", "50"},
      {"%4", "4"},
      {"%u12", "u12"},
      {"%2", "2"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Enc::urlDecodeRFC3986(in), out) << in;
  // Encoding then decoding gives the text back, including "%", "~", "*" and multibyte characters.
  for (const std::string text : {"Dogs, Cats & Mice", "é€☃ ~*+", "-._~%"}) {
    EXPECT_EQ(Enc::urlDecodeRFC3986(Enc::urlEncodeRFC3986(text)), text);
  }
}

TEST(Encoding, FormEncodeAndDecode) {
  // Form encoding differs from urlEncodeRFC3986: a space becomes +, ~ becomes %7E, and *@._-$!'()
  // stay unescaped, while + & = and % are escaped. FormDecode must turn each expected output back
  // into its input.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"a b*~", "a+b*%7E"},
      {"é", "%C3%A9"},
      {"*@._-$!'()", "*@._-$!'()"},
      {"+&=%", "%2B%26%3D%25"},
      {"Hi, 1+1=2 ~ naïve", "Hi%2C+1%2B1%3D2+%7E+na%C3%AFve"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(FormEncode(in), out) << in;
    EXPECT_EQ(FormDecode(out), in) << out;
  }
  // A malformed escape such as %2x, or a trailing %, survives FormDecode whole while the + still
  // becomes a space; urlDecodeRFC3986 drops the % instead.
  EXPECT_EQ(FormDecode("a%2x+%"), "a%2x %");
}

// --- parameter lists ---

TEST(EncodeParams, SortsEncodesOrQuotes) {
  // Unquoted output is sorted, so A=1 comes before b=2. Quoted output keeps the given order and
  // wraps each value in double quotes. Only the text after the first = is encoded, so k=a=b gives
  // k=a%3Db. A true fourth argument switches values to form encoding: "a b~*" gives a+b%7E* there,
  // but a%20b~%2A otherwise.
  const TOAuthStringList ba = {"b=2", "A=1"};
  EXPECT_EQ(TOAuthRequest::encodeParams(ba, "&", false, false), "A=1&b=2");
  EXPECT_EQ(TOAuthRequest::encodeParams(ba, ",", true, false), "b=\"2\",A=\"1\"");
  EXPECT_EQ(TOAuthRequest::encodeParams(ba, ",", true, true), "b=\"2\",A=\"1\"");
  EXPECT_EQ(TOAuthRequest::encodeParams({}, "&", false, false), "");
  EXPECT_EQ(TOAuthRequest::encodeParams({"k=a=b"}, "&", false, false), "k=a%3Db");
  EXPECT_EQ(TOAuthRequest::encodeParams({"k=a=b"}, "&", true, false), "k=\"a%3Db\"");
  EXPECT_EQ(TOAuthRequest::encodeParams({"s=a b~*", "a=é"}, "&", false, true),
            "a=%C3%A9&s=a+b%7E*");
  EXPECT_EQ(TOAuthRequest::encodeParams({"s=a b~*", "a=é"}, "&", false, false),
            "a=%C3%A9&s=a%20b~%2A");
}

// Published normalisation cases: sorted by encoded name, then encoded value.
TEST(EncodeParams, NormalisesLikeTheProtocol) {
  // Sorting works on encoded text. x!y encodes to x%21y, which sorts after x because it only adds
  // characters to it; for the name a, the value x y encodes to x%20y, which comes before x%21y. a
  // sorts before a2 the same way, an empty value keeps its =, and oauth_signature is dropped.
  const std::pair<TOAuthParameters, std::string> cases[] = {
      {{{"name", ""}}, "name="},
      {{{"a", "b"}}, "a=b"},
      {{{"a", "b"}, {"c", "d"}}, "a=b&c=d"},
      {{{"a", "x!y"}, {"a", "x y"}}, "a=x%20y&a=x%21y"},
      {{{"x!y", "a"}, {"x", "a"}}, "x=a&x%21y=a"},
      {{{"a2", "1"}, {"a", "2"}}, "a=2&a2=1"},
      {{{"oauth_signature", "zzz"}, {"b", "1"}}, "b=1"},
  };
  for (const auto& [params, out] : cases) {
    EXPECT_EQ(TOAuthRequest::NormalizeParameters(params), out) << out;
    // The same pairs, written as name=value texts without oauth_signature, must give the same
    // string through encodeParams, so both routes sort and encode alike.
    TOAuthStringList entries;
    for (const auto& p : params) {
      if (p.Name != "oauth_signature") entries.push_back(p.Name + "=" + p.Value);
    }
    EXPECT_EQ(TOAuthRequest::encodeParams(entries, "&", false, false), out) << out;
  }
}

// --- URLs ---

TEST(RequestURL, SplitsIntoSchemeHostPathAndFields) {
  struct Case {
    const char *url, *scheme, *host, *path, *fields;
  };
  const Case cases[] = {
      {"http://h.test/1/x.json?a=1&b=2", "http://", "h.test", "/1/x.json", "a=1&b=2"},
      {"https://h.test/1/x.json?a=1", "https:/", "/h.test", "/1/x.json", "a=1"},
      {"https://h.test:8443/oauth/request_token", "https:/", "/h.test:8443", "/oauth/request_token",
       ""},
      {"http://h.test", "http://", "h.test", "", ""},
      {"http://h.test?q", "http://", "h.test", "", "q"},
      {"http://h.test/p?", "http://", "h.test", "/p", ""},
  };
  for (const auto& c : cases) {
    TOAuthRequest request(c.url);
    // After construction the URL reads back unchanged, the version is 1.0 and no parameters are
    // set; the scheme, host, path and query parts are pinned case by case.
    EXPECT_EQ(request.HTTPURL(), c.url);
    EXPECT_EQ(request.Scheme(), c.scheme) << c.url;
    EXPECT_EQ(request.Host(), c.host) << c.url;
    EXPECT_EQ(request.Path(), c.path) << c.url;
    EXPECT_EQ(request.Fields(), c.fields) << c.url;
    EXPECT_EQ(request.Version(), "1.0");
    EXPECT_TRUE(request.Parameters().empty());
  }
  TOAuthRequest request("http://a.test/x?y=1");
  // SetHTTPURL splits the new URL again and replaces every part, so the old query y=1 is gone and
  // Fields is empty.
  request.SetHTTPURL("https://b.test/z");
  EXPECT_EQ(request.Host(), "/b.test");
  EXPECT_EQ(request.Path(), "/z");
  EXPECT_EQ(request.Fields(), "");
}

TEST(RequestURL, BaseStringURIIsNormalised) {
  // Scheme and host become lowercase. A port is dropped only when it is its own scheme's default,
  // 80 for http and 443 for https, so HTTP with 443 keeps it. The query and fragment are cut and
  // an empty path becomes /. The path keeps its case, a space in it becomes %20, an existing %7E
  // stays, and IPv6 hosts keep their brackets.
  const std::pair<const char*, const char*> cases[] = {
      {"http://EXAMPLE.COM:80/r v/X?id=123", "http://example.com/r%20v/X"},
      {"https://www.example.net:8080/?q=1", "https://www.example.net:8080/"},
      {"http://www.example.com:80/", "http://www.example.com/"},
      {"https://www.example.com:443/", "https://www.example.com/"},
      {"https://www.example.com:999/", "https://www.example.com:999/"},
      {"HTTP://www.example.com:443/", "http://www.example.com:443/"},
      {"HTTPS://www.example.com:80/", "https://www.example.com:80/"},
      {"http://www.example.com", "http://www.example.com/"},
      {"https://www.example.com/path?foo=bar", "https://www.example.com/path"},
      {"https://www.example.com/path#fragment", "https://www.example.com/path"},
      {"http://WWW.EXAMPLE.COM", "http://www.example.com/"},
      {"https://127.0.0.1:43117/1/statuses/update.json",
       "https://127.0.0.1:43117/1/statuses/update.json"},
      {"http://[::1]:8080/a", "http://[::1]:8080/a"},
      {"http://[::1]:80/a", "http://[::1]/a"},
      {"http://x.test/%7Euser/", "http://x.test/%7Euser/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TOAuthRequest::NormalizeURL(in), out) << in;
}

// --- published vectors ---

// The signed statuses/update example of the service's developer documentation.
struct DocExample {
  // The fixed source pins the timestamp and nonce to the documented values, so the base string and
  // signature can match the published ones exactly. body holds the example's two form parameters,
  // unencoded.
  TOAuthConsumer consumer{"xvz1evFS4wEEPTGEFPHBog", "kAcSOqF21Fu85e7zjz7ZN2U4ZRhfV3WpwPAoE3Z7kBw"};
  TOAuthToken token{"379629081-TrCcUDmFiGpMDrEGElAFRpVFFO2IwXVlP3tqZFKd",
                    "LswwdoUaIvS8ltyTt5jkRh4J50vUPVVHtR2YPi5kE"};
  TOAuthSource source =
      TOAuthSource::Fixed(1318622958, "kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg");
  TOAuthStringList body = {"status=Hello Ladies + Gentlemen, a signed OAuth request!",
                           "include_entities=true"};
};

// Method, encoded URL and encoded parameter string, joined by &. Values are encoded once inside
// the parameter string and again with it, so a space in the status shows as %2520.
constexpr const char* kDocBaseStringV1 =
    "POST&https%3A%2F%2Fapi.twitter.com%2F1%2Fstatuses%2Fupdate.json&include_entities%3Dtrue%"
    "26oauth_consumer_key%3Dxvz1evFS4wEEPTGEFPHBog%26oauth_nonce%"
    "3DkYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg%26oauth_signature_method%3DHMAC-SHA1%26oauth_"
    "timestamp%3D1318622958%26oauth_token%3D370773112-"
    "GmHxMAgYyLbNEtIKZeRNFsMKPR9EyMZeS9weJAEb%26oauth_version%3D1.0%26status%3DHello%"
    "2520Ladies%2520%252B%2520Gentlemen%252C%2520a%2520signed%2520OAuth%2520request%2521";

TEST(PublishedVectors, DocumentedStatusUpdateReproducesBaseStringAndHeader) {
  DocExample ex;
  const std::string url = "https://api.twitter.com/1/statuses/update.json";
  // FromConsumerAndToken and SetHTTPURL come before genAuthHeader, which takes the body
  // parameters; BaseString is read after it.
  TOAuthRequest request(url, ex.source);
  request.FromConsumerAndToken(ex.consumer, &ex.token, url);
  request.SetHTTPURL(url);
  const std::string header = request.genAuthHeader(ex.consumer, ex.token, &ex.body, url);
  EXPECT_EQ(request.BaseString(), kDocBaseStringV1);
  // The POST header lists consumer key, signature method, timestamp, nonce, version, token and
  // signature in that fixed order rather than sorted, with the signature's / and =
  // percent-encoded.
  EXPECT_EQ(header,
            "OAuth oauth_consumer_key=\"xvz1evFS4wEEPTGEFPHBog\","
            "oauth_signature_method=\"HMAC-SHA1\",oauth_timestamp=\"1318622958\","
            "oauth_nonce=\"kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg\",oauth_version=\"1.0\","
            "oauth_token=\"379629081-TrCcUDmFiGpMDrEGElAFRpVFFO2IwXVlP3tqZFKd\","
            "oauth_signature=\"tnnArxj06cWHq44gCs1OSKk%2FjLY%3D\"");
  // The body the request sends is form-encoded and sorted: spaces become + and ! stays, while the
  // base string carries the same status RFC 3986 encoded.
  EXPECT_EQ(TOAuthRequest::encodeParams(ex.body, "&", false, true),
            "include_entities=true&status=Hello+Ladies+%2B+Gentlemen%2C+a+signed+OAuth+request!");
}

TEST(PublishedVectors, DocumentedStatusUpdateVariants) {
  struct Case {
    const char* url;
    bool entities_in_query;
    const char* signature;
  };
  // Moving include_entities from the body into the query leaves the signature unchanged, since
  // both end up in the same sorted parameter string; a different path or host changes it.
  const Case cases[] = {
      {"https://api.twitter.com/1/statuses/update.json", false, "tnnArxj06cWHq44gCs1OSKk%2FjLY%3D"},
      // The query of a POST URL is signed as a parameter, as the example sends it.
      {"https://api.twitter.com/1/statuses/update.json?include_entities=true", true,
       "tnnArxj06cWHq44gCs1OSKk%2FjLY%3D"},
      {"https://api.twitter.com/1.1/statuses/update.json", false,
       "hCtSmYh%2BiHYCEqBWrE7C7hYmtUk%3D"},
      {"https://api.x.com/1.1/statuses/update.json", false, "Ls93hJiZbQ3akF3HF3x1Bz8%2FzU4%3D"},
  };
  for (const auto& c : cases) {
    DocExample ex;
    // pop_back removes include_entities, the last body entry, so that case sends it only in the
    // query.
    if (c.entities_in_query) ex.body.pop_back();
    TOAuthRequest request(c.url, ex.source);
    const std::string header = request.genAuthHeader(ex.consumer, ex.token, &ex.body, c.url);
    EXPECT_TRUE(header.ends_with(std::string(",oauth_signature=\"") + c.signature + "\""))
        << c.url << "\n"
        << header;
  }
}

TEST(PublishedVectors, CoreAppendixSignedGet) {
  const TOAuthConsumer consumer("dpf43f3p2l4k3l03", "kd24iq12o263ja94");
  const TOAuthToken token("nnpp935s01sl7vtp", "pfsferu6ol9j7j98");
  const std::string url = "http://photos.example.net/photos?file=vacation.jpg&size=original";
  TOAuthRequest request(url, TOAuthSource::Fixed(1191242096, "kllo9940pd9333jh"));
  request.SetHTTPURL(url);
  TOAuthSignatureMethod_HMAC_SHA1 hmac;
  // FromConsumerAndToken returns the request, so Sign_Request can be chained. The query fields
  // file and size join the oauth parameters in the sorted parameter string.
  request.FromConsumerAndToken(consumer, &token, url).Sign_Request(hmac, consumer, &token);
  EXPECT_EQ(request.BaseString(),
            "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_"
            "key%3Ddpf43f3p2l4k3l03%26oauth_nonce%3Dkllo9940pd9333jh%26oauth_signature_method%"
            "3DHMAC-SHA1%26oauth_timestamp%3D1191242096%26oauth_token%3Dnnpp935s01sl7vtp%26oauth_"
            "version%3D1.0%26size%3Doriginal");
  // genGetAuthHeader lists the names alphabetically, except that oauth_signature follows
  // oauth_signature_method; the signature's +, / and = are percent-encoded.
  EXPECT_EQ(request.genGetAuthHeader(),
            "OAuth oauth_consumer_key=\"dpf43f3p2l4k3l03\",oauth_nonce=\"kllo9940pd9333jh\","
            "oauth_signature_method=\"HMAC-SHA1\","
            "oauth_signature=\"tR3%2BTy81lMeYAr%2FFid0kMTYa%2FWM%3D\","
            "oauth_timestamp=\"1191242096\",oauth_token=\"nnpp935s01sl7vtp\","
            "oauth_version=\"1.0\"");
  // GetString writes the parameters in the same order with values unencoded, so the signature's +,
  // / and = appear as they are.
  EXPECT_EQ(request.GetString(),
            "oauth_consumer_key=dpf43f3p2l4k3l03&oauth_nonce=kllo9940pd9333jh&"
            "oauth_signature_method=HMAC-SHA1&oauth_signature=tR3+Ty81lMeYAr/Fid0kMTYa/WM=&"
            "oauth_timestamp=1191242096&oauth_token=nnpp935s01sl7vtp&oauth_version=1.0");
}

TEST(PublishedVectors, SignaturesOfGivenBaseStrings) {
  struct Case {
    const char *consumer_secret, *token_secret, *base, *signature;
  };
  // A null token and an empty token secret give the same signature, because the HMAC key is the
  // consumer secret, then &, then the token secret, which is empty in both cases.
  const Case cases[] = {
      {"cs", nullptr, "bs", "egQqG5AJep5sJ7anhXju1unge2I="},
      {"cs", "", "bs", "egQqG5AJep5sJ7anhXju1unge2I="},
      {"cs", "ts", "bs", "VZVjXceV7JgPq/dOTnNmEfO0Fv8="},
      {"kd24iq12o263ja94", "",
       "POST&https%3A%2F%2Fphotos.example.net%2Finitiate&oauth_callback%3Dhttp%253A%252F%"
       "252Fprinter.example.com%252Fready%26oauth_consumer_key%3Ddpf43f3p2l4k3l03%26oauth_"
       "nonce%3DwIjqoS%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D137131200",
       "74KNZJeDHnMBp0EMJ9ZHt/XKycU="},
  };
  const TOAuthSignatureMethod_HMAC_SHA1 hmac;
  EXPECT_EQ(hmac.get_name(), "HMAC-SHA1");
  // Each case must sign to the expected text and pass check_signature with that same text.
  for (const auto& c : cases) {
    const TOAuthConsumer consumer("key", c.consumer_secret);
    const TOAuthToken token("t", c.token_secret ? c.token_secret : "");
    const TOAuthToken* t = c.token_secret ? &token : nullptr;
    EXPECT_EQ(hmac.Sign(c.base, consumer, t), c.signature) << c.signature;
    EXPECT_TRUE(hmac.check_signature(c.base, consumer, t, c.signature));
  }
}

// Servers rebuild the base string from the decoded parameters they receive.
TEST(PublishedVectors, VerifierSideBaseStrings) {
  struct Case {
    const char *method, *url, *query, *body, *header, *consumer_secret, *token_secret;
    const char *base, *signature;
  };
  // In the first case, the lowercase method becomes POST, and realm and oauth_signature from the
  // header are left out. The body's c2 without = becomes an empty value, and + in the body decodes
  // to a space. The query's %3D%253D decodes to =%3D before being encoded again. The two a3 values
  // sort by encoded value, 2%20q before a.
  const Case cases[] = {
      {"post", "http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b",
       "b5=%3D%253D&a3=a&c%40=&a2=r%20b", "c2&a3=2+q",
       "OAuth realm=\"Example\", oauth_consumer_key=\"9djdj82h48djs9d2\", "
       "oauth_token=\"kkg2d1bg8f75shh5\", oauth_signature_method=\"HMAC-SHA1\", "
       "oauth_timestamp=\"137131201\", oauth_nonce=\"7d8f3e4a\", "
       "oauth_signature=\"djosJKDKJSD8743243%2Fjdk33klY%3D\"",
       "ECrDNoq1VYzzzzzzzzzyAK7TwZNtPnkqatqZZZZ", "just-a-string    asdasd",
       "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%"
       "253D%25253D%26c%2540%3D%26c2%3D%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_nonce%"
       "3D7d8f3e4a%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D137131201%26oauth_"
       "token%3Dkkg2d1bg8f75shh5",
       "wsdNmjGB7lvis0UJuPAmjvX/PXw="},
      {"POST", "https://photos.example.net/token", "", "",
       "OAuth realm=\"Photos\", oauth_consumer_key=\"dpf43f3p2l4k3l03\", "
       "oauth_token=\"hh8y41x9cueuliin\", oauth_signature_method=\"HMAC-SHA1\", "
       "oauth_timestamp=\"137131201\", oauth_nonce=\"walatlh\", "
       "oauth_verifier=\"hfdp7dh39dks9884\", oauth_signature=\"gKgrFCywp7rO0OXSjdot%2FIHF7IU%3D\"",
       "kd24iq12o263ja94", "hdhd0244k9j7ao03",
       "POST&https%3A%2F%2Fphotos.example.net%2Ftoken&oauth_consumer_key%3Ddpf43f3p2l4k3l03%"
       "26oauth_nonce%3Dwalatlh%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%"
       "3D137131201%26oauth_token%3Dhh8y41x9cueuliin%26oauth_verifier%3Dhfdp7dh39dks9884",
       "gKgrFCywp7rO0OXSjdot/IHF7IU="},
      {"GET", "http://photos.example.net/photos?file=vacation.jpg&size=original",
       "file=vacation.jpg&size=original", "",
       "OAuth realm=\"Photos\", oauth_consumer_key=\"dpf43f3p2l4k3l03\", "
       "oauth_token=\"nnpp935s01sl7vtp\", oauth_signature_method=\"HMAC-SHA1\", "
       "oauth_timestamp=\"137131202\", oauth_nonce=\"chapoH\", "
       "oauth_signature=\"MdpQcU8iPSUjWoN%2FUDMsK2sui9I%3D\"",
       "kd24iq12o263ja94", "pfsferu6ol9j7j98",
       "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%"
       "3Ddpf43f3p2l4k3l03%26oauth_nonce%3DchapoH%26oauth_signature_method%3DHMAC-SHA1%26oauth_"
       "timestamp%3D137131202%26oauth_token%3Dnnpp935s01sl7vtp%26size%3Doriginal",
       "MdpQcU8iPSUjWoN/UDMsK2sui9I="},
  };
  const TOAuthSignatureMethod_HMAC_SHA1 hmac;
  for (const auto& c : cases) {
    // Query, header and body parameters are merged in that order; SignatureBaseString sorts them,
    // so this order does not change the base string.
    TOAuthParameters params = TOAuthRequest::ParseFormParameters(c.query);
    for (auto& p : TOAuthRequest::ParseAuthHeader(c.header)) params.push_back(std::move(p));
    for (auto& p : TOAuthRequest::ParseFormParameters(c.body)) params.push_back(std::move(p));
    const std::string base = TOAuthRequest::SignatureBaseString(c.method, c.url, params);
    EXPECT_EQ(base, c.base) << c.url;
    // Keys take no part in the HMAC key, so empty keys with the right secrets reproduce the
    // published signatures.
    const TOAuthConsumer consumer("", c.consumer_secret);
    const TOAuthToken token("", c.token_secret);
    EXPECT_EQ(hmac.Sign(base, consumer, &token), c.signature) << c.url;
    EXPECT_TRUE(hmac.check_signature(base, consumer, &token, c.signature));
  }
}

TEST(AuthHeader, ParsesAndDecodes) {
  // realm is dropped, which leaves three parameters. Spaces around commas are skipped, values are
  // percent-decoded but + stays, and an empty quoted value stays empty. The scheme word must be
  // OAuth in any letter case, followed by a space; Basic, OAuthx and an empty header give nothing.
  const TOAuthParameters params = TOAuthRequest::ParseAuthHeader(
      "OAuth realm=\"R\",oauth_token=\"\", oauth_signature=\"a%2Fb%3D\" ,x=\"a+b\"");
  ASSERT_EQ(params.size(), 3u);
  EXPECT_EQ(params[0].Name, "oauth_token");
  EXPECT_EQ(params[0].Value, "");
  EXPECT_EQ(params[1].Value, "a/b=");
  EXPECT_EQ(params[2].Value, "a+b");
  EXPECT_TRUE(TOAuthRequest::ParseAuthHeader("Basic abc").empty());
  EXPECT_TRUE(TOAuthRequest::ParseAuthHeader("OAuthx a=\"b\"").empty());
  EXPECT_TRUE(TOAuthRequest::ParseAuthHeader("").empty());
  EXPECT_EQ(TOAuthRequest::ParseAuthHeader("oauth a=\"1\"").size(), 1u);
}

// --- the request path ---

const TOAuthConsumer kConsumer("ck-1.key", "consumer secret/+");
const TOAuthToken kToken("42-tok.en", "token secret~=");

// Runs the GET sequence the following tests share. SetHTTPURL resets the URL parts from the
// request's own URL, FromConsumerAndToken adds the oauth parameters, Sign_Request signs them, and
// genGetAuthHeader writes the header. A null token leaves oauth_token out.
std::string SignedGetHeader(TOAuthRequest& request, const TOAuthToken* token) {
  TOAuthSignatureMethod_HMAC_SHA1 hmac;
  request.SetHTTPURL(request.HTTPURL());
  request.FromConsumerAndToken(kConsumer, token, request.HTTPURL());
  request.Sign_Request(hmac, kConsumer, token);
  return request.genGetAuthHeader();
}

// Names in the order the header lists them, which the ordering tests compare.
std::vector<std::string> HeaderNames(const std::string& header) {
  std::vector<std::string> names;
  for (const auto& p : TOAuthRequest::ParseAuthHeader(header)) names.push_back(p.Name);
  return names;
}

// Parameters as the receiving server reads them: URL query, header and form body, decoded.
TOAuthParameters ReceivedParameters(const std::string& url, const std::string& header,
                                    const std::string& body) {
  // A URL without ? contributes no query parameters; everything else is decoded before the base
  // string is rebuilt from it.
  const auto q = url.find('?');
  TOAuthParameters params =
      TOAuthRequest::ParseFormParameters(q == std::string::npos ? "" : url.substr(q + 1));
  for (auto& p : TOAuthRequest::ParseAuthHeader(header)) params.push_back(std::move(p));
  for (auto& p : TOAuthRequest::ParseFormParameters(body)) params.push_back(std::move(p));
  return params;
}

// Returns the first value with that name, or "<absent>", so a missing parameter fails an equality
// check with a readable value.
std::string ValueIn(const TOAuthParameters& params, std::string_view name) {
  for (const auto& p : params) {
    if (p.Name == name) return p.Value;
  }
  return "<absent>";
}

// Keys and tokens are opaque texts: whatever they hold, every header builder writes values a
// server reads back exactly, and letters and digits stay as they are.
TEST(AuthHeader, ValuesArePercentEncodedByEveryBuilder) {
  // The key holds a quote, a comma and %, and the token holds CR LF, a space, a comma, a quote and
  // =; all of these must come out percent-encoded.
  const TOAuthConsumer consumer("key\"with,quote%", "cs");
  const TOAuthToken token("tok\r\nen ,\"=x", "ts");
  const std::string url = "https://h.test/1/x.json?a=1";
  const TOAuthSignatureMethod_HMAC_SHA1 hmac;

  TOAuthRequest get(url, TOAuthSource::Fixed(5, "N"));
  get.FromConsumerAndToken(consumer, &token, url);
  get.Sign_Request(hmac, consumer, &token);
  TOAuthRequest post(url, TOAuthSource::Fixed(5, "N"));
  // The POST is signed by genAuthHeader alone, with no body, while the GET goes through
  // FromConsumerAndToken and Sign_Request; both headers must pass the same checks.
  const std::string headers[] = {get.genGetAuthHeader(),
                                 post.genAuthHeader(consumer, token, nullptr, url)};
  const std::string bases[] = {get.BaseString(), post.BaseString()};
  for (int i = 0; i < 2; ++i) {
    const std::string& header = headers[i];
    EXPECT_NE(header.find("oauth_consumer_key=\"key%22with%2Cquote%25\""), std::string::npos)
        << header;
    EXPECT_NE(header.find("oauth_token=\"tok%0D%0Aen%20%2C%22%3Dx\""), std::string::npos) << header;
    EXPECT_EQ(header.find('\n'), std::string::npos);
    const TOAuthParameters sent = TOAuthRequest::ParseAuthHeader(header);
    // Seven parameters: consumer key, nonce, signature method, signature, timestamp, token and
    // version. Each must decode back to the exact key or token.
    ASSERT_EQ(sent.size(), 7u) << header;
    EXPECT_EQ(ValueIn(sent, "oauth_consumer_key"), consumer.Key());
    EXPECT_EQ(ValueIn(sent, "oauth_token"), token.Key());
    EXPECT_TRUE(hmac.check_signature(bases[i], consumer, &token, ValueIn(sent, "oauth_signature")));
  }
  // Letters, digits and -._~ stay unescaped inside a quoted value.
  EXPECT_EQ(TOAuthRequest::encodeParams({"oauth_token=Ab9-._~"}, ",", true, false),
            "oauth_token=\"Ab9-._~\"");
}

TEST(SignedGet, NormalisedParameterOrder) {
  // Query parameters sort among the oauth ones, so since_id comes after oauth_version.
  const std::pair<const char*, const char*> cases[] = {
      {"https://h.test/1/x.json?count=20&include_entities=true",
       "count include_entities oauth_consumer_key oauth_nonce oauth_signature_method "
       "oauth_timestamp oauth_token oauth_version"},
      {"https://h.test/1/x.json?since_id=5&count=20",
       "count oauth_consumer_key oauth_nonce oauth_signature_method oauth_timestamp oauth_token "
       "oauth_version since_id"},
  };
  for (const auto& [url, order] : cases) {
    TOAuthRequest request(url, TOAuthSource::Fixed(1, "N"));
    SignedGetHeader(request, &kToken);
    // The parameter string is the third part of the base string.
    const std::string& base = request.BaseString();
    // The base string starts with GET&, whose & sits at index 3. Searching from index 4 finds the
    // & after the encoded URL, and decoding what follows gives name=value pairs joined by &.
    const std::string params = Enc::urlDecodeRFC3986(base.substr(base.find('&', 4) + 1));
    std::string names;
    for (const auto& piece : TTwitterStringSplitter::Split("&", params)) {
      if (!names.empty()) names += ' ';
      names += piece.substr(0, piece.find('='));
    }
    EXPECT_EQ(names, order) << url;
  }
}

TEST(SignedGet, HeaderOrderAndTokenCases) {
  const std::string url = "https://h.test/oauth/request_token";
  {
    TOAuthRequest request(url, TOAuthSource::Fixed(1318622958, "ABC"));
    const std::string header = SignedGetHeader(request, &kToken);
    EXPECT_EQ(HeaderNames(header),
              (std::vector<std::string>{"oauth_consumer_key", "oauth_nonce",
                                        "oauth_signature_method", "oauth_signature",
                                        "oauth_timestamp", "oauth_token", "oauth_version"}));
    // Consumer key and nonce lead the header and version closes it, with quoted values and pairs
    // separated by commas without spaces.
    EXPECT_TRUE(header.starts_with("OAuth oauth_consumer_key=\"ck-1.key\",oauth_nonce=\"ABC\","));
    EXPECT_TRUE(header.ends_with(",oauth_version=\"1.0\""));
  }
  {
    // The first request of a sign-in: an empty token is still sent and signed.
    const TOAuthToken empty("", "");
    TOAuthRequest request(url, TOAuthSource::Fixed(1, "N"));
    const std::string header = SignedGetHeader(request, &empty);
    EXPECT_NE(header.find(",oauth_token=\"\","), std::string::npos);
    // The empty value shows in the base string as oauth_token%3D followed by the encoded & of the
    // next pair.
    EXPECT_NE(request.BaseString().find("oauth_token%3D%26"), std::string::npos);
    const TOAuthSignatureMethod_HMAC_SHA1 hmac;
    const TOAuthParameters sent = TOAuthRequest::ParseAuthHeader(header);
    // Signing the same base string with no token gives the same signature, because an empty token
    // secret adds nothing to the HMAC key.
    EXPECT_EQ(ValueIn(sent, "oauth_signature"),
              hmac.Sign(request.BaseString(), kConsumer, nullptr));
  }
  {
    TOAuthRequest request(url, TOAuthSource::Fixed(1, "N"));
    const std::string header = SignedGetHeader(request, nullptr);
    EXPECT_EQ(header.find("oauth_token"), std::string::npos);
    EXPECT_EQ(request.BaseString().find("oauth_token"), std::string::npos);
    // With a null token, six parameters remain, and neither the header nor the base string
    // mentions oauth_token.
    EXPECT_EQ(HeaderNames(header).size(), 6u);
  }
}

TEST(SignedGet, BaseStringCarriesWhatTheServerReadsFromTheURL) {
  // The URLs cover an assembled timeline query, escapes with + and ~ in a query, an empty pair
  // from && and a name without a value, and a repeated name with a non-default port.
  const std::string urls[] = {
      TTwitterURLAssembler("api.example.test")
          .Timeline(ttHome, 20, 12345678901234, 0, 2, "some_one", true, true, true, 0),
      "https://api.example.test/1/search.json?q=caf%C3%A9+%2B%20~*&lang=en&&flag",
      "http://h.test:8080/x?b=2&a=1&a=0",
  };
  for (const std::string& url : urls) {
    TOAuthRequest request(url, TOAuthSource::Fixed(1318622958, "0123456789ABCDEF0123456789ABCDEF"));
    const std::string header = SignedGetHeader(request, &kToken);
    const TOAuthParameters received = ReceivedParameters(url, header, "");
    // Rebuilding from what the server decodes must give the client's base string byte for byte;
    // any difference in how the query is read would show here.
    EXPECT_EQ(TOAuthRequest::SignatureBaseString("GET", url, received), request.BaseString())
        << url;
    const TOAuthSignatureMethod_HMAC_SHA1 hmac;
    EXPECT_TRUE(hmac.check_signature(request.BaseString(), kConsumer, &kToken,
                                     ValueIn(received, "oauth_signature")));
    // check_signature on the request rebuilds the same signature.
    EXPECT_TRUE(
        hmac.check_signature(request, kConsumer, &kToken, ValueIn(received, "oauth_signature")));
  }
}

// Mixes multibyte characters with ~, *, +, =, &, %, parentheses and !, so the body and base-string
// encodings differ on many characters.
const std::string kAwkwardStatus = "Grüße ~ *star* 1+1 = 2 & €5 (50%) naïve!";

TEST(SignedPost, BaseStringCarriesExactlyTheOctetsOfTheFormBody) {
  const std::string url = "https://api.example.test/1/statuses/update.json";
  TTwitterParamFactory factory;
  factory.Add("status", kAwkwardStatus);
  factory.Add("include_entities", "true");
  const TOAuthStringList list = factory.Entries();

  TOAuthRequest request(url, TOAuthSource::Fixed(1318622958, "0123456789ABCDEF0123456789ABCDEF"));
  request.FromConsumerAndToken(kConsumer, &kToken, url);
  request.SetHTTPURL(url);
  const std::string header = request.genAuthHeader(kConsumer, kToken, &list, url);
  // The body is the same list form-encoded, as it would be sent; the server side must decode it
  // back to the exact status text.
  const std::string body = TOAuthRequest::encodeParams(list, "&", false, true);

  const TOAuthParameters received = ReceivedParameters(url, header, body);
  EXPECT_EQ(ValueIn(received, "status"), kAwkwardStatus);
  EXPECT_EQ(TOAuthRequest::SignatureBaseString("POST", url, received), request.BaseString());
  // "~" stands unescaped in the parameter string, UTF-8 escapes are uppercase.
  EXPECT_NE(request.BaseString().find("status%3DGr%25C3%25BC%25C3%259Fe%2520~%2520%252Astar"),
            std::string::npos);
  EXPECT_TRUE(header.ends_with("\""));
  // The POST header keeps its fixed, unsorted order, and no body parameter appears in it.
  EXPECT_EQ(
      HeaderNames(header),
      (std::vector<std::string>{"oauth_consumer_key", "oauth_signature_method", "oauth_timestamp",
                                "oauth_nonce", "oauth_version", "oauth_token", "oauth_signature"}));
  const TOAuthSignatureMethod_HMAC_SHA1 hmac;
  EXPECT_TRUE(hmac.check_signature(request.BaseString(), kConsumer, &kToken,
                                   ValueIn(received, "oauth_signature")));
  // The request's own parameter list plays no part in a POST signature.
  EXPECT_EQ(request.Parameters().size(), 5u);
}

// A body parameter named oauth_signature is left out of the base string, as a server leaves it.
TEST(SignedPost, ABodyParameterNamedOAuthSignatureIsNotSigned) {
  const std::string url = "https://api.example.test/1/statuses/update.json";
  const TOAuthStringList body = {"status=x", "oauth_signature=y"};
  TOAuthRequest request(url, TOAuthSource::Fixed(7, "N"));
  const std::string header = request.genAuthHeader(kConsumer, kToken, &body, url);
  const TOAuthParameters received =
      ReceivedParameters(url, header, TOAuthRequest::encodeParams(body, "&", false, true));
  // The server side drops every parameter named oauth_signature, the header's and the body's, and
  // the client's base string must match that.
  EXPECT_EQ(TOAuthRequest::SignatureBaseString("POST", url, received), request.BaseString());
}

TEST(SignedPost, WithoutBodyParameters) {
  const std::string url = "https://api.example.test/1/statuses/retweet/5.json";
  TOAuthRequest request(url, TOAuthSource::Fixed(7, "N"));
  const std::string header = request.genAuthHeader(kConsumer, kToken, nullptr, url);
  const TOAuthParameters received = ReceivedParameters(url, header, "");
  EXPECT_EQ(TOAuthRequest::SignatureBaseString("POST", url, received), request.BaseString());
  const TOAuthStringList empty;
  TOAuthRequest again(url, TOAuthSource::Fixed(7, "N"));
  // A null body and an empty list must give the same header when the source, consumer and token
  // are the same.
  EXPECT_EQ(again.genAuthHeader(kConsumer, kToken, &empty, url), header);
}

TEST(CheckSignature, RejectsAnyOtherSignature) {
  const TOAuthSignatureMethod_HMAC_SHA1 hmac;
  const std::string good = hmac.Sign("bs", kConsumer, &kToken);
  // HMAC-SHA1 gives 20 bytes, which base64 writes as 28 characters ending in one =.
  ASSERT_EQ(good.size(), 28u);
  std::string flipped = good;
  flipped[5] = flipped[5] == 'A' ? 'B' : 'A';
  // A changed character, a missing or extra character, an empty text, and the percent-encoded form
  // with extra text are each rejected.
  for (const std::string& bad : {flipped, good.substr(0, 27), good + "=", std::string(),
                                 Enc::urlEncodeRFC3986(good) + "x"}) {
    EXPECT_FALSE(hmac.check_signature("bs", kConsumer, &kToken, bad)) << bad;
  }
  EXPECT_TRUE(hmac.check_signature("bs", kConsumer, &kToken, good));
  // The same signature fails without the token secret, or with one more space in the base string.
  EXPECT_FALSE(hmac.check_signature("bs", kConsumer, nullptr, good));
  EXPECT_FALSE(hmac.check_signature("bs ", kConsumer, &kToken, good));
  // TOAuthSignatureMethod cannot be instantiated, so signing goes through a concrete method such
  // as the HMAC-SHA1 one.
  static_assert(std::is_abstract_v<TOAuthSignatureMethod>);
}

TEST(Nonce, FreshRandomHexForEveryRequest) {
  // RandomNonce must give 32 uppercase hex characters; 200 calls giving 200 different values rules
  // out a repeated or fixed nonce.
  const std::regex hex32("[0-9A-F]{32}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string nonce = TOAuthSource::RandomNonce();
    EXPECT_TRUE(std::regex_match(nonce, hex32)) << nonce;
    seen.insert(nonce);
  }
  EXPECT_EQ(seen.size(), 200u);

  // Two requests in the same second carry different nonces and the same timestamp.
  TOAuthSource source = TOAuthSource::System();
  // Only the timestamp is replaced; the system source's nonce stays random, so two requests in the
  // same second differ only by nonce.
  source.Timestamp = [] { return std::int64_t{1318622958}; };
  TOAuthRequest a("https://h.test/x", source);
  TOAuthRequest b("https://h.test/x", source);
  const auto pa = TOAuthRequest::ParseAuthHeader(SignedGetHeader(a, &kToken));
  const auto pb = TOAuthRequest::ParseAuthHeader(SignedGetHeader(b, &kToken));
  EXPECT_NE(ValueIn(pa, "oauth_nonce"), ValueIn(pb, "oauth_nonce"));
  EXPECT_EQ(ValueIn(pa, "oauth_timestamp"), ValueIn(pb, "oauth_timestamp"));
}

TEST(Timestamp, SystemClockInWholeSeconds) {
  const std::int64_t before = TOAuthSource::SystemTimestamp();
  TOAuthRequest request("https://h.test/x");
  const auto params = TOAuthRequest::ParseAuthHeader(SignedGetHeader(request, &kToken));
  // The sent timestamp must lie between two readings of SystemTimestamp, so it comes from the same
  // clock in whole seconds.
  const std::int64_t sent = std::stoll(ValueIn(params, "oauth_timestamp"));
  EXPECT_GE(sent, before);
  EXPECT_LE(sent, TOAuthSource::SystemTimestamp());
  EXPECT_GT(before, 1700000000);
}

TEST(Token, AsStringIsUnencoded) {
  // AsString joins key and secret with their field names and does no encoding, so the space and &
  // stay as they are.
  EXPECT_EQ(TOAuthToken("a b", "c&d").AsString(), "oauth_token=a b&oauth_token_secret=c&d");
  const TOAuthConsumer consumer("k", "s", "http://cb.test/");
  // The optional third argument is the callback URL, which is empty when left out.
  EXPECT_EQ(consumer.Callback_URL(), "http://cb.test/");
  EXPECT_EQ(TOAuthConsumer("k", "s").Callback_URL(), "");
}

// --- an independent implementation accepts what this one signs ---

// Runs oauthlib over one request; true when it accepts the signature.
bool OAuthlibAccepts(const std::string& method, const std::string& uri, const std::string& header,
                     const std::string& body, const TOAuthConsumer& consumer,
                     const TOAuthToken& token) {
  const auto json = [](const std::string& s) {
    std::string out = "\"";
    for (const char ch : s) {
      const auto c = static_cast<unsigned char>(ch);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += ch;
      } else if (c < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
      } else {
        out += ch;
      }
    }
    return out + "\"";
  };
  // The script receives one JSON object holding the method, URI, header, body and both secrets.
  const std::string input = "{\"method\":" + json(method) + ",\"uri\":" + json(uri) +
                            ",\"authorization\":" + json(header) + ",\"body\":" + json(body) +
                            ",\"consumer_secret\":" + json(consumer.Secret()) +
                            ",\"token_secret\":" + json(token.Secret()) + "}";
  // OAUTHLIB_VERIFY_SCRIPT is a macro naming the script; popen with "w" opens the script's
  // standard input for writing.
  const std::string command = std::string("/usr/bin/python3 ") + OAUTHLIB_VERIFY_SCRIPT;
  FILE* pipe = popen(command.c_str(), "w");
  if (pipe == nullptr) return false;
  std::fwrite(input.data(), 1, input.size(), pipe);
  // pclose returns a wait status, so acceptance means the script exited normally with code 0; a
  // failed popen also counts as rejection.
  const int status = pclose(pipe);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(Interoperability, OAuthlibVerifiesSignedRequests) {
  const TOAuthConsumer consumer("ck-1.key", "consumer secret/+");
  const TOAuthToken token("42-tok.en", "token secret~=");
  const TOAuthToken empty("", "");
  TOAuthSignatureMethod_HMAC_SHA1 hmac;

  const TTwitterURLAssembler assembler("127.0.0.1:43117");
  const std::string gets[] = {
      assembler.Timeline(ttHome, 20, 12345678901234, 0, 0, "some_one", true, true, true, 0),
      assembler.UsersShow("abc", true),
      // Screen names holding query characters: the URL and the base string must agree.
      assembler.UsersShow("a&b#c%d e", true),
      assembler.FriendsIds("x=y+z/é"),
      assembler.RateLimitStatus(),
      "https://127.0.0.1:43117/1/search.json?q=caf%C3%A9+%2B%20~*&lang=en",
  };
  // Each URL is signed with the GET sequence and offered twice, once with the right token secret
  // and once with an empty one.
  for (const std::string& url : gets) {
    TOAuthRequest request(url);
    request.SetHTTPURL(url);
    request.FromConsumerAndToken(consumer, &token, url).Sign_Request(hmac, consumer, &token);
    const std::string header = request.genGetAuthHeader();
    EXPECT_TRUE(OAuthlibAccepts("GET", url, header, "", consumer, token)) << url;
    // Verifying with the empty token's secret must fail, which shows that the token secret entered
    // the signature.
    EXPECT_FALSE(OAuthlibAccepts("GET", url, header, "", consumer, empty)) << url;
  }

  // The first leg of a sign-in, with an empty token.
  {
    // An empty token still yields an oauth_token field, and oauthlib must accept the request with
    // an empty token secret.
    const std::string url = assembler.OAuth(oaRequestToken);
    TOAuthRequest request(url);
    request.FromConsumerAndToken(consumer, &empty, url).Sign_Request(hmac, consumer, &empty);
    EXPECT_TRUE(OAuthlibAccepts("GET", url, request.genGetAuthHeader(), "", consumer, empty));
  }

  std::unique_ptr<TTwitterParamFactory> factory;
  // PostTweet returns the URL and fills factory with the body parameters. genAuthHeader signs
  // these, and encodeParams form-encodes them into the body.
  const std::string url =
      assembler.PostTweet(kAwkwardStatus, 12, 181, 181, "", false, true, true, factory);
  const TOAuthStringList list = factory->Entries();
  TOAuthRequest request(url);
  request.FromConsumerAndToken(consumer, &token, url);
  request.SetHTTPURL(url);
  const std::string header = request.genAuthHeader(consumer, token, &list, url);
  const std::string body = TOAuthRequest::encodeParams(list, "&", false, true);
  EXPECT_TRUE(OAuthlibAccepts("POST", url, header, body, consumer, token));
  // The same header with a different body must fail, so the body parameters are part of what was
  // signed.
  EXPECT_FALSE(OAuthlibAccepts("POST", url, header, "status=other", consumer, token));
}

}  // namespace
}  // namespace quillory
