// Opens an address with the user's default handler for it.
#pragma once

#include <string_view>

#include "base/result.h"

namespace zorvo::win32 {

// ShellExecuteExW with the default verb, shown normally; the error is the
// system's text for why it failed. Needs COM on the calling thread.
Status open_with_default_handler(std::string_view url);

}  // namespace zorvo::win32
