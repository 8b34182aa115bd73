// Resolving grants against a permission catalogue into a grant table, at
// run time: the oracle of the tests and benchmarks. The program ships the
// table as constant data; this is how that data is checked to be what the
// grants really give.
//
// The resolved table refers to the catalogue's and the grants' texts, so it
// must not outlive them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "context/capabilities.h"

namespace zorvo::context {

struct ResolvedScope {
  std::vector<std::string_view> allow;
  std::vector<std::string_view> deny;
  friend bool operator==(const ResolvedScope&, const ResolvedScope&) = default;
};

struct ResolvedEntry {
  CallContext context = CallContext::local;
  std::string_view scheme, host;  // the remote origin; empty for a local entry
  std::uint16_t port = 0;
  std::vector<std::string_view> windows;
  std::vector<std::string_view> webviews;
  std::optional<std::uint32_t> scope;
  friend bool operator==(const ResolvedEntry&, const ResolvedEntry&) = default;
};

struct ResolvedTable {
  std::map<std::string, std::vector<ResolvedEntry>> allowed;  // by full command name
  std::map<std::string, std::vector<ResolvedEntry>> denied;
  std::map<std::uint32_t, ResolvedScope> entry_scopes;
  std::map<std::string_view, ResolvedScope> module_scopes;  // by manifest key
  friend bool operator==(const ResolvedTable&, const ResolvedTable&) = default;
};

// Fails on a reference that names no manifest, permission or set, and on a
// set that contains itself.
Result<ResolvedTable> resolve(std::span<const Manifest> catalogue, std::span<const Grant> grants);

// The constant table in the same form, for comparing the two.
ResolvedTable to_resolved(const GrantTable& table);

}  // namespace zorvo::context
