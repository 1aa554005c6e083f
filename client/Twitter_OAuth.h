// OAuth 1.0 (RFC 5849) HMAC-SHA1 signing: credentials, the signature base string, the signature,
// the Authorization header value and the form encoding of POST bodies. All encoding works on the
// UTF-8 octets of the text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillory {

// A list of "name=value" entries (the values unencoded), like the transport's parameter lists.
using TOAuthStringList = std::vector<std::string>;

// A decoded parameter, as a server reads it from the query, the form body or the header.
struct TOAuthParameter {
  std::string Name;
  std::string Value;

  bool operator==(const TOAuthParameter&) const = default;
};
using TOAuthParameters = std::vector<TOAuthParameter>;

struct TOAuthUtil {
  // Keeps A-Z a-z 0-9 - . _ ~; every other octet becomes "%" and two uppercase hex digits.
  static std::string urlEncodeRFC3986(std::string_view URL);
  // "%XX" becomes that octet, "%uXXXX" the UTF-8 form of that code point; a malformed escape
  // loses its "%"; everything else, "+" included, is copied.
  static std::string urlDecodeRFC3986(std::string_view URL);
};

// application/x-www-form-urlencoded: keeps letters, digits and * @ . _ - $ ! ' ( ); a space
// becomes "+"; every other octet "%" and two uppercase hex digits.
std::string FormEncode(std::string_view Value);
// The inverse as a server applies it: "+" is a space, "%XX" an octet; a malformed escape is kept.
std::string FormDecode(std::string_view Value);

class TOAuthConsumer {
 public:
  TOAuthConsumer(std::string Key, std::string Secret, std::string Callback_URL = {})
      : FKey(std::move(Key)), FSecret(std::move(Secret)), FCallback_URL(std::move(Callback_URL)) {}

  const std::string& Key() const { return FKey; }
  void SetKey(std::string value) { FKey = std::move(value); }
  const std::string& Secret() const { return FSecret; }
  void SetSecret(std::string value) { FSecret = std::move(value); }
  const std::string& Callback_URL() const { return FCallback_URL; }
  void SetCallback_URL(std::string value) { FCallback_URL = std::move(value); }

 private:
  std::string FKey;
  std::string FSecret;
  std::string FCallback_URL;
};

class TOAuthToken {
 public:
  TOAuthToken(std::string Key, std::string Secret)
      : FKey(std::move(Key)), FSecret(std::move(Secret)) {}
  virtual ~TOAuthToken() = default;
  TOAuthToken(const TOAuthToken&) = default;
  TOAuthToken& operator=(const TOAuthToken&) = default;

  // "oauth_token=" + Key + "&oauth_token_secret=" + Secret, unencoded.
  virtual std::string AsString() const;

  const std::string& Key() const { return FKey; }
  void SetKey(std::string value) { FKey = std::move(value); }
  const std::string& Secret() const { return FSecret; }
  void SetSecret(std::string value) { FSecret = std::move(value); }

 private:
  std::string FKey;
  std::string FSecret;
};

// Where a request takes its timestamp and nonce from. Tests fix both to reproduce published
// signatures; System() reads the UTC clock and the CSPRNG.
struct TOAuthSource {
  std::function<std::int64_t()> Timestamp;  // whole seconds since 1970-01-01 00:00:00 UTC
  std::function<std::string()> Nonce;

  static TOAuthSource System();
  // Seconds of the system clock, fractions cut off.
  static std::int64_t SystemTimestamp();
  // 32 uppercase hex digits of 16 random octets (OpenSSL RAND_bytes); throws ETwitterException
  // when the generator fails.
  static std::string RandomNonce();
  // Always the given values.
  static TOAuthSource Fixed(std::int64_t Timestamp, std::string Nonce);
};

// The computer's clock as the signer reads it, corrected by what the service's own clock said.
// Providers refuse a timestamp a few minutes away from theirs, so a computer whose clock is off
// signs with the offset learned from an answer's Date header.
class TOAuthClock {
 public:
  using TNow = std::function<std::int64_t()>;  // whole seconds since 1970-01-01 UTC

  // ANow: the computer's clock (tests set one that is off).
  explicit TOAuthClock(TNow ANow = &TOAuthSource::SystemTimestamp) : FNow(std::move(ANow)) {}

  std::int64_t Local() const { return FNow(); }
  // The service's time as far as it is known: the computer's clock plus the offset.
  std::int64_t Now() const { return Local() + FOffset; }
  // Seconds the service's clock is ahead of the computer's (negative: behind).
  std::int64_t Offset() const { return FOffset; }
  void SetOffset(std::int64_t AValue) { FOffset = AValue; }
  // Learns the offset from the service's time AServerTime when it is more than ATolerance
  // seconds away from Now(); returns whether it changed.
  bool Learn(std::int64_t AServerTime, std::int64_t ATolerance = 60);
  // Timestamps from Now() and random nonces. The clock must outlive the source.
  TOAuthSource Source() const;

 private:
  TNow FNow;
  std::int64_t FOffset = 0;
};

class TOAuthRequest;

class TOAuthSignatureMethod {
 public:
  TOAuthSignatureMethod() = default;
  virtual ~TOAuthSignatureMethod() = default;
  TOAuthSignatureMethod(const TOAuthSignatureMethod&) = delete;
  TOAuthSignatureMethod& operator=(const TOAuthSignatureMethod&) = delete;

  virtual std::string get_name() const = 0;
  // Signs Request as a GET (see TOAuthRequest::Build_Signature); stores the base string in it.
  // Token may be null. Returns the signature unencoded (Base64).
  virtual std::string Build_Signature(TOAuthRequest& Request, const TOAuthConsumer& Consumer,
                                      const TOAuthToken* Token) const = 0;
  // The signature (unencoded) of an already built base string.
  virtual std::string Sign(std::string_view BaseString, const TOAuthConsumer& Consumer,
                           const TOAuthToken* Token) const = 0;

