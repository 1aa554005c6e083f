// Requests to the sandbox as an application and a browser send them: form bodies, OAuth 1
// signatures by RFC 5849, the inputs of a page's form.
#pragma once

#include <cctype>
#include <cstdint>
#include <ctime>
#include <map>
#include <regex>
#include <string>

#include "signing_rules.h"
#include "text.h"

namespace quillory::test {

struct Credentials {
  std::string token;
  std::string secret;
};

// Bytes are encoded one at a time. Letters, digits and "*-._" stay, a space becomes '+', and every
// other byte becomes %XX with uppercase hex. For example, "a&b c" becomes "a%26b+c", and each byte
// of a multi-byte UTF-8 character gets its own escape.
inline std::string formEncode(const std::string& v) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : v) {
    if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // The high nibble comes first, then the low one, so '&' (0x26) gives "%26".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Pairs are joined with '&' in their given order, and an empty list gives an empty body.
inline std::string formBody(const sandbox::Pairs& fields) {
  std::string body;
  for (const auto& [k, v] : fields) {
    if (!body.empty()) body += '&';
    body += formEncode(k) + "=" + formEncode(v);
  }
  return body;
}

// Signs a request by RFC 5849 with the given protocol extras (oauth_callback, oauth_verifier).
struct Signer {
  std::string consumerKey;
  std::string consumerSecret;
  std::int64_t timestamp = 0;  // 0: now
  std::string nonce;           // empty: random

  // Builds the OAuth header. The signature base covers the protocol parameters, the URL's query
  // parameters and the form fields, but the header lists only the protocol parameters, each
  // encoded and quoted. oauth_token is left out when the token is empty, as it is when asking for
  // a request token. In that case token.secret is empty too, so the key uses only the consumer
  // secret.
  std::string header(const std::string& method, const std::string& url, const sandbox::Pairs& form,
                     const Credentials& token, const sandbox::Pairs& extra = {}) const {
    sandbox::Pairs protocol = {
        {"oauth_consumer_key", consumerKey},
        {"oauth_nonce", nonce.empty() ? sandbox::randomHex(16) : nonce},
        {"oauth_signature_method", "HMAC-SHA1"},
        {"oauth_timestamp", std::to_string(timestamp ? timestamp : std::time(nullptr))},
        {"oauth_version", "1.0"}};
    if (!token.token.empty()) protocol.emplace_back("oauth_token", token.token);
    protocol.insert(protocol.end(), extra.begin(), extra.end());
    // When there is no '?', q is npos and url.substr(0, q) is the whole URL.
    const std::size_t q = url.find('?');
    sandbox::Pairs all = protocol;
    if (q != std::string::npos) {
      auto query = sandbox::parseForm(url.substr(q + 1));
      all.insert(all.end(), query.begin(), query.end());
    }
    all.insert(all.end(), form.begin(), form.end());
    const std::string base = sandbox::signatureBaseString(method, url.substr(0, q), all);
    const std::string signature = sandbox::hmacSha1Signature(base, consumerSecret, token.secret);
    std::string h = "Authorization: OAuth ";
    bool first = true;
    // The signature is added only after signing, since it cannot be part of its own base string.
    protocol.emplace_back("oauth_signature", signature);
    for (const auto& [k, v] : protocol) {
      if (!first) h += ", ";
      first = false;
      h += k + "=\"" + sandbox::oauthEncode(v) + "\"";
    }
    return h;
  }
};

// Gives an empty string when the URL has no query or the name is not found.
inline std::string queryValue(const std::string& url, const std::string& name) {
  const std::size_t q = url.find('?');
  if (q == std::string::npos) return {};
  return sandbox::findValue(sandbox::parseForm(url.substr(q + 1)), name).value_or("");
}

// The inputs of the form with the given id (name: value) and where it posts to.
struct PageForm {
  std::string action;
  std::map<std::string, std::string> fields;
  bool found = false;
};

// Finds the opening tag with the given id. The form's content runs from the end of that tag to the
// next "</form>". Only double-quoted attributes of <input> elements are read. An input without a
// name is skipped, an input without a value maps to an empty string, and a later input with the
// same name overwrites an earlier one.
inline PageForm readPageForm(const std::string& html, const std::string& id) {
  PageForm form;
  // The id is pasted into the pattern as is.
  const std::regex start("<form[^>]*id=\"" + id + "\"[^>]*>");
  std::smatch m;
  if (!std::regex_search(html, m, start)) return form;
  form.found = true;
  const std::string tag = m.str();
  const std::string body = html.substr(
      m.position() + m.length(), html.find("</form>", m.position()) - m.position() - m.length());
  std::smatch a;
  if (std::regex_search(tag, a, std::regex(R"re(action="([^"]*)")re"))) {
    // "&amp;" in the action is turned back into '&' so that its query can be read and posted to.
    form.action = std::regex_replace(a[1].str(), std::regex("&amp;"), "&");
  }
  const std::regex input(R"re(<input ([^>]*)>)re");
  const std::regex attr(R"re((\w+)="([^"]*)")re");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), input);
       it != std::sregex_iterator(); ++it) {
    const std::string attrs = (*it)[1].str();
    std::map<std::string, std::string> at;
    for (auto i = std::sregex_iterator(attrs.begin(), attrs.end(), attr);
         i != std::sregex_iterator(); ++i) {
      at[(*i)[1].str()] = std::regex_replace((*i)[2].str(), std::regex("&amp;"), "&");
    }
    // at["name"] inserts an empty entry when the attribute is missing, which the emptiness check
    // then skips.
    if (!at["name"].empty()) form.fields[at["name"]] = at["value"];
  }
  return form;
}

}  // namespace quillory::test
