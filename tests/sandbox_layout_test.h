// A test against the sandbox playing another kind of server (FIXTURES sandbox_<layout>): plain
// HTTPS requests to its API, its sign-in pages and its admin resource.
#pragma once

#include <gtest/gtest.h>
#include <simdjson.h>

#include <memory>
#include <string>
#include <vector>

#include "sandbox_client.h"
#include "sandbox_requests.h"

namespace quillory::test {

// Base fixture for one sandbox layout. A derived fixture passes the layout name, and each test
// then runs against freshly reset sandbox data.
class SandboxLayoutTest : public ::testing::Test {
 protected:
  explicit SandboxLayoutTest(std::string layout) : layout_(std::move(layout)) {}

  void SetUp() override {
    // The layout's info is loaded first because the admin client is built from it.
    info_ = loadSandboxLayout(layout_);
    admin_ = std::make_unique<SandboxAdmin>(info_);
    // The reset runs before each test, so statuses, follows and accounts left by an earlier test
    // do not carry over.
    admin_->reset();
  }
  void TearDown() override {
    // admin_ stays null if SetUp stopped before creating it; the reset is then skipped.
    if (admin_) admin_->reset();
  }

  // `path` below the API's root ("statuses/home_timeline.json"), or from the host ("/login").
  std::string url(const std::string& path) const {
    return path.rfind("https://", 0) == 0 ? path
           : path.rfind("/", 0) == 0      ? info_.baseUrl + path
                                          : info_.apiUrl + path;
  }
  HttpReply get(const std::string& path, std::vector<std::string> headers = {}) const {
    HttpRequest r;
    r.url = url(path);
    r.headers = std::move(headers);
    return httpRequest(r, info_.caFile);
  }
  HttpReply post(const std::string& path, const sandbox::Pairs& form,
                 std::vector<std::string> headers = {}) const {
    HttpRequest r;
    r.method = "POST";
    r.url = url(path);
    r.body = formBody(form);
    r.headers = std::move(headers);
    // The form content type is added after the caller's headers.
    r.headers.push_back("Content-Type: application/x-www-form-urlencoded");
    return httpRequest(r, info_.caFile);
  }
  std::string basic(const std::string& user, const std::string& password) const {
    return "Authorization: Basic " + sandbox::encodeBase64(user + ":" + password);
  }

  simdjson::dom::element json(const HttpReply& reply) {
    simdjson::dom::element e;
    // A body that does not parse records a non-fatal failure showing its first 300 characters, and
    // a default element is returned. Every element refers to parser_'s buffer and is valid only
    // until the next call of json.
    EXPECT_EQ(parser_.parse(reply.body).get(e), simdjson::SUCCESS) << reply.body.substr(0, 300);
    return e;
  }
  // A copy that outlives the next parse.
  static std::string text(simdjson::dom::element e, const char* name) {
    std::string_view v;
    return e[name].get_string().get(v) == simdjson::SUCCESS ? std::string(v) : std::string();
  }
  static std::int64_t number(simdjson::dom::element e, const char* name) {
    std::int64_t v = 0;
    // A missing or non-integer field gives 0, so callers cannot tell 0 apart from absent.
    return e[name].get_int64().get(v) == simdjson::SUCCESS ? v : 0;
  }
  static bool has(simdjson::dom::element e, const char* name) {
    return e[name].error() == simdjson::SUCCESS;
  }
  static bool isNull(simdjson::dom::element e, const char* name) {
    // A missing field is not counted as null.
    return has(e, name) && e[name].is_null();
  }

  std::string layout_;
  SandboxInfo info_;
  std::unique_ptr<SandboxAdmin> admin_;
  simdjson::dom::parser parser_;
};

}  // namespace quillory::test
