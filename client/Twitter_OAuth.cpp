/*
 * Implements OAuth 1 HMAC-SHA1 signing, together with the percent-encoding and parsing it needs.
 * TOAuthRequest splits its URL into scheme, host, path and raw query, and keeps its parameters as
 * unencoded "name=value" entries. FromConsumerAndToken fills those entries and Sign_Request adds
 * the method and the signature. The signature method builds the base string from NormalizeURL and
 * SigningParams, then signs it through OpenSSL with a per-thread HMAC context. genGetAuthHeader
 * and genAuthHeader render the Authorization header, while ParseAuthHeader and ParseFormParameters
 * read incoming text back into decoded pairs.
 */
#include "Twitter_OAuth.h"

#include "utf8.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "Twitter_Common.h"
#include "Twitter_Text.h"

namespace quillory {
namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";

// This is the RFC 3986 unreserved set, and every other octet is escaped for signing.
constexpr bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Unlike the unreserved set, this set escapes '~' and keeps '*', '@', '$', '!', the quote and the
// parentheses.
constexpr bool IsFormSafe(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '@' || c == '.' || c == '_' || c == '-' || c == '$' || c == '!' || c == '\'' ||
         c == '(' || c == ')';
}

// Builds a 256-entry table at compile time, so escaping looks each octet up instead of testing
// ranges.
template <bool (*Keep)(unsigned char)>
constexpr std::array<bool, 256> MakeTable() {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = Keep(static_cast<unsigned char>(c));
  return table;
}
constexpr auto kUnreservedTable = MakeTable<IsUnreserved>();
constexpr auto kFormSafeTable = MakeTable<IsFormSafe>();

// Appends text to out with the octets outside keep as "%XX" (a space as "+" when space_as_plus).
// Signing escapes every parameter twice: one pass into room for the longest result, then cut.
void AppendEscapedWith(std::string& out, std::string_view text, const std::array<bool, 256>& keep,
                       bool space_as_plus) {
  const std::size_t start = out.size();
  out.resize(start + 3 * text.size());
  // The pointer is taken only after the resize, because the resize may move the buffer.
  char* const begin = out.data() + start;
  char* p = begin;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (keep[c]) {
      *p++ = ch;
    } else if (space_as_plus && c == ' ') {
      *p++ = '+';
    } else {
      p[0] = '%';
      // The high nibble comes first, so the octet 0x2F becomes "%2F".
      p[1] = kHexUpper[c >> 4];
      p[2] = kHexUpper[c & 0x0F];
      p += 3;
    }
  }
  out.resize(start + static_cast<std::size_t>(p - begin));
}

std::string EscapeWith(std::string_view text, const std::array<bool, 256>& keep,
                       bool space_as_plus) {
  std::string out;
  AppendEscapedWith(out, text, keep, space_as_plus);
  return out;
}

void AppendRFC3986(std::string& out, std::string_view text) {
  AppendEscapedWith(out, text, kUnreservedTable, false);
}

// Value of the n hex digits at text[pos], or -1 when they are not all there.
long HexRun(std::string_view text, std::size_t pos, std::size_t n) {
  // A '%' too near the end fails here: "%4" as the last two characters gives -1.
  if (pos + n > text.size()) return -1;
  long value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int digit = HexDigitValue(text[pos + i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

void AppendEscaped(std::string& out, unsigned char c) {
  out += '%';
  out += kHexUpper[c >> 4];
  out += kHexUpper[c & 0x0F];
}

// "%XX" becomes an octet; everything else, a malformed escape included, is copied.
std::string PercentDecode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // For "%4G" HexRun fails, so the '%', the '4' and the 'G' are each copied by the plain
      // branch.
      const long octet = HexRun(text, i + 1, 2);
      if (octet >= 0) {
        out += static_cast<char>(octet);
        i += 2;
        continue;
      }
    }
    // A plus is read as a space only for form text. Header values keep '+' as it stands.
    out += (plus_is_space && c == '+') ? ' ' : c;
  }
  return out;
}

