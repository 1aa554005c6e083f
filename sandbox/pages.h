// The HTML pages of the sign-in and of the site: one look for all of them.
#pragma once

#include <string>
#include <string_view>

namespace sandbox {

// The page's start up to its box: head, style, opened body.
std::string pageHead(std::string_view title);
// A page with a title, a message and more HTML under it.
std::string messagePage(std::string_view title, const std::string& text, const std::string& extra);
// The site's page for an address it does not have.
std::string notFoundPage();
// `url` with `query` ("a=1&b=2") added to its query.
std::string appendQuery(const std::string& url, const std::string& query);

}  // namespace sandbox
