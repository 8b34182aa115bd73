// Windows error codes as the readable text the program reports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace zorvo::win32 {

// The system's message for `code` (as GetLastError gives it), followed by
// the code: "Access is denied. (os error 5)".
std::string system_error_text(std::uint32_t code);

// `what` + ": " + the message for GetLastError().
Error last_error(std::string_view what);

}  // namespace zorvo::win32