std::pair<std::string_view, std::string_view> SplitEntry(std::string_view entry) {
  // The split is at the first '=', so "a=b=c" gives ("a", "b=c"). An entry without '=' gets an
  // empty value.
  const auto eq = entry.find('=');
  if (eq == std::string_view::npos) return {entry, {}};
  return {entry.substr(0, eq), entry.substr(eq + 1)};
}

using EncodedPair = std::pair<std::string, std::string>;
// A parameter, decoded, as views into texts that outlive it.
using ParameterView = std::pair<std::string_view, std::string_view>;
using ParameterViews = std::vector<ParameterView>;

// Sorted by name, then value, in octet order; joined as name=value.
std::string JoinSorted(std::vector<EncodedPair>& pairs, std::string_view splitter) {
  // Sorting happens after encoding and compares the name first, then the value, so "a=2" and "a=1"
  // join as "a=1&a=2".
  std::sort(pairs.begin(), pairs.end());
  std::size_t size = 0;
  // Counts one splitter for each pair, which is one more than the join uses, so the reservation is
  // an upper bound.
  for (const auto& [name, value] : pairs) size += name.size() + value.size() + 1 + splitter.size();
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) out += splitter;
    out += pairs[i].first;
    out += '=';
    out += pairs[i].second;
  }
  return out;
}

// The views point into the strings of params, so params must outlive every use of views.
void AddViews(const TOAuthParameters& params, ParameterViews& views) {
  for (const TOAuthParameter& p : params) views.emplace_back(p.Name, p.Value);
}

// Entries "name=value", split at their first "=".
void AddViews(const TOAuthStringList& entries, ParameterViews& views) {
  for (const std::string& entry : entries) views.push_back(SplitEntry(entry));
}

// The normalised parameter string (RFC 5849 section 3.4.1.3.2): each name and value
// RFC 3986-encoded, sorted by name, then value, joined by "&"; "oauth_signature" left out.
std::string NormalizedParameters(const ParameterViews& params) {
  std::vector<EncodedPair> pairs;
  pairs.reserve(params.size());
  for (const auto& [name, value] : params) {
    // The signature is skipped so that a list that was already signed can be normalised again and
    // checked.
    if (name == "oauth_signature") continue;
    pairs.emplace_back(TOAuthUtil::urlEncodeRFC3986(name), TOAuthUtil::urlEncodeRFC3986(value));
  }
  return JoinSorted(pairs, "&");
}

// The signature base string of every request signed or checked here: the method upper-cased,
// the base string URI of url and the normalised parameters, each encoded, joined by "&".
std::string ComposeBaseString(std::string_view method, std::string_view url,
                              std::string_view normalized) {
  // The URI is normalised before encoding: the scheme and host are lower-cased, a default port is
  // dropped, and the query is removed.
  const std::string uri = TOAuthRequest::NormalizeURL(url);
  std::string base;
  base.reserve(method.size() + 2 + uri.size() * 3 / 2 + normalized.size() * 3 / 2);
  // Upper-cases ASCII only, so "post" becomes "POST".
  for (const char c : method) base += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  base += '&';
  // The URI and the parameter string are encoded once more, so every '&' inside them becomes "%26"
  // and only the two separators stay bare.
  AppendRFC3986(base, uri);
  base += '&';
  AppendRFC3986(base, normalized);
  return base;
}

std::string_view QueryOf(std::string_view url) {
  const auto q = url.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = url.substr(q + 1);
  return query.substr(0, query.find('#'));
}

// The key is the encoded consumer secret, then '&', then the encoded token secret. Without a token
// it ends at '&', so a consumer secret "a b" gives "a%20b&".
std::string SigningKey(const TOAuthConsumer& consumer, const TOAuthToken* token) {
  std::string key = TOAuthUtil::urlEncodeRFC3986(consumer.Secret());
  key += '&';
  if (token != nullptr) key += TOAuthUtil::urlEncodeRFC3986(token->Secret());
  return key;
}

struct MacDeleter {
  void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};
struct MacCtxDeleter {
  void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};
using MacCtxPtr = std::unique_ptr<EVP_MAC_CTX, MacCtxDeleter>;

[[noreturn]] void CryptoFailure(const char* what) {
  throw ETwitterException(std::string("OpenSSL failed to ") + what);
}

