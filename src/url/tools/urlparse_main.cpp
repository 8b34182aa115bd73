// zorvo-urlparse: reads lines of "input" or "input<TAB>base" and writes, for
// each, one JSON object with the components as browsers' URL objects name
// them, or {"failure":true} when the input (or its base) does not parse.

#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "url/url.h"

namespace {

nlohmann::ordered_json describe(const std::optional<zorvo::url::Url>& url) {
  if (!url) return {{"failure", true}};
  const auto port = url->port();
  return {
      {"href", url->href()},
      {"protocol", url->protocol()},
      {"username", url->username()},
      {"password", url->password()},
      {"host", url->host()},
      {"hostname", url->hostname()},
      {"port", port ? std::to_string(*port) : std::string()},
      {"pathname", url->pathname()},
      {"search", url->search()},
      {"hash", url->hash()},
      {"origin", url->origin()},
  };
}

}  // namespace

int main() {
  using zorvo::url::Url;
  std::string line;
  while (std::getline(std::cin, line)) {
    const size_t tab = line.find('\t');
    std::optional<Url> url;
    if (tab == std::string::npos) {
      url = Url::parse(line);
    } else if (const auto base = Url::parse(std::string_view(line).substr(tab + 1))) {
      url = Url::parse(std::string_view(line).substr(0, tab), &*base);
    }
    // Invalid UTF-8 cannot reach the output: the parser's text is ASCII.
    std::cout << describe(url).dump() << '\n';
  }
  return 0;
}
