// Admits or refuses a page's call by the grant table.
#pragma once

#include <cstdint>
#include <optional>
#include <ranges>
#include <span>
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

// Whether the entry admits the caller: same origin class (and, for a remote
// entry, the same origin), and the caller's webview or window label matches
// one of its patterns.
bool matches(const context::GrantEntry& entry, const Caller& caller);

// The grant entries that admit a call. The check stops at the first; the
// others are found when they are walked, so a command may have any number.
// It refers to the caller's texts, so it lives no longer than the call.
struct Admission {
  // The command's entries from the first match on; empty when the call did
  // not face the check.
  std::span<const context::GrantEntry> from_first_match;
  Caller caller;

  // Every entry that matches the caller, in table order.
  auto entries() const {
    return from_first_match |
           std::views::filter([caller = caller](const context::GrantEntry& entry) { return matches(entry, caller); });
  }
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

// Both name the command exactly as the page sent it, escaped for display.
std::string refusal_text(std::string_view command);
std::string not_found_text(std::string_view command);

}  // namespace zorvo::shell