  // True when Signature (unencoded Base64) is the signature of Request; constant-time compare.
  bool check_signature(TOAuthRequest& Request, const TOAuthConsumer& Consumer,
                       const TOAuthToken* Token, std::string_view Signature) const;
  // The same for a base string built by the verifier (TOAuthRequest::SignatureBaseString).
  bool check_signature(std::string_view BaseString, const TOAuthConsumer& Consumer,
                       const TOAuthToken* Token, std::string_view Signature) const;
};

class TOAuthSignatureMethod_HMAC_SHA1 : public TOAuthSignatureMethod {
 public:
  // "HMAC-SHA1"
  std::string get_name() const override;
  std::string Build_Signature(TOAuthRequest& Request, const TOAuthConsumer& Consumer,
                              const TOAuthToken* Token) const override;
  // Base64(HMAC-SHA1(enc(consumer secret) + "&" + enc(token secret), BaseString)).
  std::string Sign(std::string_view BaseString, const TOAuthConsumer& Consumer,
                   const TOAuthToken* Token) const override;
};

class TOAuthRequest {
 public:
  explicit TOAuthRequest(std::string_view HTTPURL, TOAuthSource Source = TOAuthSource::System());

  // The OAuth protocol parameters of a signed GET, "name=value".
  const TOAuthStringList& Parameters() const { return FParameters; }

  const std::string& HTTPURL() const { return FHTTPURL; }
  // Sets the URL and splits it into Scheme, Host, Path and Fields.
  void SetHTTPURL(std::string_view value);
  // The first seven characters of the URL ("http://", or "https:/" for https).
  const std::string& Scheme() const { return FScheme; }
  // From the eighth character to the end of the host name (and port).
  const std::string& Host() const { return FHost; }
  // From the end of the host to the "?" (or the end). Scheme + Host + Path = URL without query.
  const std::string& Path() const { return FPath; }
  // The query, without its "?".
  const std::string& Fields() const { return FFields; }
  const std::string& Version() const { return FVersion; }
  // The signature base string of the last signature computed with this request.
  const std::string& BaseString() const { return FBaseString; }
  void SetBaseString(std::string value) { FBaseString = std::move(value); }

  const TOAuthSource& Source() const { return FSource; }
  void SetSource(TOAuthSource value) { FSource = std::move(value); }

  // Empties Parameters, then adds oauth_consumer_key, oauth_nonce, oauth_timestamp, oauth_token
  // (only when Token is given) and oauth_version. The URL argument is not consulted.
  TOAuthRequest& FromConsumerAndToken(const TOAuthConsumer& Consumer, const TOAuthToken* Token,
                                      std::string_view HTTPURL);
  // Inserts oauth_signature_method and oauth_signature (unencoded, like every value here).
  void Sign_Request(const TOAuthSignatureMethod& Signature_Method, const TOAuthConsumer& Consumer,
                    const TOAuthToken* Token);
  std::string Build_Signature(const TOAuthSignatureMethod& Signature_Method,
                              const TOAuthConsumer& Consumer, const TOAuthToken* Token);
  // "OAuth " + the Parameters in list order, name="value" percent-encoded, joined by ",".
  std::string genGetAuthHeader() const;
  // Signs a POST of the body entries Param (may be null) to URL; returns the header value.
  std::string genAuthHeader(const TOAuthConsumer& Consumer, const TOAuthToken& Token,
                            const TOAuthStringList* Param, std::string_view URL);
  // quot: name="value" in list order, both RFC 3986-encoded (the Authorization header form, used
  // by every header builder); otherwise sorted, values RFC 3986- (or, with encodeHttp, form-)
  // encoded. Entries are split at their first "=".
  static std::string encodeParams(const TOAuthStringList& Params, std::string_view splitter,
                                  bool quot, bool encodeHttp);
  // The Parameters as name=value, unencoded, joined by "&".
  std::string GetString() const;

  // The normalised parameter string of a signed GET: Parameters (oauth_signature removed) and the
  // query pieces of the URL, each name=enc(value), sorted.
  std::string SigningParams();

  // For verifiers. The base string of a request as RFC 5849 section 3.4.1 defines it: the method
  // upper-cased, the normalised base string URI of URL (scheme and host lower-cased, default port
  // dropped, query and fragment left out) and Params, which must hold every decoded parameter of
  // the request (query, form body, Authorization header without "realm"); "oauth_signature" is
  // skipped.
  static std::string SignatureBaseString(std::string_view Method, std::string_view URL,
                                         const TOAuthParameters& Params);
  // The base string URI of URL (see above).
  static std::string NormalizeURL(std::string_view URL);
  // The normalised parameter string of decoded Params: each name and value RFC 3986-encoded,
  // sorted by name, then value (octet order), joined by "&". Skips "oauth_signature".
  static std::string NormalizeParameters(const TOAuthParameters& Params);
  // Decoded parameters of an Authorization header value ("OAuth k="v", ..."), "realm" left out;
  // an empty result when it does not use the "OAuth" scheme.
  static TOAuthParameters ParseAuthHeader(std::string_view Header);
  // Decoded pieces of a query or form body ("a=1&b=x+y").
  static TOAuthParameters ParseFormParameters(std::string_view Text);

 private:
  std::string MakeTimestamp() const;
  std::string MakeNonce() const;

  TOAuthStringList FParameters;
  std::string FHTTPURL;
  std::string FScheme;
  std::string FHost;
  std::string FPath;
  std::string FFields;
  std::string FVersion = "1.0";
  std::string FBaseString;
  TOAuthSource FSource;
};

}  // namespace quillory
