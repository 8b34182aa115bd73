// Makes the running program file the current user's handler for links of a
// URL scheme: the per-user classes under HKEY_CURRENT_USER, written anew at
// every start so that a moved program file is registered at its new place.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace zorvo::win32 {

// Under HKCU\Software\Classes\<scheme>: (default) "URL:<identifier> protocol",
// "URL Protocol" empty, DefaultIcon = `program` + ",0", and
// shell\open\command = "\"<program>\" \"%1\"", all text; every other value
// and key found below the scheme's key is removed.
Status register_url_scheme(std::string_view scheme, std::string_view identifier, const std::wstring& program);

}  // namespace zorvo::win32
