#include "shell/access_check.h"

#include <algorithm>

namespace zorvo::shell {

using context::CallContext;
using context::CommandEntries;
using context::GrantEntry;

CallOrigin classify_origin(const url::Url* document, const url::Url& asset_origin) {
  if (document == nullptr) return {};
  CallOrigin origin{CallContext::remote, document->scheme(), document->hostname(),
                    document->port().value_or(0)};
  if (document->scheme() == asset_origin.scheme() && document->has_host() &&
      document->hostname() == asset_origin.hostname())
    origin.context = CallContext::local;
  return origin;
}

bool faces_check(std::string_view command, CallContext origin) {
  return command.starts_with("plugin:") || origin == CallContext::remote;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  if (pattern.find_first_of("*?") == std::string_view::npos) return pattern == text;
  // Iterative matcher with one backtrack point: linear for the patterns the
  // grants use, never exponential.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p, ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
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
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](std::string_view pattern) { return glob_match(pattern, label); });
}

bool entry_matches(const GrantEntry& entry, const Caller& caller) {
  if (entry.context != caller.origin.context) return false;
  if (entry.context == CallContext::remote &&
      (entry.remote.scheme != caller.origin.scheme || entry.remote.host != caller.origin.host ||
       entry.remote.port != caller.origin.port))
    return false;
  return any_matches(entry.webviews, caller.webview_label) || any_matches(entry.windows, caller.window_label);
}

const CommandEntries* find(std::span<const CommandEntries> map, std::string_view command) {
  auto it = std::lower_bound(map.begin(), map.end(), command,
                             [](const CommandEntries& e, std::string_view name) { return e.command < name; });
  return it != map.end() && it->command == command ? &*it : nullptr;
}

}  // namespace

std::optional<Admission> check(const context::GrantTable& table, std::string_view command,
                               const Caller& caller) {
  if (const CommandEntries* denied = find(table.denied, command))
    for (const GrantEntry& entry : denied->entries)
      if (entry_matches(entry, caller)) return std::nullopt;

  const CommandEntries* allowed = find(table.allowed, command);
  if (allowed == nullptr) return std::nullopt;
  Admission admission;
  for (const GrantEntry& entry : allowed->entries)
    if (entry_matches(entry, caller) && admission.count < admission.entries.size())
      admission.entries[admission.count++] = &entry;
  if (admission.count == 0) return std::nullopt;
  return admission;
}

std::string refusal_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::string not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

}  // namespace zorvo::shell
