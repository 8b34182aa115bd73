// Text that comes from a JavaScript engine as UTF-16 code units, which need
// not be valid Unicode: a lone surrogate is one unit like any other.
#pragma once

#include <string>
#include <string_view>

namespace zorvo::base {

// The units in UTF-8, each lone surrogate written in the same three-byte
// form as any other unit of its range: nothing is lost or replaced, and
// is_valid_utf8 refuses exactly the text whose units were not valid UTF-16.
std::string utf8_of_units(std::u16string_view units);

}  // namespace zorvo::base