// An HMAC context with SHA-1 chosen, made once per thread; each signature works on a copy so the
// algorithm lookups are not repeated per request.
MacCtxPtr MakeHmacSha1Prototype() {
  std::unique_ptr<EVP_MAC, MacDeleter> mac(EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr));
  if (!mac) CryptoFailure("provide HMAC");
  MacCtxPtr ctx(EVP_MAC_CTX_new(mac.get()));
  if (!ctx) CryptoFailure("create an HMAC context");
  // The array is not const because the OSSL_PARAM constructor takes a char pointer. A size of 0
  // lets OpenSSL take the length from the terminator.
  char digest[] = "SHA1";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_END};
  if (EVP_MAC_CTX_set_params(ctx.get(), params) != 1) CryptoFailure("select SHA-1 for HMAC");
  return ctx;
}

std::string HmacSha1Base64(std::string_view key, std::string_view data) {
  // Each thread builds its own prototype on its first signature, so no context is shared between
  // threads. If that build fails, the exception leaves this call.
  thread_local const MacCtxPtr prototype = MakeHmacSha1Prototype();
  // Each signature works on a duplicate, so initialising it with the key leaves the prototype
  // untouched.
  MacCtxPtr ctx(EVP_MAC_CTX_dup(prototype.get()));
  if (!ctx) CryptoFailure("copy an HMAC context");
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  std::size_t length = 0;
  if (EVP_MAC_init(ctx.get(), reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                   nullptr) != 1 ||
      EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(data.data()), data.size()) !=
          1 ||
      EVP_MAC_final(ctx.get(), digest.data(), &length, digest.size()) != 1) {
    CryptoFailure("compute HMAC-SHA1");
  }
  // Base64 needs 4 characters for every 3 digest bytes, rounded up, plus the terminator that
  // EVP_EncodeBlock writes. SHA-1's 20 bytes make 28 characters.
  std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> text{};
  const int written = EVP_EncodeBlock(text.data(), digest.data(), static_cast<int>(length));
  // The count EVP_EncodeBlock returns leaves out the terminator.
  return std::string(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(written));
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  // Only the length is revealed; for HMAC-SHA1 it is always 28.
  if (a.size() != b.size()) return false;
  // CRYPTO_memcmp takes a time that depends only on the length, not on where the texts differ.
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Path octets that may stand unescaped in a URI path.
bool IsPathChar(unsigned char c) {
  // '%' is kept, so escapes already in a path pass through unchanged and are not encoded twice.
  return IsUnreserved(c) || c == '/' || c == '%' || c == '!' || c == '$' || c == '&' || c == '\'' ||
         c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == ';' || c == '=' ||
         c == ':' || c == '@';
}

}  // namespace

// --- encoding ---

std::string TOAuthUtil::urlEncodeRFC3986(std::string_view URL) {
  // For example, "a b/c" becomes "a%20b%2Fc".
  return EscapeWith(URL, kUnreservedTable, false);
}

// Decodes "%XX" octets and also "%uXXXX" code units, written out as UTF-8. A '+' is left as it is.
std::string TOAuthUtil::urlDecodeRFC3986(std::string_view URL) {
  std::string out;
  out.reserve(URL.size());
  for (std::size_t i = 0; i < URL.size(); ++i) {
    if (URL[i] != '%') {
      out += URL[i];
      continue;
    }
    if (const long octet = HexRun(URL, i + 1, 2); octet >= 0) {
      out += static_cast<char>(octet);
      i += 2;
      continue;
    }
    if (i + 1 < URL.size() && (URL[i + 1] == 'u' || URL[i + 1] == 'U')) {
      if (const long unit = HexRun(URL, i + 2, 4); unit >= 0) {
        auto cp = static_cast<std::uint32_t>(unit);
        // Moves i onto the last of the four digits, and the loop's ++i then steps past it.
        i += 5;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // A high surrogate pairs with a following "%uDC00".."%uDFFF".
          const bool escape_follows =
              i + 2 < URL.size() && URL[i + 1] == '%' && (URL[i + 2] == 'u' || URL[i + 2] == 'U');
          const long low = escape_follows ? HexRun(URL, i + 3, 4) : -1;
          if (low >= 0xDC00 && low <= 0xDFFF) {
            // "%uD83D%uDE00" gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
            // Skips the second escape's '%', 'u' and four digits.
            i += 6;
          } else {
            // An unpaired high surrogate becomes U+FFFD, and whatever follows is decoded on the
            // next pass.
            cp = 0xFFFD;
          }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          cp = 0xFFFD;
        }
        platform::appendUtf8(out, static_cast<char32_t>(cp));
        continue;
      }
    }
    // A malformed escape: its "%" is dropped, what follows is copied as text.
  }
  return out;
}

