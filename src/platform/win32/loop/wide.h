// UTF-8, the encoding of every interface of the program, against UTF-16,
// the encoding of Windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorvo::win32 {

// Invalid UTF-8 becomes U+FFFD.
std::wstring widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);
// Nothing when the text holds an unpaired surrogate.
std::optional<std::string> narrow_exactly(std::wstring_view utf16);

}  // namespace zorvo::win32
