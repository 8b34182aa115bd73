// Text from a page, shown in the shell's own messages exactly as it came:
// what a reader could not see or tell apart is written as an escape.
#pragma once

#include <string>
#include <string_view>

namespace zorvo::shell {

// `bytes` with JSON-style escapes: a backslash as "\\", each control
// character (U+0000-U+001F, U+007F-U+009F) as "\u00xx", a lone surrogate
// in its three-byte form (see base/utf16.h) as "\udxxx", and any other byte
// that is no part of valid UTF-8 as "\xNN". Every other character stays.
std::string escaped_for_display(std::string_view bytes);

}  // namespace zorvo::shell
