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

// The text for a COM result: as system_error_text for a wrapped Windows
// error code (0x80070002 reads as error 2), else the system's message and
// the value in hexadecimal, "Unspecified error (HRESULT 0x80004005)".
std::string hresult_text(std::int32_t result);

// `what` + ": " + the message for GetLastError(), which is never "success".
Error last_error(std::string_view what);

}  // namespace zorvo::win32