// Escapes with the form-safe table and writes a space as '+'.
std::string FormEncode(std::string_view Value) { return EscapeWith(Value, kFormSafeTable, true); }

std::string FormDecode(std::string_view Value) { return PercentDecode(Value, true); }

// --- credentials and sources ---

std::string TOAuthToken::AsString() const {
  // Joins the key and the secret as they stand, without encoding.
  return "oauth_token=" + FKey + "&oauth_token_secret=" + FSecret;
}

std::int64_t TOAuthSource::SystemTimestamp() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string TOAuthSource::RandomNonce() {
  // The 16 random bytes become 32 upper-case hex characters.
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw ETwitterException("The system's random generator failed to make a nonce");
  }
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const unsigned char b : bytes) {
    out += kHexUpper[b >> 4];
    out += kHexUpper[b & 0x0F];
  }
  return out;
}

TOAuthSource TOAuthSource::System() { return {&SystemTimestamp, &RandomNonce}; }

TOAuthSource TOAuthSource::Fixed(std::int64_t Timestamp, std::string Nonce) {
  // Each call returns the same timestamp and nonce, so a signature can be reproduced.
  return {[Timestamp] { return Timestamp; }, [Nonce = std::move(Nonce)] { return Nonce; }};
}

// A gap within ±ATolerance leaves the offset alone and returns false. With a tolerance of 300 and
// a gap of 400, FOffset becomes AServerTime minus Local(), and the call returns true.
bool TOAuthClock::Learn(std::int64_t AServerTime, std::int64_t ATolerance) {
  const std::int64_t gap = AServerTime - Now();
  if (gap >= -ATolerance && gap <= ATolerance) return false;
  FOffset = AServerTime - Local();
  return true;
}

TOAuthSource TOAuthClock::Source() const {
  // The lambda captures this, so the clock must outlive the source and every request built from
  // it.
  return {[this] { return Now(); }, &TOAuthSource::RandomNonce};
}

// --- signature methods ---

bool TOAuthSignatureMethod::check_signature(TOAuthRequest& Request, const TOAuthConsumer& Consumer,
                                            const TOAuthToken* Token,
                                            std::string_view Signature) const {
  // Rebuilds the signature, which also replaces the request's stored base string, and then
  // compares it in constant time.
  return ConstantTimeEquals(Build_Signature(Request, Consumer, Token), Signature);
}

bool TOAuthSignatureMethod::check_signature(std::string_view BaseString,
                                            const TOAuthConsumer& Consumer,
                                            const TOAuthToken* Token,
                                            std::string_view Signature) const {
  return ConstantTimeEquals(Sign(BaseString, Consumer, Token), Signature);
}

std::string TOAuthSignatureMethod_HMAC_SHA1::get_name() const { return "HMAC-SHA1"; }

std::string TOAuthSignatureMethod_HMAC_SHA1::Build_Signature(TOAuthRequest& Request,
                                                             const TOAuthConsumer& Consumer,
                                                             const TOAuthToken* Token) const {
  // The base string uses the method GET with the request's URL. SigningParams first drops any
  // earlier oauth_signature entry.
  std::string base = ComposeBaseString("GET", Request.HTTPURL(), Request.SigningParams());
  std::string signature = Sign(base, Consumer, Token);
  // Stored after signing, so the request keeps the base string that its signature covers.
  Request.SetBaseString(std::move(base));
  return signature;
}

