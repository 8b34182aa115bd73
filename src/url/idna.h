#pragma once

// The IDNA step of the host parser: UTS #46 ToASCII with the options that
// the URL Standard sets. ICU does the work; where ICU is a system library
// that may be missing (icu.dll on Windows), the step fails instead.

#include <string>
#include <string_view>

namespace zorvo::url::detail {

// Appends the ASCII form of `domain` (already percent-decoded) to `out`.
// Returns false, leaving `out` as it was, when UTS #46 rejects the domain
// or no ICU is available.
bool append_domain_to_ascii(std::string_view domain, std::string& out);

// Whether ICU's IDNA functions are there.
bool idna_available();

}  // namespace zorvo::url::detail
