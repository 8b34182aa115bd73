/*
 * Decides whether a page's call may run. classify_origin turns the calling document into a
 * CallOrigin, faces_check decides which calls need the grant table, and check looks the command up
 * in the table's deny map first and its allow map second. Both maps are searched with lower_bound
 * on command_key, so each must be ordered by key. matches ties an entry to a caller by origin
 * class, by exact remote origin and by a label glob. The Admission it returns keeps the allow
 * entries from the first match on.
 */
#include "shell/access_check.h"

#include <algorithm>

#include "shell/escaped_text.h"
#include "shell/shell_origin.h"

namespace zorvo::shell {

using context::CallContext;
using context::CommandEntries;
using context::GrantEntry;

CallOrigin classify_origin(const url::Url* document, const platform::AssetOrigin& asset_origin) {
  // A call with no parsable document URL gets the default CallOrigin: remote, with empty scheme
  // and host and port 0.
  if (document == nullptr) return {};
  CallOrigin origin{CallContext::remote, document->scheme(), document->hostname(),
                    document->port().value_or(0)};
  if (on_origin(*document, asset_origin)) origin.context = CallContext::local;
  return origin;
}

bool faces_check(std::string_view command, CallContext origin) {
  // For example "plugin:window|set_badge_count" from a local page faces the check, while a program
  // command from the same page does not.
  return command.starts_with("plugin:") || origin == CallContext::remote;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // The grants' patterns are labels; equal texts need no matching.
  if (pattern == text) return true;
  // Iterative matcher with one backtrack point: linear for the patterns the
  // grants use, never exponential.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  // Worked example, pattern "a*c" and text "abbc": 'a' matches, then '*' records star=1 and
  // resume=1. Each 'b' fails against 'c', so t restarts at the next resume until 'c' meets 'c' at
  // t=3. The loop ends with p=3, the pattern's size.
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p, ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      // Backtrack: the last star takes one more character of text, and the pattern resumes just
      // after it.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace {

bool any_matches(context::Names patterns, std::string_view label) {
  return std::ranges::any_of(patterns, [&](std::string_view pattern) { return glob_match(pattern, label); });
}

// `key` is command_key(command), computed once for both maps. The search
// compares keys alone; only names that share a key are compared as text.
const CommandEntries* find(std::span<const CommandEntries> map, std::string_view command, std::uint64_t key) {
  // Several commands can share a key, so every entry from the first with that key is walked until
  // the key changes.
  for (auto it = std::ranges::lower_bound(map, key, {}, &CommandEntries::key); it != map.end() && it->key == key; ++it)
    if (it->command == command) return &*it;
  return nullptr;
}

}  // namespace

bool matches(const GrantEntry& entry, const Caller& caller) {
  // Local and remote entries never admit each other's callers.
  if (entry.context != caller.origin.context) return false;
  // A remote entry names one exact origin: scheme, host and port must all be equal. A local
  // entry's remote fields are not looked at.
  if (entry.context == CallContext::remote &&
      (entry.remote.port != caller.origin.port || entry.remote.host != caller.origin.host ||
       entry.remote.scheme != caller.origin.scheme))
    return false;
  return any_matches(entry.webviews, caller.webview_label) || any_matches(entry.windows, caller.window_label);
}

std::optional<Admission> check(const context::GrantTable& table, std::string_view command,
                               const Caller& caller) {
  auto admits = [&](const GrantEntry& entry) { return matches(entry, caller); };
  const std::uint64_t key = context::command_key(command);
  // Deny is consulted before allow, so a matching deny entry refuses the call even when an allow
  // entry also matches.
  if (!table.denied.empty())
    if (const CommandEntries* denied = find(table.denied, command, key))
      if (std::ranges::any_of(denied->entries, admits)) return std::nullopt;

  const CommandEntries* allowed = find(table.allowed, command, key);
  if (allowed == nullptr) return std::nullopt;
  // The span starts at the first match, so Admission's walk never revisits the non-matching
  // entries before it.
  auto first = std::ranges::find_if(allowed->entries, admits);
  if (first == allowed->entries.end()) return std::nullopt;
  return Admission{{first, allowed->entries.end()}, caller};
}

std::string refusal_text(std::string_view command) {
  return "Command " + escaped_for_display(command) + " not allowed by ACL";
}

std::string not_found_text(std::string_view command) {
  return "Command " + escaped_for_display(command) + " not found";
}

}  // namespace zorvo::shell
