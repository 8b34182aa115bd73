#pragma once

// The host parser: domains (through UTS #46), IPv4 and IPv6 addresses, and
// the opaque hosts of non-special schemes.

#include <string>
#include <string_view>

namespace zorvo::url::detail {

// Parses `input` as a host and appends its serialisation to `out`.
// `opaque` selects the opaque-host rules of non-special schemes.
// Returns false on failure, leaving `out` as it was.
bool append_host(std::string_view input, bool opaque, std::string& out);

}  // namespace zorvo::url::detail