std::string TOAuthSignatureMethod_HMAC_SHA1::Sign(std::string_view BaseString,
                                                  const TOAuthConsumer& Consumer,
                                                  const TOAuthToken* Token) const {
  return HmacSha1Base64(SigningKey(Consumer, Token), BaseString);
}

// --- TOAuthRequest ---

TOAuthRequest::TOAuthRequest(std::string_view HTTPURL, TOAuthSource Source)
    : FSource(std::move(Source)) {
  SetHTTPURL(HTTPURL);
}

void TOAuthRequest::SetHTTPURL(std::string_view value) {
  // FHTTPURL is assigned first, because the views below point into it.
  FHTTPURL.assign(value);
  const std::string_view url(FHTTPURL);
  // FScheme holds the first 7 characters, or the whole URL when it is shorter.
  const std::size_t scheme_end = std::min<std::size_t>(7, url.size());
  FScheme.assign(url.substr(0, scheme_end));
  // The host starts after "://" (for "https://" the Host text therefore begins with "/").
  const auto sep = url.find("://");
  const std::size_t authority = sep == std::string_view::npos ? scheme_end : sep + 3;
  // The host ends at the first '/', '?' or '#' after the authority, or at the end of the URL when
  // there is none.
  std::size_t host_end = url.find_first_of("/?#", std::max(authority, scheme_end));
  if (host_end == std::string_view::npos) host_end = url.size();
  const auto query = url.find('?');
  const std::size_t path_end = query == std::string_view::npos ? url.size() : query;
  FHost.assign(url.substr(scheme_end, host_end - scheme_end));
  // The path runs from the end of the host to the '?', and is empty when the query comes first.
  FPath.assign(host_end < path_end ? url.substr(host_end, path_end - host_end) : "");
  // FFields keeps the query raw; SigningParams decodes it when a signature is built.
  FFields.assign(QueryOf(url));
}

std::string TOAuthRequest::MakeTimestamp() const {
  // When the source has no function, the system clock is used, and the system nonce likewise in
  // MakeNonce.
  return std::to_string(FSource.Timestamp ? FSource.Timestamp() : TOAuthSource::SystemTimestamp());
}

std::string TOAuthRequest::MakeNonce() const {
  return FSource.Nonce ? FSource.Nonce() : TOAuthSource::RandomNonce();
}

TOAuthRequest& TOAuthRequest::FromConsumerAndToken(const TOAuthConsumer& Consumer,
                                                   const TOAuthToken* Token,
                                                   std::string_view /*HTTPURL*/) {
  // The order is consumer key, nonce, timestamp, token when given, then version. Sign_Request
  // inserts at fixed positions into this list.
  FParameters.clear();
  FParameters.push_back("oauth_consumer_key=" + Consumer.Key());
  FParameters.push_back("oauth_nonce=" + MakeNonce());
  FParameters.push_back("oauth_timestamp=" + MakeTimestamp());
  if (Token != nullptr) FParameters.push_back("oauth_token=" + Token->Key());
  FParameters.push_back("oauth_version=" + FVersion);
  return *this;
}

void TOAuthRequest::Sign_Request(const TOAuthSignatureMethod& Signature_Method,
                                 const TOAuthConsumer& Consumer, const TOAuthToken* Token) {
  // The position is clamped, so an insert into a list that is too short appends instead.
  const auto at = [this](std::size_t pos) {
    return FParameters.begin() + static_cast<std::ptrdiff_t>(std::min(pos, FParameters.size()));
  };
  // The method is inserted before signing, so it is one of the signed parameters.
  FParameters.insert(at(2), "oauth_signature_method=" + Signature_Method.get_name());
  const std::string signature = Build_Signature(Signature_Method, Consumer, Token);
  // Kept unencoded like every other value; the header encodes it.
  FParameters.insert(at(3), "oauth_signature=" + signature);
}

std::string TOAuthRequest::Build_Signature(const TOAuthSignatureMethod& Signature_Method,
                                           const TOAuthConsumer& Consumer,
                                           const TOAuthToken* Token) {
  return Signature_Method.Build_Signature(*this, Consumer, Token);
}

