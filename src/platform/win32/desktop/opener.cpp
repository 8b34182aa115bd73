#include "platform/win32/desktop/opener.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/loop/system_error.h"
#include "platform/win32/loop/wide.h"

namespace zorvo::win32 {

Status open_with_default_handler(std::string_view url) {
  const std::wstring target = widen(url);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // No error dialogs of the shell's own: the page shows the error text.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpFile = target.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return last_error("cannot open " + std::string(url));
  return Status::success();
}

}  // namespace zorvo::win32
