/*
 * Guards what the shell hands to the default browser: a rate limit on how often it opens, and
 * removal of attachment parameters from mailto URLs.
 */
#include "shell/browser_opener.h"

#include <algorithm>
#include <cctype>

namespace zorvo::shell {

bool BrowserOpenLimit::admit(Clock::time_point now) {
  while (!opened_.empty() && now - opened_.front() >= span) opened_.pop_front();
  if (opened_.size() >= burst && now - opened_.back() < spacing) return false;
  opened_.push_back(now);
  return true;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The name as a mail program reads it: percent-decoded, in lower case.
std::string decoded_name(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    // A '%' not followed by two hex digits stays literal.
    if (c == '%' && i + 2 < name.size() && hex_value(name[i + 1]) >= 0 && hex_value(name[i + 2]) >= 0) {
      c = static_cast<char>(hex_value(name[i + 1]) * 16 + hex_value(name[i + 2]));
      i += 2;
    }
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

bool names_attachment(std::string_view parameter) {
  // The name is the text before the first '=', so a name written as "ATTACH" or percent-encoded is
  // still caught.
  const std::string name = decoded_name(parameter.substr(0, parameter.find('=')));
  return name == "attach" || name == "attachment";
}

}  // namespace

std::string without_mail_attachments(std::string_view url) {
  const std::size_t query = url.find('?');
  if (!url.starts_with("mailto:") || query == std::string_view::npos) return std::string(url);
  // The fragment, if any, is set aside and appended unchanged after the filtered query.
  const std::size_t fragment = std::min(url.find('#', query), url.size());
  std::string out(url.substr(0, query));
  std::string_view rest = url.substr(query + 1, fragment - query - 1);
  bool first = true;
  while (true) {
    const std::size_t end = std::min(rest.find('&'), rest.size());
    const std::string_view parameter = rest.substr(0, end);
    if (!names_attachment(parameter)) {
      // The first kept parameter reopens the query with '?'; if every parameter is dropped, no '?'
      // is written. Example: "mailto:a@b?attach=x&subject=hi" becomes "mailto:a@b?subject=hi".
      out += first ? '?' : '&';
      out += parameter;
      first = false;
    }
    if (end == rest.size()) break;
    rest.remove_prefix(end + 1);
  }
  out += url.substr(fragment);
  return out;
}

}  // namespace zorvo::shell
