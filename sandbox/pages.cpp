/*
 * Builds the sandbox's HTML pages as strings. pageHead opens a document with a shared inline
 * stylesheet and an open box, and messagePage and notFoundPage close what it opened. Titles and
 * messages pass through htmlEscape, but the extra HTML of messagePage is appended as it is.
 */
#include "pages.h"

#include "text.h"

namespace sandbox {

std::string pageHead(std::string_view title) {
  return std::string(
             "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
             "<meta name=\"viewport\" content=\"width=device-width\"><title>") +
         htmlEscape(title) +
         "</title><style>"
         "body{font-family:sans-serif;background:#c0deed;margin:0;padding:40px}"
         ".box{background:#fff;max-width:420px;margin:auto;padding:24px;border-radius:8px}"
         "label{display:block;margin-top:12px}input[type=text],input[type=password]"
         "{width:100%;padding:6px;box-sizing:border-box}"
         ".error{color:#b00;font-weight:bold}.buttons{margin-top:16px}"
         "</style></head><body><div class=\"box\">";
}

std::string messagePage(std::string_view title, const std::string& text, const std::string& extra) {
  std::string html = pageHead(title);
  html += "<h1>" + htmlEscape(title) + "</h1><p id=\"message\">" + htmlEscape(text) + "</p>";
  html += extra;
  html += "</div></body></html>\n";
  return html;
}

std::string appendQuery(const std::string& url, const std::string& query) {
  const std::size_t hash = url.find('#');
  std::string base = hash == std::string::npos ? url : url.substr(0, hash);
  base += base.find('?') == std::string::npos ? '?' : '&';
  base += query;
  return base;
}

std::string notFoundPage() {
  return pageHead("Not Found - Quillory sandbox") +
         "<h1>Not Found</h1><div id=\"content_inner\"><div class=\"error\">Page not found."
         "</div></div></div></body></html>\n";
}

}  // namespace sandbox
