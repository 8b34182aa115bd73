// Fuzz target for the URL parser. The data is "input" or "base NUL input".
// Beyond not crashing, every URL that parses must:
//  - reparse from its serialisation to the same serialisation (with and without a base);
//  - have components that put back together give that serialisation.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace {

using zorvo::url::Url;

// Prints the failed check with both strings and then aborts, so that the fuzzer keeps the input.
// The %.*s form is used because a string_view need not end in NUL.
[[noreturn]] void fail(const char* what, std::string_view href, std::string_view other) {
  std::fprintf(stderr, "%s\n  href:  %.*s\n  other: %.*s\n", what, static_cast<int>(href.size()), href.data(),
               static_cast<int>(other.size()), other.data());
  std::abort();
}

// Rebuilds the href from the getters alone. "//" and the credentials come only with a host, and
// "?" or "#" appear whenever query() or fragment() holds a value, even an empty one.
std::string reassemble(const Url& url) {
  std::string text(url.protocol());
  if (url.has_host()) {
    text += "//";
    if (!url.username().empty() || !url.password().empty()) {
      text += url.username();
      if (!url.password().empty()) text += ":" + std::string(url.password());
      text += "@";
    }
    text += url.host();
  } else if (!url.has_opaque_path() && url.pathname().starts_with("//")) {
    text += "/.";
  }
  text += url.pathname();
  if (const auto query = url.query()) text += "?" + std::string(*query);
  if (const auto fragment = url.fragment()) text += "#" + std::string(*fragment);
  return text;
}

void check(const Url& url, const Url* base) {
  const std::string assembled = reassemble(url);
  if (assembled != url.href()) fail("components do not add up", url.href(), assembled);
  const std::string origin = url.origin();
  if (origin.empty()) fail("empty origin", url.href(), origin);
  // The first pass reparses without a base and the second with the given base, which may also be
  // null. An absolute href must give the same result either way.
  for (const Url* b : {static_cast<const Url*>(nullptr), base}) {
    const auto again = Url::parse(url.href(), b);
    if (!again) fail("serialisation does not reparse", url.href(), "");
    if (again->href() != url.href()) fail("serialisation changes on reparse", url.href(), again->href());
  }
}

// Chooses a base by the input size, so that input without a NUL still meets varied schemes. For
// example, size 7 gives 7 % 5 = 2, the custom-scheme base.
const Url& fixed_base(size_t i) {
  static const Url bases[] = {
      *Url::parse("https://user:pw@example.com:8080/a/b/c?q=1#f"),
      *Url::parse("file:///C:/dir/file"),
      *Url::parse("zorvo://auth/callback?code=1"),
      *Url::parse("sc:/p/q"),
      *Url::parse("data:text/plain,opaque"),
  };
  return bases[i % std::size(bases)];
}

void parse_and_check(std::string_view input, const Url* base) {
  if (const auto url = Url::parse(input, base)) check(*url, base);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  parse_and_check(text, nullptr);
  // The text before the first NUL is the base; if it does not parse, the rest is not tried.
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) {
    if (const auto base = Url::parse(text.substr(0, nul))) parse_and_check(text.substr(nul + 1), &*base);
  } else {
    parse_and_check(text, &fixed_base(size));
  }
  return 0;
}
