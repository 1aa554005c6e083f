// What a server says about itself: the StatusNet version and configuration (with the length
// of a status), and Friendica's instance description. A client recognises the server by them.
#include "json_writer.h"
#include "routes.h"

namespace sandbox {

namespace {

// The body is a bare JSON string holding the layout's version, not an object.
void version(Call& call) {
  JsonWriter w;
  w.value(call.svc.layout.version);
  sendJson(call.res, 200, w.take());
}

void config(Call& call) {
  const Service& svc = call.svc;
  const std::string host = svc.baseUrl.substr(svc.baseUrl.find("//") + 2);
  JsonWriter w;
  w.beginObject().key("site").beginObject();
  w.member("name", "Quillory sandbox").member("server", host).member("path", "");
  w.member("fancy", true).member("language", "en").member("timezone", "UTC");
  w.member("closed", false).member("inviteonly", false).member("private", false);
  // The layout chooses whether the text limit goes out as a JSON string, e.g. "140", or as the
  // number 140.
  if (svc.layout.textLimitAsText) {
    w.member("textlimit", std::to_string(svc.layout.textLimit));
  } else {
    w.member("textlimit", svc.layout.textLimit);
  }
  w.member("ssl", "always").member("sslserver", host);
  w.endObject();
  // "integration" is a second object beside "site", and its "source" is the layout's software
  // name.
  w.key("integration").beginObject().member("source", svc.layout.software);
  w.endObject();
  w.endObject();
  sendJson(call.res, 200, w.take());
}

void instance(Call& call) {
  const Service& svc = call.svc;
  JsonWriter w;
  w.beginObject()
      .member("uri", svc.baseUrl)
      .member("title", "Quillory sandbox")
      .member("version", "2.8.0 (compatible; Friendica 2024.03)")
      .member("registrations", false)
      .endObject();
  sendJson(call.res, 200, w.take());
}

}  // namespace

void registerServerInfo(Routes& routes) {
  const Layout& layout = routes.service().layout;
  // With serverInfo off, none of these routes are registered.
  if (!layout.serverInfo) return;
  routes.get(R"(statusnet/version\.json)", Access::Open, version, false);
  routes.get(R"(statusnet/config\.json)", Access::Open, config, false);
  // The instance page is added only when the layout also has OAuth 2.
  if (layout.oauth2) routes.page("GET", "/api/v1/instance", instance);
}

}  // namespace sandbox
