/*
 * Wraps two shell calls: finding the Downloads known folder as UTF-8, and opening Explorer on a
 * file with that file selected.
 */
#include "platform/win32/desktop/file_places.h"

#include <windows.h>

#include <shlobj.h>

#include "platform/win32/loop/system_error.h"
#include "platform/win32/loop/wide.h"

namespace zorvo::win32 {

Result<std::string> downloads_folder() {
  PWSTR found = nullptr;
  const HRESULT asked = SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_CREATE, nullptr, &found);
  // Copied before the free below; an empty string when the call failed.
  std::wstring folder = SUCCEEDED(asked) && found != nullptr ? found : L"";
  // Freed on every path, including when the call failed.
  CoTaskMemFree(found);
  if (FAILED(asked))
    return Error{"cannot find the Downloads folder: " + system_error_text(static_cast<std::uint32_t>(asked))};
  return narrow(folder);
}

Status show_file_in_folder(std::string_view file) {
  PIDLIST_ABSOLUTE item = ILCreateFromPathW(widen(file).c_str());
  if (item == nullptr) return Error{"cannot find " + std::string(file)};
  // With no child items given, this opens the folder that holds the item and selects the item.
  const HRESULT shown = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
  ILFree(item);
  if (FAILED(shown))
    return Error{"cannot show " + std::string(file) + ": " + system_error_text(static_cast<std::uint32_t>(shown))};
  return Status::success();
}

}  // namespace zorvo::win32
