// Admits or refuses a page's call by the grant table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "context/capabilities.h"
#include "platform/backend.h"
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

// Local when the document lies on the shell's own asset origin (on_origin);
// remote otherwise, including when it has no parsable URL.
CallOrigin classify_origin(const url::Url* document, const platform::AssetOrigin& asset_origin);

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
  // Walks the entries that match the caller, skipping the others.
  class Matching {
   public:
    class iterator {
     public:
      iterator(const context::GrantEntry* at, const Matching* range) : at_(at), range_(range) { skip(); }
      const context::GrantEntry& operator*() const { return *at_; }
      iterator& operator++() {
        ++at_;
        skip();
        return *this;
      }
      friend bool operator==(const iterator&, const iterator&) = default;

     private:
      void skip() {
        while (at_ != range_->end_ && !matches(*at_, range_->caller_)) ++at_;
      }
      const context::GrantEntry* at_;
      const Matching* range_;
    };
    Matching(std::span<const context::GrantEntry> entries, const Caller& caller)
        : begin_(entries.data()), end_(entries.data() + entries.size()), caller_(caller) {}
    iterator begin() const { return {begin_, this}; }
    iterator end() const { return {end_, this}; }

   private:
    const context::GrantEntry* begin_;
    const context::GrantEntry* end_;
    Caller caller_;
  };

  // The command's entries from the first match on; empty when the call did
  // not face the check.
  std::span<const context::GrantEntry> from_first_match;
  Caller caller;

  // Every entry that matches the caller, in table order.
  Matching entries() const { return {from_first_match, caller}; }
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
