// UTF-8 as the standard defines it: no overlong forms, no surrogates,
// nothing past U+10FFFF.
#pragma once

#include <string>
#include <string_view>

namespace zorvo::base {

bool is_valid_utf8(std::string_view bytes);

// `bytes` with every maximal invalid sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes);

}  // namespace zorvo::base
