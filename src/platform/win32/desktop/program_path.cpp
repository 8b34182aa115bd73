#include "platform/win32/desktop/program_path.h"

#include <windows.h>

#include "platform/win32/desktop/verbatim_path.h"
#include "platform/win32/loop/system_error.h"

namespace zorvo::win32 {

Result<std::wstring> program_path() {
  // GetModuleFileNameW truncates silently; grow the buffer until the path
  // fits, up to the longest path Windows has.
  std::wstring path(max_path, L'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return last_error("cannot find the program path");
    if (length < path.size()) {
      path.resize(length);
      return without_verbatim_prefix(path);
    }
    if (path.size() >= 32768) return Error{"cannot find the program path: it is too long"};
    path.resize(path.size() * 2);
  }
}

}  // namespace zorvo::win32
