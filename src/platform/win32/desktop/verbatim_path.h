// A path without the verbatim prefix "\\?\" when it means the same
// without it, as the program path is written where other programs read it.
//
// Plain C++ without Windows headers, so it is tested on every platform.
#pragma once

#include <string>
#include <string_view>

namespace zorvo::win32 {

// Paths of this many UTF-16 units or more need the verbatim prefix.
inline constexpr std::size_t max_path = 260;

// "\\?\C:\dir\file.exe" becomes "C:\dir\file.exe" and
// "\\?\UNC\server\share\file.exe" becomes "\\server\share\file.exe", unless
// the shorter form would be read differently: too long for MAX_PATH, or a
// component that Windows' path parsing changes or reserves ("." and "..",
// a trailing dot or space, a device name such as NUL or COM1, a character
// that only a verbatim path may hold). Any other path comes back unchanged.
std::wstring without_verbatim_prefix(std::wstring_view path);

}  // namespace zorvo::win32
