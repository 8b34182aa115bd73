// UTF-8 as the rest of the program expects it: well formed, with no
// overlong forms, surrogates or values past U+10FFFF.
#pragma once

#include <string>
#include <string_view>

namespace zorvo {

bool is_valid_utf8(std::string_view bytes);

// `bytes` with every maximal invalid sequence replaced by U+FFFD (one
// replacement for the broken start of a sequence, as browsers decode).
std::string valid_utf8(std::string_view bytes);

}  // namespace zorvo
