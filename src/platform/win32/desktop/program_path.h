// The running program file, as the registration and the web engine's
// loader find it.
#pragma once

#include <string>

#include "base/result.h"

namespace zorvo::win32 {

// The running executable's path (any length), without the verbatim prefix
// when the path means the same without it.
Result<std::wstring> program_path();

}  // namespace zorvo::win32
