// A yes-or-no question about a window, in a dialog of the program's own.
#pragma once

#include <windows.h>

#include <string_view>

namespace zorvo::win32 {

// Modal over `owner`, with the buttons "Allow" and "Deny" (the default);
// closing the dialog denies. True for Allow.
bool ask_allow_or_deny(HWND owner, std::string_view title, std::string_view question);

}  // namespace zorvo::win32
