// Which of the runtime's context menu items an installed web app keeps.
#pragma once

#include <string_view>

namespace zorvo::win32 {

// Whether the item the runtime names `name` does something in a window
// that shows one web app: the ones that browse inside it (back, forward,
// open in a new window), save or share the page, or work only in a
// browser go. The inspector stays only where the developer tools are on.
bool keeps_menu_item(std::wstring_view name, bool devtools);

}  // namespace zorvo::win32
