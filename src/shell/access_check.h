// Admits or refuses a page's call by the grant table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "context/capabilities.h"
#include "url/url.h"

namespace zorvo::shell {

// Where a call comes from: the class of the calling document's origin, and
// the origin itself (scheme, host, port; port 0 for the scheme's default).
struct CallOrigin {
  context::CallContext context = context::CallContext::remote;
  std::string_view scheme;
  std::string_view host;
  std::uint16_t port = 0;
};

// Local when the document lies on the shell's own asset origin (same scheme
// and host); remote otherwise, including when it has no parsable URL.
CallOrigin classify_origin(const url::Url* document, const url::Url& asset_origin);

struct Caller {
  std::string_view window_label;
  std::string_view webview_label;
  CallOrigin origin;
};

// The grant entries that admit a call.
struct Admission {
  std::array<const context::GrantEntry*, 4> entries{};
  std::size_t count = 0;
};

// Module commands always face the check; the program's own commands only
// when called from a remote page.
bool faces_check(std::string_view command, context::CallContext origin);

// Nothing when the call is refused: a matching deny entry, no allow entry
// for the name, or none of its entries matches the caller.
std::optional<Admission> check(const context::GrantTable& table, std::string_view command,
                               const Caller& caller);

// Glob over labels: "*" any run, "?" any one character, everything else literal.
bool glob_match(std::string_view pattern, std::string_view text);

std::string refusal_text(std::string_view command);
std::string not_found_text(std::string_view command);

}  // namespace zorvo::shell