std::string TOAuthRequest::genGetAuthHeader() const {
  // Renders the entries in list order, without sorting, each value quoted and encoded.
  return "OAuth " + encodeParams(FParameters, ",", true, false);
}

std::string TOAuthRequest::genAuthHeader(const TOAuthConsumer& Consumer, const TOAuthToken& Token,
                                         const TOAuthStringList* Param, std::string_view URL) {
  TOAuthStringList header;
  // Six fixed entries plus the signature.
  header.reserve(7);
  header.push_back("oauth_consumer_key=" + Consumer.Key());
  header.push_back("oauth_signature_method=HMAC-SHA1");
  header.push_back("oauth_timestamp=" + MakeTimestamp());
  header.push_back("oauth_nonce=" + MakeNonce());
  header.push_back("oauth_version=" + FVersion);
  header.push_back("oauth_token=" + Token.Key());

  // Signed as a server reads the request: the header, the body and a query on the POST URL.
  const TOAuthParameters query = ParseFormParameters(QueryOf(URL));
  // The views point into query, header and *Param, which all live until the base string has been
  // built.
  ParameterViews params;
  params.reserve(query.size() + header.size() + (Param != nullptr ? Param->size() : 0));
  AddViews(query, params);
  AddViews(header, params);
  if (Param != nullptr) AddViews(*Param, params);
  std::string base = ComposeBaseString("POST", URL, NormalizedParameters(params));
  const TOAuthSignatureMethod_HMAC_SHA1 hmac;
  // The signature is appended after the base string is composed, so it does not sign itself.
  header.push_back("oauth_signature=" + hmac.Sign(base, Consumer, &Token));
  FBaseString = std::move(base);
  return "OAuth " + encodeParams(header, ",", true, false);
}

std::string TOAuthRequest::encodeParams(const TOAuthStringList& Params, std::string_view splitter,
                                        bool quot, bool encodeHttp) {
  if (quot) {
    // Header values are percent-encoded (RFC 5849 section 3.5.1), so a quote, comma, "%" or line
    // break in a key or token cannot break the header.
    std::string out;
    for (std::size_t i = 0; i < Params.size(); ++i) {
      const auto [name, value] = SplitEntry(Params[i]);
      if (i > 0) out += splitter;
      AppendRFC3986(out, name);
      out += "=\"";
      AppendRFC3986(out, value);
      out += '"';
    }
    return out;
  }
  // In unquoted mode each pair is encoded, then sorted. encodeHttp chooses form encoding, with a
  // space as '+', over RFC 3986.
  std::vector<EncodedPair> pairs;
  pairs.reserve(Params.size());
  for (const std::string& entry : Params) {
    const auto [name, value] = SplitEntry(entry);
    if (encodeHttp) {
      pairs.emplace_back(FormEncode(name), FormEncode(value));
    } else {
      pairs.emplace_back(TOAuthUtil::urlEncodeRFC3986(name), TOAuthUtil::urlEncodeRFC3986(value));
    }
  }
  return JoinSorted(pairs, splitter);
}

// Joins the raw entries in list order, without encoding.
std::string TOAuthRequest::GetString() const {
  std::string out;
  for (std::size_t i = 0; i < FParameters.size(); ++i) {
    if (i > 0) out += '&';
    out += FParameters[i];
  }
  return out;
}

std::string TOAuthRequest::SigningParams() {
  // The old signature is removed, so signing again does not carry the previous one.
  std::erase_if(FParameters, [](const std::string& entry) {
    return SplitEntry(entry).first == "oauth_signature";
  });
  // Decoded query pieces join the signed parameters as the server reads them from the URL.
  const TOAuthParameters query = ParseFormParameters(FFields);
  ParameterViews params;
  params.reserve(FParameters.size() + query.size());
  AddViews(FParameters, params);
  AddViews(query, params);
  return NormalizedParameters(params);
}

