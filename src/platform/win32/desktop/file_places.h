// The user's downloads folder, and a file shown in Explorer.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace zorvo::win32 {

// FOLDERID_Downloads, created when missing.
Result<std::string> downloads_folder();
// The file's folder in Explorer with the file selected. Needs COM.
Status show_file_in_folder(std::string_view file);

}  // namespace zorvo::win32