std::string TOAuthRequest::NormalizeURL(std::string_view URL) {
  std::string_view rest = URL;
  std::string scheme;
  if (const auto sep = rest.find("://"); sep != std::string_view::npos) {
    // Without "://" the scheme stays empty and no scheme prefix is written.
    scheme = LowerAsciiText(rest.substr(0, sep));
    rest.remove_prefix(sep + 3);
  }
  const auto authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view authority = rest.substr(0, authority_end);
  rest.remove_prefix(authority_end);
  // Any user information before the last '@' is dropped.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  // The port follows the last ":" that is not inside an IPv6 literal.
  std::string_view host = authority;
  std::string_view port;
  const auto bracket = authority.rfind(']');
  const auto colon = authority.rfind(':');
  // "[::1]:8080" gives the host "[::1]" and the port "8080". For "[::1]" alone the last colon lies
  // before ']', so no port is split off.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  // For https, the port 443 is dropped and 8443 is kept; an empty port is also dropped.
  const bool default_port =
      port.empty() || (scheme == "http" && port == "80") || (scheme == "https" && port == "443");

  std::string out;
  out.reserve(URL.size() + 8);
  if (!scheme.empty()) out.append(scheme).append("://");
  out += LowerAsciiText(host);
  if (!default_port) out.append(":").append(port);

  const std::string_view path = rest.substr(0, std::min(rest.find_first_of("?#"), rest.size()));
  // An empty path becomes "/".
  if (path.empty()) {
    out += '/';
  } else {
    for (const char ch : path) {
      const auto c = static_cast<unsigned char>(ch);
      if (IsPathChar(c)) {
        out += ch;
      } else {
        // Every other octet becomes an upper-case "%XX".
        AppendEscaped(out, c);
      }
    }
  }
  return out;
}

std::string TOAuthRequest::NormalizeParameters(const TOAuthParameters& Params) {
  ParameterViews params;
  params.reserve(Params.size());
  AddViews(Params, params);
  return NormalizedParameters(params);
}

std::string TOAuthRequest::SignatureBaseString(std::string_view Method, std::string_view URL,
                                               const TOAuthParameters& Params) {
  return ComposeBaseString(Method, URL, NormalizeParameters(Params));
}

TOAuthParameters TOAuthRequest::ParseAuthHeader(std::string_view Header) {
  TOAuthParameters params;
  // The scheme must be "OAuth" in any case, followed by a space or tab or by nothing; anything
  // else gives an empty list.
  Header = TrimBlanks(Header);
  constexpr std::string_view kScheme = "oauth";
  if (Header.size() < kScheme.size() ||
      LowerAsciiText(Header.substr(0, kScheme.size())) != kScheme) {
    return params;
  }
  Header.remove_prefix(kScheme.size());
  // This rejects text such as "OAuthx".
  if (!Header.empty() && Header.front() != ' ' && Header.front() != '\t') return params;
  while (!Header.empty()) {
    // The text is split at each comma, and empty items are skipped.
    const auto comma = std::min(Header.find(','), Header.size());
    const std::string_view item = TrimBlanks(Header.substr(0, comma));
    Header.remove_prefix(std::min(comma + 1, Header.size()));
    if (item.empty()) continue;
    const auto [raw_name, raw_value] = SplitEntry(item);
    std::string_view value = TrimBlanks(raw_value);
    // Strips one pair of surrounding quotes.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // Decoded without reading '+' as a space, since header values use RFC 3986 encoding.
    std::string name = PercentDecode(TrimBlanks(raw_name), false);
    // realm is left out, as it takes no part in the signature.
    if (name == "realm") continue;
    params.push_back({std::move(name), PercentDecode(value, false)});
  }
  return params;
}

TOAuthParameters TOAuthRequest::ParseFormParameters(std::string_view Text) {
  TOAuthParameters params;
  // Splits at '&', skips empty pieces, and keeps both order and duplicates, so "a=1&&b" gives (a,
  // 1) and (b, empty).
  while (!Text.empty()) {
    const auto amp = std::min(Text.find('&'), Text.size());
    const std::string_view piece = Text.substr(0, amp);
    Text.remove_prefix(std::min(amp + 1, Text.size()));
    if (piece.empty()) continue;
    const auto [name, value] = SplitEntry(piece);
    params.push_back({FormDecode(name), FormDecode(value)});
  }
  return params;
}

}  // namespace quillory
